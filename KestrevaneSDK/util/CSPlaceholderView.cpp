/*
 * Covers a parent view with a placeholder: a text, a spinner, a progress bar or a custom view over
 * an opaque backdrop. Every show call replaces the wrapper view, fills it, records the kind of
 * content in type_ and then goes through showAnimated, which attaches the overlay to the parent if
 * needed, lays it out and fades it in. Dismissing gives the parent its saved settings back, fades
 * out and detaches. While attached, a display link compares the parent's frame, insets and scroll
 * offset with the last seen values, so the overlay keeps covering the visible part.
 */
#include "KestrevaneSDK/util/CSPlaceholderView.h"

#include <algorithm>
#include <limits>

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"

namespace kestrevane {

namespace {

using platform::Rect;

// Used as the layer's z position, so the overlay is drawn above its siblings in the parent
// whatever order they were added in.
constexpr double kLargestFloat = 3.4028234663852886e38;
constexpr double kSpacing = 10;

void pinToEdges(platform::View& child, platform::View& parent) {
    platform::LayoutConstraint::activate({
        child.topAnchor().constraintEqualTo(parent.topAnchor()),
        child.bottomAnchor().constraintEqualTo(parent.bottomAnchor()),
        child.leadingAnchor().constraintEqualTo(parent.leadingAnchor()),
        child.trailingAnchor().constraintEqualTo(parent.trailingAnchor()),
    });
}

// On a screen of scale 1 every computed frame is snapped to whole points.
Rect snapped(const Rect& rect) { return platform::Screen::main().scale() == 1.0 ? rect.integral() : rect; }

void post(const char* name, const CSPlaceholderView* overlay) {
    platform::NotificationCenter::defaultCenter().post(name, {}, overlay);
}

void call(const CSPlaceholderView::CompletionHandler& handler) {
    if (handler) handler();
}

} // namespace

CSPlaceholderView::CSPlaceholderView(Token, const std::shared_ptr<platform::View>& parent)
    : platform::View(Rect::zero()), parentView_(parent) {}

CSPlaceholderView::~CSPlaceholderView() {
    if (observation_) observation_->invalidate();
}

std::shared_ptr<CSPlaceholderView> CSPlaceholderView::initWithView(const std::shared_ptr<platform::View>& view) {
    // Two steps, because shared_from_this and weak_from_this do not work inside a constructor;
    // set-up that needs a shared owner belongs in setUp.
    auto overlay = std::make_shared<CSPlaceholderView>(Token{}, view);
    overlay->setUp();
    return overlay;
}

std::shared_ptr<CSPlaceholderView> CSPlaceholderView::placeholderViewWithView(
    const std::shared_ptr<platform::View>& view) {
    return initWithView(view);
}

void CSPlaceholderView::setUp() {
    // Calls the base version on purpose: this class's own setBackgroundColor colours
    // backgroundView_, which does not exist yet. The overlay itself stays clear, so the backdrop
    // can fade on its own.
    platform::View::setBackgroundColor(platform::Color::clear());
    setClipsToBounds(false);
    layer()->setZPosition(kLargestFloat);

    backgroundView_ = std::make_shared<platform::View>();
    backgroundView_->setAlpha(0);
    backgroundView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The backdrop takes the parent's colour made opaque, so the parent's content does not show
    // through: red at alpha 0.5 becomes red at 1.0, and clear becomes white. A parent that is gone
    // or has no colour leaves the backdrop without one.
    std::optional<platform::Color> backdrop;
    if (auto parent = parentView()) {
        if (auto color = parent->backgroundColor()) {
            backdrop = *color == platform::Color::clear() ? platform::Color::white() : color->withAlphaComponent(1.0);
        }
    }
    backgroundView_->setBackgroundColor(backdrop);
    addSubview(backgroundView_);
    pinToEdges(*backgroundView_, *this);
}

// ---- content ---------------------------------------------------------------------------------

void CSPlaceholderView::saveWrapperViewImageIfNeeded() {
    // Must come before removeSubviews, which drops the old wrapper. The image view stands at the
    // old wrapper's frame and fades out while the new wrapper fades in. On the first show, or
    // after a completed dismissal, there is no wrapper and so nothing to fade out.
    if (wrapperView_) {
        // A snapshot still fading from an earlier change is replaced, not left behind.
        if (savedWrapperView_) savedWrapperView_->removeFromSuperview();
        savedWrapperView_ = std::make_shared<platform::ImageView>(screenshotMakeOfView(*wrapperView_, false));
        savedWrapperView_->setContentMode(platform::ContentMode::center);
        savedWrapperView_->setFrame(wrapperView_->frame());
        addSubview(savedWrapperView_);
    }
    removeSubviews();
    // Progress starts again at 0 and "0 %" with every show call, so a value or text set before
    // showing the progress bar is lost; set it after the show call.
    restoreDefaults();

    // Starts transparent, and showDismissAnimations raises it to 1. It is added after the saved
    // image view and therefore lies above it.
    wrapperView_ = std::make_shared<platform::View>();
    wrapperView_->setAlpha(0);
    wrapperView_->setBackgroundColor(platform::Color::clear());
    wrapperView_->setClipsToBounds(false);
    wrapperView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(wrapperView_);
    pinToEdges(*wrapperView_, *this);
}

void CSPlaceholderView::removeSubviews() {
    if (activityIndicator_) activityIndicator_->removeFromSuperview();
    activityIndicator_.reset();
    if (progressView_) progressView_->removeFromSuperview();
    progressView_.reset();
    if (progressLabel_) progressLabel_->removeFromSuperview();
    progressLabel_.reset();
    if (textLabel_) textLabel_->removeFromSuperview();
    textLabel_.reset();
    // The custom view is held weakly and belongs to the caller. It is taken out of the wrapper
    // explicitly, so that the caller can use it elsewhere after the wrapper is dropped.
    if (auto inner = innerView_.lock()) inner->removeFromSuperview();
    innerView_.reset();
    if (wrapperView_) wrapperView_->removeFromSuperview();
    wrapperView_.reset();
}

void CSPlaceholderView::restoreDefaults() {
    progressValue_ = 0;
    progressText_ = "0 %";
}

// Reads the current font, colour and alignment, so values set before a show call apply to the
// labels it makes. Zero lines means no line limit: long text wraps at the width layoutContent
// gives it.
std::shared_ptr<platform::Label> CSPlaceholderView::makeLabelWithText(const std::string& text) const {
    auto label = std::make_shared<platform::Label>();
    label->setText(text);
    label->setFont(font_);
    label->setTextColor(tintColor_);
    label->setTextAlignment(textAlignment_);
    label->setNumberOfLines(0);
    label->setLineBreakMode(platform::LineBreakMode::byWordWrapping);
    label->setBackgroundColor(platform::Color::clear());
    return label;
}

void CSPlaceholderView::showText(const std::string& text, bool animated, CompletionHandler completionHandler) {
    saveWrapperViewImageIfNeeded();
    textLabel_ = makeLabelWithText(text);
    wrapperView_->addSubview(textLabel_);
    // Set before showAnimated, because the layout done there picks its arrangement by type_: 0
    // text, 1 spinner, 2 spinner with text, 3 progress, 4 progress with text, 5 custom view.
    type_ = 0;
    showAnimated(animated, std::move(completionHandler));
}

void CSPlaceholderView::showActivityIndicatorWithText(const std::optional<std::string>& text, bool animated,
                                                      CompletionHandler completionHandler) {
    saveWrapperViewImageIfNeeded();
    // An empty text counts as no text. Otherwise type 2 would reserve the spacing for an invisible
    // label and push the spinner off centre.
    const bool withText = text && !text->empty();
    if (withText) {
        textLabel_ = makeLabelWithText(*text);
        wrapperView_->addSubview(textLabel_);
    }
    activityIndicator_ = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorStyle::whiteLarge);
    // Gives the spinner its size now; layoutContent reads that size back from the frame and does
    // not measure it again.
    activityIndicator_->sizeToFit();
    activityIndicator_->setBackgroundColor(platform::Color::clear());
    activityIndicator_->setColor(tintColor_);
    activityIndicator_->setTranslatesAutoresizingMaskIntoConstraints(false);
    activityIndicator_->startAnimating();
    wrapperView_->addSubview(activityIndicator_);
    platform::LayoutConstraint::activate({
        activityIndicator_->centerXAnchor().constraintEqualTo(wrapperView_->centerXAnchor()),
        activityIndicator_->centerYAnchor().constraintEqualTo(wrapperView_->centerYAnchor()),
    });
    type_ = withText ? 2 : 1;
    showAnimated(animated, std::move(completionHandler));
}

