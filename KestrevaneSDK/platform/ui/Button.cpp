#include "KestrevaneSDK/platform/ui/Button.h"

#include <algorithm>

namespace kestrevane::platform {

template <class T>
T Button::lookup(const std::map<unsigned, T>& values, ControlState state, T fallback) {
    if (auto it = values.find(unsigned(state)); it != values.end()) return it->second;
    // Highlighted or disabled while selected falls back to selected, then to normal.
    if (unsigned(state) & unsigned(ControlState::selected))
        if (auto it = values.find(unsigned(ControlState::selected)); it != values.end()) return it->second;
    if (auto it = values.find(unsigned(ControlState::normal)); it != values.end()) return it->second;
    return fallback;
}

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    if (type == ButtonType::system) titleColors_[unsigned(ControlState::normal)] = Color::systemBlue();
    else titleColors_[unsigned(ControlState::normal)] = Color::white();
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title)
        titles_[unsigned(state)] = *title;
    else
        titles_.erase(unsigned(state));
    refresh();
}

std::optional<std::string> Button::title(ControlState state) const {
    if (auto a = attributedTitle(state)) return a->string();
    std::map<unsigned, std::optional<std::string>> wrapped;
    for (const auto& [k, v] : titles_) wrapped[k] = v;
    return lookup<std::optional<std::string>>(wrapped, state, std::nullopt);
}

void Button::setAttributedTitle(std::optional<AttributedString> title, ControlState state) {
    if (title)
        attributedTitles_[unsigned(state)] = *title;
    else
        attributedTitles_.erase(unsigned(state));
    refresh();
}

std::optional<AttributedString> Button::attributedTitle(ControlState state) const {
    std::map<unsigned, std::optional<AttributedString>> wrapped;
    for (const auto& [k, v] : attributedTitles_) wrapped[k] = v;
    return lookup<std::optional<AttributedString>>(wrapped, state, std::nullopt);
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color)
        titleColors_[unsigned(state)] = *color;
    else
        titleColors_.erase(unsigned(state));
    refresh();
}

std::optional<Color> Button::titleColor(ControlState state) const {
    std::map<unsigned, std::optional<Color>> wrapped;
    for (const auto& [k, v] : titleColors_) wrapped[k] = v;
    return lookup<std::optional<Color>>(wrapped, state, std::nullopt);
}

void Button::setImage(Image::Pointer image, ControlState state) {
    if (image)
        images_[unsigned(state)] = std::move(image);
    else
        images_.erase(unsigned(state));
    refresh();
}

Image::Pointer Button::image(ControlState state) const { return lookup<Image::Pointer>(images_, state, nullptr); }

void Button::setBackgroundImage(Image::Pointer image, ControlState state) {
    if (image)
        backgroundImages_[unsigned(state)] = std::move(image);
    else
        backgroundImages_.erase(unsigned(state));
    refresh();
}

Image::Pointer Button::backgroundImage(ControlState state) const {
    return lookup<Image::Pointer>(backgroundImages_, state, nullptr);
}

std::shared_ptr<Label> Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::systemFont(type_ == ButtonType::system ? 17 : 18));
        addSubview(titleLabel_);
        refresh();
    }
    return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        addSubview(imageView_);
        refresh();
    }
    return imageView_;
}

void Button::setContentEdgeInsets(const EdgeInsets& i) {
    contentEdgeInsets_ = i;
    invalidateIntrinsicContentSize();
}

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
    if (titleLabel_) {
        if (auto a = attributedTitle(s))
            titleLabel_->setAttributedText(*a);
        else
            titleLabel_->setText(title(s));
        if (auto c = titleColor(s)) titleLabel_->setTextColor(*c);
        titleLabel_->sizeToFit();
    }
    if (imageView_) {
        imageView_->setImage(image(s));
        imageView_->sizeToFit();
    }
    invalidateIntrinsicContentSize();
}

Size Button::intrinsicContentSize() const {
    const ControlState s = state();
    Size title;
    if (auto a = attributedTitle(s)) {
        Label measuring;
        measuring.setAttributedText(*a);
        title = measuring.intrinsicContentSize();
    } else if (auto t = this->title(s)) {
        Label measuring;
        measuring.setFont(titleLabel_ ? titleLabel_->font() : Font::systemFont(type_ == ButtonType::system ? 17 : 18));
        measuring.setText(*t);
        title = measuring.intrinsicContentSize();
    }
    Size imageSize;
    if (auto img = image(s)) imageSize = {img->size().width, img->size().height};
    const EdgeInsets& c = contentEdgeInsets_;
    return {imageSize.width + title.width + c.left + c.right,
            std::max(imageSize.height, title.height) + c.top + c.bottom};
}

std::shared_ptr<Button> Button::create(ButtonType type) { return std::make_shared<Button>(Rect(), type); }

} // namespace kestrevane::platform
