/*
 * Keeps a button's titles, colours and images in maps keyed by control state and resolves them by
 * fallback when a value is asked for. Setting such a value, or changing enabled, selected or
 * highlighted, ends in refresh(), which pushes the resolved values into the title label and image
 * view. Those two subviews are made on first request, so until then the size is worked out from
 * the stored values alone.
 */
#include "KestrevaneSDK/platform/ui/Button.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kestrevane::platform {

// The key is the whole set of state bits, so a value set for highlighted is not found for
// highlighted plus selected. With values for normal and selected, highlighted plus selected gives
// the selected value, while highlighted alone gives the normal one. `fallback` is returned only
// when normal has no value either.
template <class T>
T Button::lookup(const std::map<unsigned, T>& values, ControlState state, T fallback) {
    if (auto it = values.find(unsigned(state)); it != values.end()) return it->second;
    // Highlighted or disabled while selected falls back to selected, then to normal.
    if (unsigned(state) & unsigned(ControlState::selected))
        if (auto it = values.find(unsigned(ControlState::selected)); it != values.end()) return it->second;
    if (auto it = values.find(unsigned(ControlState::normal)); it != values.end()) return it->second;
    return fallback;
}

// The maps hold only values that were set. Clearing one erases its entry, since lookup() takes any
// entry it finds as the answer and an empty one would hide the fallback.
struct Button::Impl {
    explicit Impl(ButtonType type) : type_(type) {}

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image::Pointer> images_;
    std::map<unsigned, Image::Pointer> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentEdgeInsets_;
    EdgeInsets imageEdgeInsets_;
    EdgeInsets titleEdgeInsets_;
    bool adjustsImageWhenHighlighted_ = true;
    bool adjustsImageWhenDisabled_ = true;
};

// Only the normal state gets a colour; the other states reach it through lookup() until they have
// their own.
Button::Button(const Rect& frame, ButtonType type) : Control(frame), impl_(new Impl(type)) {
    if (type == ButtonType::system) impl_->titleColors_[unsigned(ControlState::normal)] = Color::systemBlue();
    else impl_->titleColors_[unsigned(ControlState::normal)] = Color::white();
}

Button::~Button() = default;

ButtonType Button::buttonType() const { return impl_->type_; }
std::shared_ptr<const Label> Button::existingTitleLabel() const { return impl_->titleLabel_; }
std::shared_ptr<const ImageView> Button::existingImageView() const { return impl_->imageView_; }
EdgeInsets Button::contentEdgeInsets() const { return impl_->contentEdgeInsets_; }
EdgeInsets Button::imageEdgeInsets() const { return impl_->imageEdgeInsets_; }
void Button::setImageEdgeInsets(const EdgeInsets& i) { impl_->imageEdgeInsets_ = i; }
EdgeInsets Button::titleEdgeInsets() const { return impl_->titleEdgeInsets_; }
void Button::setTitleEdgeInsets(const EdgeInsets& i) { impl_->titleEdgeInsets_ = i; }
bool Button::adjustsImageWhenHighlighted() const { return impl_->adjustsImageWhenHighlighted_; }
void Button::setAdjustsImageWhenHighlighted(bool v) { impl_->adjustsImageWhenHighlighted_ = v; }
bool Button::adjustsImageWhenDisabled() const { return impl_->adjustsImageWhenDisabled_; }
void Button::setAdjustsImageWhenDisabled(bool v) { impl_->adjustsImageWhenDisabled_ = v; }

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title)
        impl_->titles_[unsigned(state)] = *title;
    else
        impl_->titles_.erase(unsigned(state));
    refresh();
}

// An attributed title found by fallback still beats a plain title set for the exact state: with an
// attributed title for normal and a plain one for highlighted, asking for highlighted returns the
// attributed text.
std::optional<std::string> Button::title(ControlState state) const {
    if (auto a = attributedTitle(state)) return a->string();
    // Wrapped in optionals so that having no title stays distinct from a title that is an empty
    // string.
    std::map<unsigned, std::optional<std::string>> wrapped;
    for (const auto& [k, v] : impl_->titles_) wrapped[k] = v;
    return lookup<std::optional<std::string>>(wrapped, state, std::nullopt);
}

void Button::setAttributedTitle(std::optional<AttributedString> title, ControlState state) {
    if (title)
        impl_->attributedTitles_[unsigned(state)] = *title;
    else
        impl_->attributedTitles_.erase(unsigned(state));
    refresh();
}