void CSPlaceholderView::showActivityIndicatorAnimated(bool animated, CompletionHandler completionHandler) {
    showActivityIndicatorWithText(std::nullopt, animated, std::move(completionHandler));
}

void CSPlaceholderView::showProgressViewWithText(const std::optional<std::string>& text, bool animated,
                                                 CompletionHandler completionHandler) {
    saveWrapperViewImageIfNeeded();
    const bool withText = text && !text->empty();
    if (withText) {
        textLabel_ = makeLabelWithText(*text);
        wrapperView_->addSubview(textLabel_);
    }
    progressView_ = std::make_shared<platform::ProgressView>(platform::ProgressViewStyle::defaultStyle);
    // Only the height matters here. layoutContent reads it back as the bar's height and stretches
    // the bar to the wrapper's width.
    progressView_->setFrame(Rect(0, 0, 0, progressView_->intrinsicContentSize().height));
    progressView_->setBackgroundColor(platform::Color::clear());
    progressView_->setProgressTintColor(tintColor_);
    progressView_->setProgress(progressValue_, false);
    wrapperView_->addSubview(progressView_);
    progressLabel_ = makeLabelWithText(progressText_);
    wrapperView_->addSubview(progressLabel_);
    type_ = withText ? 4 : 3;
    showAnimated(animated, std::move(completionHandler));
}

