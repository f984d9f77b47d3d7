#pragma once
// An overlay that covers a parent view while its content loads or is unavailable. It shows
// one kind of content at a time (`type`): 0 a text, 1 an activity indicator, 2 a text above
// an indicator, 3 a progress bar above a percent label, 4 a text above a progress bar and a
// percent label, 5 a custom view. It fades in and out with a spring animation (0.5 s on the
// clock), stays over the visible area of a scrolling parent, and announces itself through
// four notifications (default centre, object = the overlay, no user info):
//   "CSPlaceholderViewWillShowNotification"    before the show animation,
//   "CSPlaceholderViewDidShowNotification"     after it, after the completion handler,
//   "CSPlaceholderViewWillDismissNotification" after the parent's state is restored, before
//                                              the dismiss animation,
//   "CSPlaceholderViewDidDismissNotification"  after the overlay left the parent, after the
//                                              completion handler.
// Main thread only. Completion handlers and "did" notifications come at the end of the
// animation (on the main queue), or within the call when not animated.
//
// What callers may rely on:
// - The parent and a custom view are held weakly: the overlay never keeps them alive and
//   does nothing with them once they are gone.
// - While shown, the overlay is the parent's subview (pinned to its edges, above everything:
//   the largest layer zPosition); the parent's user interaction is switched off only when
//   `parentViewUserInteractionDisabled`, a scroll-view parent hides its scroll indicators;
//   dismissing restores what was saved at show. A new content while shown cross-fades from a
//   snapshot of the old one and saves nothing again.
// - Every show of new content resets `progressValue` to 0 and `progressText` to "0 %".
// - `dismissAnimated` while not showing posts nothing and calls the completion at once.
//   Showing again before an animated dismissal has finished keeps the new content: the
//   dismissal then only completes (handler and notification).
// - While shown, changes of the parent's frame, and of a scroll-view parent's content inset
//   and offset, are picked up once per display frame: a new frame or inset lays the overlay
//   out again, a new offset moves it over the visible area.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/AttributedString.h"
#include "KestrevaneSDK/platform/ui/Font.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/platform/ui/ProgressView.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class CSPlaceholderView : public platform::View {
public:
    static constexpr const char* WillShowNotification = "CSPlaceholderViewWillShowNotification";
    static constexpr const char* DidShowNotification = "CSPlaceholderViewDidShowNotification";
    static constexpr const char* WillDismissNotification = "CSPlaceholderViewWillDismissNotification";
    static constexpr const char* DidDismissNotification = "CSPlaceholderViewDidDismissNotification";

    using CompletionHandler = std::function<void()>;

    /// A hidden overlay for `view` with the default look (not yet in the view tree).
    static std::shared_ptr<CSPlaceholderView> initWithView(const std::shared_ptr<platform::View>& view);
    /// The same as `initWithView`.
    static std::shared_ptr<CSPlaceholderView> placeholderViewWithView(const std::shared_ptr<platform::View>& view);

    // ---- showing -----------------------------------------------------------------------------
    void showText(const std::string& text, bool animated, CompletionHandler completionHandler);
    /// Type 2 with a non-empty text, else type 1.
    void showActivityIndicatorWithText(const std::optional<std::string>& text, bool animated,
                                       CompletionHandler completionHandler);
    void showActivityIndicatorAnimated(bool animated, CompletionHandler completionHandler);
    /// Type 4 with a non-empty text, else type 3.
    void showProgressViewWithText(const std::optional<std::string>& text, bool animated,
                                  CompletionHandler completionHandler);
    void showProgressViewAnimated(bool animated, CompletionHandler completionHandler);
    /// Shows `view` centred at its current frame size.
    void showView(const std::shared_ptr<platform::View>& view, bool animated, CompletionHandler completionHandler);
    /// Shows the content prepared by one of the operations above.
    void showAnimated(bool animated, CompletionHandler completionHandler);
    void dismissAnimated(bool animated, CompletionHandler completionHandler);

    void setProgressValue(float value, bool animated);
    void setProgressText(const std::string& text, bool animated);

    /// The overlay's spring animation: 0.5 s, no delay, damping 1.0, initial velocity 0.5.
    static void animateStandardWithAnimations(std::function<void()> animations,
                                              std::function<void(bool finished)> completion);
    /// A picture of the view's frame size (scale 1 in pixels, else the main screen's scale);
    /// nullptr for an empty frame.
    static platform::Image::Pointer screenshotMakeOfView(const platform::View& view, bool inPixels);

    // ---- properties --------------------------------------------------------------------------
    std::shared_ptr<platform::View> parentView() const { return parentView_.lock(); }
    platform::Color tintColor() const { return tintColor_; }
    /// Also recolours the existing indicator, bar and labels.
    void setTintColor(const platform::Color& color);
    platform::Font font() const { return font_; }
    void setFont(const platform::Font& font);
    platform::TextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(platform::TextAlignment alignment);
    platform::EdgeInsets contentInset() const { return contentInset_; }
    /// Lays the overlay out again unless the insets are unchanged.
    void setContentInset(const platform::EdgeInsets& insets);
    float progressValue() const { return progressValue_; }
    const std::string& progressText() const { return progressText_; }
    std::size_t type() const { return type_; }
    bool isShowing() const { return showing_; }
    bool isParentViewUserInteractionDisabled() const { return parentViewUserInteractionDisabled_; }
    void setParentViewUserInteractionDisabled(bool disabled) { parentViewUserInteractionDisabled_ = disabled; }
    bool parentViewUserInteractionEnabled() const { return parentViewUserInteractionEnabled_; }
    bool parentViewShowsHorizontalScrollIndicator() const { return parentViewShowsHorizontalScrollIndicator_; }
    bool parentViewShowsVerticalScrollIndicator() const { return parentViewShowsVerticalScrollIndicator_; }
    bool isObserversAdded() const { return observersAdded_; }
    const std::shared_ptr<platform::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::View>& wrapperView() const { return wrapperView_; }
    const std::shared_ptr<platform::ImageView>& savedWrapperView() const { return savedWrapperView_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
    const std::shared_ptr<platform::ProgressView>& progressView() const { return progressView_; }
    const std::shared_ptr<platform::Label>& progressLabel() const { return progressLabel_; }
    const std::shared_ptr<platform::Label>& textLabel() const { return textLabel_; }
    std::shared_ptr<platform::View> innerView() const { return innerView_.lock(); }

    /// Colours the backdrop; the overlay itself stays clear.
    void setBackgroundColor(std::optional<platform::Color> color) override;

    // ---- layout and observation ----------------------------------------------------------------
    /// Places the overlay over the parent's visible area and lays out its content (only while
    /// shown and in a superview).
    void layoutInvalidate();
    /// Centres the overlay over the parent's visible area (only in a superview).
    void updatePosition();
    /// A change of an observed key path of the parent: "frame" and "contentInset" lay out
    /// again, "contentOffset" moves the overlay; others are ignored.
    void observeValueForKeyPath(const std::string& keyPath);

    void willMoveToSuperview(const std::shared_ptr<platform::View>& newSuperview) override;
    void layoutSubviews() override;

    ~CSPlaceholderView() override;

    struct Token {
    private:
        Token() = default;
        friend class CSPlaceholderView;
    };
    CSPlaceholderView(Token, const std::shared_ptr<platform::View>& parent);

private:
    struct Observed {
        platform::Rect frame;
        platform::EdgeInsets contentInset;
        platform::Point contentOffset;
    };

    void setUp();
    void saveWrapperViewImageIfNeeded();
    void removeSubviews();
    void restoreDefaults();
    std::shared_ptr<platform::Label> makeLabelWithText(const std::string& text) const;
    void showDismiss(bool show, bool animated, std::function<void()> afterwards);
    void showDismissAnimations(bool show);
    void addObservers();
    void removeObservers();
    void checkObservedValues();
    std::optional<Observed> observedValues() const;
    platform::Rect visibleArea() const;
    void layoutContent();
    double alignedX(double labelWidth, double wrapperWidth) const;

    std::weak_ptr<platform::View> parentView_;
    platform::Color tintColor_ = platform::Color::rgba(0, 0.5, 1, 1);
    platform::Font font_ = platform::Font::systemFont(18);
    platform::TextAlignment textAlignment_ = platform::TextAlignment::center;
    platform::EdgeInsets contentInset_ = platform::EdgeInsets::all(20);
    float progressValue_ = 0;
    std::string progressText_ = "0 %";
    std::size_t type_ = 0;
    bool showing_ = false;
    bool parentViewUserInteractionDisabled_ = false;
    bool parentViewUserInteractionEnabled_ = true;
    bool parentViewShowsHorizontalScrollIndicator_ = true;
    bool parentViewShowsVerticalScrollIndicator_ = true;
    bool observersAdded_ = false;
    std::shared_ptr<platform::View> backgroundView_;
    std::shared_ptr<platform::View> wrapperView_;
    std::shared_ptr<platform::ImageView> savedWrapperView_;
    std::shared_ptr<platform::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<platform::ProgressView> progressView_;
    std::shared_ptr<platform::Label> progressLabel_;
    std::shared_ptr<platform::Label> textLabel_;
    std::weak_ptr<platform::View> innerView_;
    std::shared_ptr<platform::DisplayLink> observation_;
    std::optional<Observed> lastObserved_;
};

} // namespace kestrevane