std::optional<AttributedString> Button::attributedTitle(ControlState state) const {
    std::map<unsigned, std::optional<AttributedString>> wrapped;
    for (const auto& [k, v] : impl_->attributedTitles_) wrapped[k] = v;
    return lookup<std::optional<AttributedString>>(wrapped, state, std::nullopt);
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color)
        impl_->titleColors_[unsigned(state)] = *color;
    else
        impl_->titleColors_.erase(unsigned(state));
    refresh();
}

std::optional<Color> Button::titleColor(ControlState state) const {
    std::map<unsigned, std::optional<Color>> wrapped;
    for (const auto& [k, v] : impl_->titleColors_) wrapped[k] = v;
    return lookup<std::optional<Color>>(wrapped, state, std::nullopt);
}

void Button::setImage(Image::Pointer image, ControlState state) {
    if (image)
        impl_->images_[unsigned(state)] = std::move(image);
    else
        impl_->images_.erase(unsigned(state));
    refresh();
}

Image::Pointer Button::image(ControlState state) const { return lookup<Image::Pointer>(impl_->images_, state, nullptr); }

void Button::setBackgroundImage(Image::Pointer image, ControlState state) {
    if (image)
        impl_->backgroundImages_[unsigned(state)] = std::move(image);
    else
        impl_->backgroundImages_.erase(unsigned(state));
    refresh();
}

Image::Pointer Button::backgroundImage(ControlState state) const {
    return lookup<Image::Pointer>(impl_->backgroundImages_, state, nullptr);
}

// Makes the label on first use. The font has to be set before refresh(), which sizes the label to
// its text. refresh() itself sets no font, so this default is given just once.
std::shared_ptr<Label> Button::titleLabel() {
    if (!impl_->titleLabel_) {
        impl_->titleLabel_ = std::make_shared<Label>();
        impl_->titleLabel_->setFont(Font::systemFont(impl_->type_ == ButtonType::system ? 17 : 18));
        addSubview(impl_->titleLabel_);
        refresh();
    }
    return impl_->titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!impl_->imageView_) {
        impl_->imageView_ = std::make_shared<ImageView>();
        addSubview(impl_->imageView_);
        refresh();
    }
    return impl_->imageView_;
}

void Button::setContentEdgeInsets(const EdgeInsets& i) {
    impl_->contentEdgeInsets_ = i;
    invalidateIntrinsicContentSize();
}

// The base class must change first, because refresh() reads state() to choose the values. The same
// order holds in setSelected and setHighlighted.
void Button::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    refresh();
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refresh();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refresh();
}

void Button::refresh() {
    const ControlState s = state();
    if (impl_->titleLabel_) {
        // setText is called even when no title is found, so the text of the former state does not
        // linger.
        if (auto a = attributedTitle(s))
            impl_->titleLabel_->setAttributedText(*a);
        else
            impl_->titleLabel_->setText(title(s));
        if (auto c = titleColor(s)) impl_->titleLabel_->setTextColor(*c);
        impl_->titleLabel_->sizeToFit();
    }
    if (impl_->imageView_) {
        impl_->imageView_->setImage(image(s));
        impl_->imageView_->sizeToFit();
    }
    invalidateIntrinsicContentSize();
}

// Measures with temporary labels, so asking for the size does not make the title label. An image
// of 20 by 20, a title of 50 by 18 and content insets of 10 at each side and 5 above and below
// give 20 + 50 + 20 = 90 wide and max(20, 18) + 10 = 30 high.
Size Button::intrinsicContentSize() const {
    const ControlState s = state();
    Size title;
    if (auto a = attributedTitle(s)) {
        Label measuring;
        measuring.setAttributedText(*a);
        title = measuring.intrinsicContentSize();
    } else if (auto t = this->title(s)) {
        Label measuring;
        // Before the label exists this uses the same default font titleLabel() would give it, so
        // making the label does not change the measured font.
        measuring.setFont(impl_->titleLabel_ ? impl_->titleLabel_->font()
                                             : Font::systemFont(impl_->type_ == ButtonType::system ? 17 : 18));
        measuring.setText(*t);
        title = measuring.intrinsicContentSize();
    }
    Size imageSize;
    if (auto img = image(s)) imageSize = {img->size().width, img->size().height};
    const EdgeInsets& c = impl_->contentEdgeInsets_;
    return {imageSize.width + title.width + c.left + c.right,
            std::max(imageSize.height, title.height) + c.top + c.bottom};
}

std::shared_ptr<Button> Button::create(ButtonType type) { return std::make_shared<Button>(Rect(), type); }

} // namespace kestrevane::platform