void CSPlaceholderView::showProgressViewAnimated(bool animated, CompletionHandler completionHandler) {
    showProgressViewWithText(std::nullopt, animated, std::move(completionHandler));
}

void CSPlaceholderView::showView(const std::shared_ptr<platform::View>& view, bool animated,
                                 CompletionHandler completionHandler) {
    saveWrapperViewImageIfNeeded();
    innerView_ = view;
    if (view) {
        // The caller's frame size is turned into fixed width and height constraints, so the view
        // must have its final size before it is passed in; its origin is ignored, as it is
        // centred. With a null view the wrapper simply stays empty.
        const platform::Size size = view->frame().size;
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        wrapperView_->addSubview(view);
        platform::LayoutConstraint::activate({
            view->widthAnchor().constraintEqualToConstant(size.width),
            view->heightAnchor().constraintEqualToConstant(size.height),
            view->centerXAnchor().constraintEqualTo(wrapperView_->centerXAnchor()),
            view->centerYAnchor().constraintEqualTo(wrapperView_->centerYAnchor()),
        });
    }
    type_ = 5;
    showAnimated(animated, std::move(completionHandler));
}

// ---- showing and dismissing ------------------------------------------------------------------

void CSPlaceholderView::showAnimated(bool animated, CompletionHandler completionHandler) {
    // Must be set before the layout below, since layoutInvalidate does nothing while it is false.
    // It also tells a dismissal still fading out to leave the new content in place.
    showing_ = true;
    auto parent = parentView();
    // The parent's settings are saved only when the overlay is being attached. Saving them again
    // on a second show would record the values changed here, and dismissing would then restore
    // those instead of the parent's own.
    if (!superview() && parent) {
        parentViewUserInteractionEnabled_ = parent->isUserInteractionEnabled();
        parent->setUserInteractionEnabled(!parentViewUserInteractionDisabled_);
        if (auto scroll = std::dynamic_pointer_cast<platform::ScrollView>(parent)) {
            parentViewShowsHorizontalScrollIndicator_ = scroll->showsHorizontalScrollIndicator();
            parentViewShowsVerticalScrollIndicator_ = scroll->showsVerticalScrollIndicator();
            scroll->setShowsHorizontalScrollIndicator(false);
            scroll->setShowsVerticalScrollIndicator(false);
        }
        setTranslatesAutoresizingMaskIntoConstraints(false);
        parent->addSubview(shared_from_this());
        pinToEdges(*this, *parent);
    }
    // Comes after attaching, because without a superview the layout would be skipped and the fade
    // would start from a stale frame.
    layoutInvalidate();
    post(WillShowNotification, this);

    std::weak_ptr<platform::View> weakSelf = weak_from_this();
    showDismiss(true, animated, [weakSelf, completionHandler = std::move(completionHandler)] {
        // The overlay may be gone when the fade ends. The handler is still called then, and the
        // notification carries no sender. The handler runs before the notification is posted.
        auto self = std::static_pointer_cast<CSPlaceholderView>(weakSelf.lock());
        if (self && self->savedWrapperView_) {
            self->savedWrapperView_->removeFromSuperview();
            self->savedWrapperView_.reset();
        }
        call(completionHandler);
        post(DidShowNotification, self.get());
    });
}

