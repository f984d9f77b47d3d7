#pragma once
// The library's own game download placeholder.
//
// Without the optional animation module (see LottieBridge) it shows a spinning activity
// indicator and a percentage label ("45%" for 0.456; values that are not finite or below 0
// show "0%", values above 1 show "100%"), tinted with `Kestrevane::gamePlaceholderTint`.
// With the module connected and an animation given (`setAnimationData`), it shows the
// module's animation view instead:
// - a non-looping animation follows the progress: progress p moves the animation towards
//   position clamp(p − 0.25, 0, 1) of its end frame in eased steps (1 − (1 − t)² over 0.3 s,
//   one frame every 0.02 s on the main run loop); a value that arrives during a step only
//   changes where the step heads; values are dropped while the animation is not loaded;
// - a looping animation plays on its own; the label (none) is all progress changes, and the
//   view may be taken away only `setMinTime` after the module reported that it loops.
// `finishAnimationWith` runs its handler exactly once on the main queue: 0.3 s after moving
// a non-looping animation to its last frame, when the least time of a looping one is over,
// or at once in every other case (a placeholder released first still runs its waiting
// handlers). `setAnimationData` with nothing goes back to the plain view.
//
// Main thread only; timers and delays come from the one clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KestrevaneSDK/games/DownloadPlaceholderProtocol.h"
#include "KestrevaneSDK/games/LottiePlaceholderProtocol.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class DownloadPlaceholder : public platform::View,
                            public DownloadPlaceholderProtocol,
                            public LottiePlaceholderProtocol {
public:
    /// A placeholder (or one of a subclass `T`) with its content built.
    template <class T = DownloadPlaceholder, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto placeholder = std::make_shared<T>(std::forward<Args>(args)...);
        static_cast<DownloadPlaceholder&>(*placeholder).createLottieProgress();
        return placeholder;
    }

    /// Use `create`: the content needs the placeholder to be owned first.
    explicit DownloadPlaceholder(const platform::Rect& frame = {});
    ~DownloadPlaceholder() override;

    // DownloadPlaceholderProtocol (the one operation a subclass may override)
    void setProgress(double progress) override;
    // LottiePlaceholderProtocol
    void setAnimationData(std::optional<Data> data) override;
    void setMinTime(std::int64_t milliseconds) override;
    void finishAnimationWith(std::function<void()> handler) override;
    void resetProgress() override;
    /// The same as `finishAnimationWith`.
    void finishAnimation(std::function<void()> handler) { finishAnimationWith(std::move(handler)); }

    /// One step of the running animation (the step timer's action).
    void updateProgress();

    // ---- state, for the reader and for inspection -----------------------------------------------
    /// The content: the module's animation view or the plain view; null when the module gave
    /// no view.
    const std::shared_ptr<platform::View>& view() const { return view_; }
    std::shared_ptr<platform::ActivityIndicatorView> activityIndicator() const { return activityIndicator_.lock(); }
    std::shared_ptr<platform::Label> progressLabel() const { return progressLabel_.lock(); }
    double minLoopTime() const { return minLoopTime_; }
    bool isLottieData() const { return isLottieData_; }
    bool isLottieLoop() const { return isLottieLoop_; }
    bool minAnimationFinished() const { return minAnimationFinished_; }
    double currentProgress() const { return currentProgress_; }
    double targetProgress() const { return targetProgress_; }
    /// True while a step runs.
    bool isAnimating() const { return animationTimer_ && animationTimer_->isValid(); }

    static constexpr double animationDuration = 0.3;
    static constexpr double animationUpdateInterval = 0.02;
    /// The frame count used when the module gives none.
    static constexpr double lottieEndFrame = 100;

protected:
    /// Builds the content: the module's view when it is connected, else the plain view.
    void createLottieProgress();

private:
    void createPlainProgress();
    void removeContent();
    void startAnimationTimer();
    void startMinLoopWait();
    void runFinishHandlers();

    std::shared_ptr<platform::View> view_;
    double minLoopTime_ = 2.0;
    bool isLottieData_ = false;
    bool isLottieLoop_ = false;
    double currentProgress_ = 0;
    double targetProgress_ = 0;
    std::shared_ptr<platform::Timer> animationTimer_;
    std::optional<double> animationStartTime_;
    bool minAnimationFinished_ = false;
    /// Handlers waiting for the least display time of a looping animation, in call order.
    std::vector<std::function<void()>> finishAnimationHandlers_;
    /// Counts least-time waits: only the latest one may end the wait.
    std::uint64_t minLoopWaitGeneration_ = 0;
    std::weak_ptr<platform::ActivityIndicatorView> activityIndicator_;
    std::weak_ptr<platform::Label> progressLabel_;
};

} // namespace kestrevane