void CSPlaceholderView::dismissAnimated(bool animated, CompletionHandler completionHandler) {
    // Dismissing an overlay that is not showing, or dismissing twice, calls the handler at once,
    // posts no notification and leaves the parent's settings alone.
    if (!showing_) {
        call(completionHandler);
        return;
    }
    showing_ = false;
    if (auto parent = parentView()) {
        parent->setUserInteractionEnabled(parentViewUserInteractionEnabled_);
        if (auto scroll = std::dynamic_pointer_cast<platform::ScrollView>(parent)) {
            scroll->setShowsHorizontalScrollIndicator(parentViewShowsHorizontalScrollIndicator_);
            scroll->setShowsVerticalScrollIndicator(parentViewShowsVerticalScrollIndicator_);
        }
    }
    post(WillDismissNotification, this);

    std::weak_ptr<platform::View> weakSelf = weak_from_this();
    // Serves only as the notification's sender, for listeners to compare. The overlay may already
    // be destroyed when it is posted, so this pointer must not be dereferenced.
    const void* identity = this;
    showDismiss(false, animated, [weakSelf, identity, completionHandler = std::move(completionHandler)] {
        auto self = std::static_pointer_cast<CSPlaceholderView>(weakSelf.lock());
        // Shown again while the dismissal ran: the new content stays.
        if (self && !self->showing_) {
            // Clearing the wrapper here means the next show starts without a saved image.
            // Detaching ends in willMoveToSuperview with null, which stops the display link.
            self->removeSubviews();
            self->removeFromSuperview();
        }
        call(completionHandler);
        platform::NotificationCenter::defaultCenter().post(DidDismissNotification, {}, identity);
    });
}

// Without animation both steps run before this returns, so the caller's handler runs inside the
// show or dismiss call. With animation, afterwards runs when the animation completes, whether or
// not it finished undisturbed.
void CSPlaceholderView::showDismiss(bool show, bool animated, std::function<void()> afterwards) {
    std::weak_ptr<platform::View> weakSelf = weak_from_this();
    auto animations = [weakSelf, show] {
        if (auto self = std::static_pointer_cast<CSPlaceholderView>(weakSelf.lock())) self->showDismissAnimations(show);
    };
    if (animated) {
        animateStandardWithAnimations(animations, [afterwards = std::move(afterwards)](bool) { afterwards(); });
    } else {
        animations();
        afterwards();
    }
}

void CSPlaceholderView::showDismissAnimations(bool show) {
    const double alpha = show ? 1.0 : 0.0;
    if (wrapperView_) wrapperView_->setAlpha(alpha);
    backgroundView_->setAlpha(alpha);
    // The saved image fades only on show, opposite to the new wrapper, which makes the cross-fade
    // between old and new content.
    if (show && savedWrapperView_) savedWrapperView_->setAlpha(0.0);
}

void CSPlaceholderView::animateStandardWithAnimations(std::function<void()> animations,
                                                      std::function<void(bool finished)> completion) {
    platform::View::animate(0.5, 0, 1.0, 0.5, platform::AnimationOptions::none, std::move(animations),
                            std::move(completion));
}

platform::Image::Pointer CSPlaceholderView::screenshotMakeOfView(const platform::View& view, bool inPixels) {
    const platform::Size size = view.frame().size;
    // Written as "not greater than zero" so that a NaN size is refused together with zero and
    // negative ones. Callers must accept a null image.
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    return platform::Image::rendered({size.width, size.height}, inPixels ? 1.0 : platform::Screen::main().scale());
}

// ---- progress and appearance -----------------------------------------------------------------

void CSPlaceholderView::setProgressValue(float value, bool animated) {
    progressValue_ = value;
    if (progressView_) progressView_->setProgress(value, animated);
}

void CSPlaceholderView::setProgressText(const std::string& text, bool animated) {
    progressText_ = text;
    if (!progressLabel_) return;
    progressLabel_->setText(text);
    // Only this label is placed again, by the same rule as in layoutContent. With a wrapper 300
    // wide, a centred label 40 wide and a bar ending at 101, it goes to x = 150 - 20 = 130 and y =
    // 111.
    const double width = wrapperView_ ? wrapperView_->bounds().size.width : 0;
    const platform::Size size = progressLabel_->sizeThatFits({width, std::numeric_limits<double>::max()});
    const double top = progressView_ ? progressView_->frame().maxY() + kSpacing : 0;
    progressLabel_->setFrame(snapped(Rect(alignedX(size.width, width), top, size.width, size.height)));
    if (animated) {
        platform::View::transition(progressLabel_, 0.2, platform::AnimationOptions::transitionCrossDissolve, {});
    }
}

// A colour changes no sizes, so unlike the font and alignment setters this one needs no new
// layout. It is stored for labels and indicators made later.
void CSPlaceholderView::setTintColor(const platform::Color& color) {
    tintColor_ = color;
    if (activityIndicator_) activityIndicator_->setColor(color);
    if (progressView_) progressView_->setProgressTintColor(color);
    if (progressLabel_) progressLabel_->setTextColor(color);
    if (textLabel_) textLabel_->setTextColor(color);
}

void CSPlaceholderView::setFont(const platform::Font& font) {
    font_ = font;
    if (textLabel_) textLabel_->setFont(font);
    if (progressLabel_) progressLabel_->setFont(font);
    if (textLabel_ || progressLabel_) layoutInvalidate();
}

void CSPlaceholderView::setTextAlignment(platform::TextAlignment alignment) {
    textAlignment_ = alignment;
    if (textLabel_) textLabel_->setTextAlignment(alignment);
    if (progressLabel_) progressLabel_->setTextAlignment(alignment);
    if (textLabel_ || progressLabel_) layoutInvalidate();
}

void CSPlaceholderView::setContentInset(const platform::EdgeInsets& insets) {
    if (insets == contentInset_) return;
    contentInset_ = insets;
    layoutInvalidate();
}

void CSPlaceholderView::setBackgroundColor(std::optional<platform::Color> color) {
    // Colours the backdrop view and not the overlay itself; a missing colour removes the
    // backdrop's fill.
    if (backgroundView_) backgroundView_->setBackgroundColor(color);
}

// ---- layout ----------------------------------------------------------------------------------

Rect CSPlaceholderView::visibleArea() const {
    auto parent = parentView();
    if (!parent) return Rect::zero();
    const platform::Size frame = parent->frame().size;
    auto scroll = std::dynamic_pointer_cast<platform::ScrollView>(parent);
    if (!scroll) return snapped(Rect(0, 0, frame.width, frame.height));

    // In a scroll view the overlay lives in content coordinates, so it has to move with the offset
    // to stay in view. Its size is the parent's frame less the insets.
    const platform::EdgeInsets inset = scroll->contentInset();
    const platform::Point offset = scroll->contentOffset();
    const platform::Size content = scroll->contentSize();
    const platform::Size own = bounds().size;
    double y = 0;
    // Example with frame height 600, top inset 64, bottom inset 0 and content height 1000, so an
    // overlay height of 536: offset 100 gives y = 164. Pulled down to -100, beyond -64, y stays 0.
    // Past offset 400, y is held at 1000 - 536 = 464. Content that fits without scrolling keeps y
    // at 0.
    if (content.height > frame.height - inset.top - inset.bottom) {
        y = offset.y >= -inset.top ? offset.y + inset.top : 0;
        if (offset.y > inset.bottom + (content.height - frame.height)) y = content.height - own.height;
    }
    // The same rule sideways, with the left and right insets.
    double x = 0;
    if (content.width > frame.width - inset.left - inset.right) {
        x = offset.x >= -inset.left ? offset.x + inset.left : 0;
        if (offset.x > inset.right + (content.width - frame.width)) x = content.width - own.width;
    }
    return snapped(Rect(x, y, frame.width - inset.left - inset.right, frame.height - inset.top - inset.bottom));
}

void CSPlaceholderView::updatePosition() {
    if (!superview()) return;
    const Rect area = visibleArea();
    // Scrolling changes only the position, so moving the centre avoids measuring the labels again
    // on every scroll step. An area at (0, 164) of 320 × 536 gives the centre (160, 432).
    setCenter({area.origin.x + area.size.width / 2, area.origin.y + area.size.height / 2});
}

void CSPlaceholderView::layoutInvalidate() {
    // Once a dismissal has begun the layout is left as it is during the fade, though
    // updatePosition still follows scrolling until the overlay is detached.
    if (!superview() || !showing_) return;
    setFrame(visibleArea());
    layoutContent();
}

void CSPlaceholderView::layoutSubviews() {
    platform::View::layoutSubviews();
    // The constraints above fill the overlay with the wrapper; the content keeps its insets.
    if (superview() && showing_) layoutContent();
}

// For a label 100 wide in a wrapper 300 wide: left gives 0, right 200, and any other alignment is
// treated as centred and gives 100.
double CSPlaceholderView::alignedX(double labelWidth, double wrapperWidth) const {
    switch (textAlignment_) {
        case platform::TextAlignment::left: return 0;
        case platform::TextAlignment::right: return wrapperWidth - labelWidth;
        default: return wrapperWidth / 2 - labelWidth / 2;
    }
}

void CSPlaceholderView::layoutContent() {
    const platform::Size own = bounds().size;
    backgroundView_->setFrame(Rect(0, 0, own.width, own.height));
    // With an overlay of 320 × 480 and insets of 10 on all sides, the content gets (10, 10, 300,
    // 460). The backdrop ignores the insets and fills the overlay.
    const Rect content = snapped(Rect(contentInset_.left, contentInset_.top,
                                      own.width - contentInset_.left - contentInset_.right,
                                      own.height - contentInset_.top - contentInset_.bottom));
    if (wrapperView_) wrapperView_->setFrame(content);
    // Kept on the same frame as the new wrapper, so both stay aligned if the layout changes during
    // a cross-fade.
    if (savedWrapperView_) savedWrapperView_->setFrame(content);
    if (!wrapperView_) return;

    // Read after setFrame, so the sizes include any snapping to whole points.
    const double W = wrapperView_->bounds().size.width;
    const double H = wrapperView_->bounds().size.height;
    // The height is unlimited, so a label reports the full height it needs when wrapped at the
    // wrapper's width. Parts not in use count as size zero below.
    const platform::Size fitting{W, std::numeric_limits<double>::max()};
    auto labelSize = [&](const std::shared_ptr<platform::Label>& label) {
        return label ? label->sizeThatFits(fitting) : platform::Size{};
    };
    const platform::Size text = labelSize(textLabel_);
    const platform::Size percent = labelSize(progressLabel_);
    const platform::Size indicator = activityIndicator_ ? activityIndicator_->frame().size : platform::Size{};
    const double barHeight = progressView_ ? progressView_->frame().size.height : 0;

    switch (type_) {
        case 0:
            if (textLabel_) {
                textLabel_->setFrame(snapped(Rect(alignedX(text.width, W), H / 2 - text.height / 2, text.width, text.height)));
            }
            break;
        case 1:
            if (activityIndicator_) {
                activityIndicator_->setFrame(snapped(
                    Rect(W / 2 - indicator.width / 2, H / 2 - indicator.height / 2, indicator.width, indicator.height)));
            }
            break;
        case 2: {
            // Text above spinner, centred as one block. With H = 200, text height 20 and spinner
            // height 40 the total is 70, so the text starts at 65 and the spinner at 65 + 20 + 10
            // = 95, ending at 135.
            const double total = text.height + kSpacing + indicator.height;
            double top = H / 2 - total / 2;
            if (textLabel_) {
                textLabel_->setFrame(snapped(Rect(alignedX(text.width, W), top, text.width, text.height)));
                // Taken from the frame just set and not from the computed height, so that snapping
                // of one part carries on to the next and the gap does not shrink.
                top = textLabel_->frame().maxY() + kSpacing;
            }
            if (activityIndicator_) {
                activityIndicator_->setFrame(
                    snapped(Rect(W / 2 - indicator.width / 2, top, indicator.width, indicator.height)));
            }
            break;
        }
        case 3:
        case 4: {
            double top = H / 2;
            if (type_ == 3) {
                top -= (percent.height + kSpacing + barHeight) / 2;
            } else {
                // Text, bar and percent label with two gaps. With H = 200, both labels 20 high and
                // the bar 2 high, the total is 62: text starts at 69, bar at 99, percent label at
                // 111, ending at 131. Type 3 leaves out the text and its gap, so there the bar
                // starts at 84.
                top -= (percent.height + text.height + kSpacing + barHeight + kSpacing) / 2;
                if (textLabel_) {
                    textLabel_->setFrame(snapped(Rect(alignedX(text.width, W), top, text.width, text.height)));
                    top = textLabel_->frame().maxY() + kSpacing;
                }
            }
            if (progressView_) {
                progressView_->setFrame(snapped(Rect(0, top, W, barHeight)));
                top = progressView_->frame().maxY() + kSpacing;
            }
            if (progressLabel_) {
                progressLabel_->setFrame(snapped(Rect(alignedX(percent.width, W), top, percent.width, percent.height)));
            }
            break;
        }
        default:
            break;  // a custom view follows its constraints
    }
}

// ---- observing the parent --------------------------------------------------------------------

void CSPlaceholderView::willMoveToSuperview(const std::shared_ptr<platform::View>& newSuperview) {
    platform::View::willMoveToSuperview(newSuperview);
    // Ties the display link to the attachment: it starts when the overlay gets a superview and
    // stops when it loses it.
    if (newSuperview) {
        addObservers();
    } else {
        removeObservers();
    }
}

std::optional<CSPlaceholderView::Observed> CSPlaceholderView::observedValues() const {
    auto parent = parentView();
    if (!parent) return std::nullopt;
    // For a parent that is not a scroll view, inset and offset keep their default values, so only
    // its frame can be seen to change.
    Observed values{parent->frame(), {}, {}};
    if (auto scroll = std::dynamic_pointer_cast<platform::ScrollView>(parent)) {
        values.contentInset = scroll->contentInset();
        values.contentOffset = scroll->contentOffset();
    }
    return values;
}

void CSPlaceholderView::addObservers() {
    // Moving to another superview without detaching first must not start a second display link.
    if (observersAdded_ || !parentView()) return;
    observersAdded_ = true;
    // The starting values are taken before the first tick, so that tick reports only what has
    // changed since attaching.
    lastObserved_ = observedValues();
    std::weak_ptr<platform::View> weakSelf = weak_from_this();
    // The link holds the overlay weakly, so polling does not keep it alive.
    observation_ = platform::DisplayLink::create([weakSelf](platform::DisplayLink&) {
        if (auto self = std::static_pointer_cast<CSPlaceholderView>(weakSelf.lock())) self->checkObservedValues();
    });
    observation_->addToMainRunLoop();
}

void CSPlaceholderView::removeObservers() {
    if (!observersAdded_) return;
    observersAdded_ = false;
    if (observation_) observation_->invalidate();
    observation_.reset();
    lastObserved_.reset();
}

void CSPlaceholderView::checkObservedValues() {
    auto now = observedValues();
    if (!now) {
        removeObservers();  // the parent is gone: nothing left to follow
        return;
    }
    if (!lastObserved_) return;
    const Observed before = *lastObserved_;
    // Stored before the reactions run, so a change is handled once. One tick may report several
    // changes; frame and insets come before the offset, so the size is up to date when the
    // position is set.
    lastObserved_ = now;
    if (!(now->frame == before.frame)) observeValueForKeyPath("frame");
    if (!(now->contentInset == before.contentInset)) observeValueForKeyPath("contentInset");
    if (!(now->contentOffset == before.contentOffset)) observeValueForKeyPath("contentOffset");
}

void CSPlaceholderView::observeValueForKeyPath(const std::string& keyPath) {
    // Frame and insets affect the overlay's size and need a full layout; the offset only moves it.
    if (keyPath == "frame" || keyPath == "contentInset") {
        layoutInvalidate();
    } else if (keyPath == "contentOffset") {
        updatePosition();
    }
}

} // namespace kestrevane
