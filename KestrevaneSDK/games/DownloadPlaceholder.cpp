/*
 * Shows how far a game download has come, either as a spinner with a percentage label or through
 * the view that LottieBridge supplies. The content is built once the object is owned, and
 * setAnimationData may later replace it. Progress values go to the label or, for a non-looping
 * animation, set a target towards which a repeating timer eases the frame. Whoever wants to take
 * the view away passes a handler, which waits for the closing step or the least display time where
 * one applies. No state is locked, so it all belongs to the main thread, and blocks that come back
 * to the placeholder later hold it weakly.
 */
#include "KestrevaneSDK/games/DownloadPlaceholder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/games/LottieBridge.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane {

namespace {

using platform::AutoresizingMask;

constexpr AutoresizingMask kPlaceholderFlexibleSize = AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight;

// The label text for a progress value: whole percent, 0 … 100.
std::string placeholderPercentText(double progress) {
    // std::clamp hands a NaN back unchanged, and converting that to int is undefined, so such
    // values must leave before the arithmetic.
    if (!std::isfinite(progress)) return "0%";
    const double clamped = std::clamp(progress, 0.0, 1.0);
    // The cast cuts the fraction off instead of rounding: 0.999 becomes 99.9 and shows as "99%".
    return std::to_string(static_cast<int>(clamped * 100)) + "%";
}

} // namespace

DownloadPlaceholder::DownloadPlaceholder(const platform::Rect& frame) : platform::View(frame) {}

DownloadPlaceholder::~DownloadPlaceholder() {
    if (animationTimer_) animationTimer_->invalidate();
    // Handlers still waiting for the least display time are not lost with the placeholder.
    for (auto& handler : finishAnimationHandlers_) {
        // Posted instead of called, so that no handler runs while the object is being torn down.
        if (handler) platform::MainQueue::shared().async(std::move(handler));
    }
}

// ---- content ---------------------------------------------------------------------------------

void DownloadPlaceholder::createLottieProgress() {
    // Called by create after construction and by setAnimationData after removeContent, so there is
    // no older content to take down here. A connected module that returns no view leaves the
    // placeholder empty, and setProgress then drops values meant for an animation.
    if (LottieBridge::isModuleConnected()) {
        logMessage(KSVLogLevel::initializ, "Lottie is connected", "createLottieProgress()", __LINE__);
        view_ = LottieBridge::getLottieView();
        if (!view_) return;
        view_->setFrame(bounds());
        view_->setAutoresizingMask(kPlaceholderFlexibleSize);
        addSubview(view_);
        return;
    }
    logWarning(KSVLogLevel::initializ, "Lottie doesn`t connect", "createLottieProgress()", __LINE__);
    createPlainProgress();
}

// Builds the spinner and label inside one container, so that removeContent can take them down
// together through view_.
void DownloadPlaceholder::createPlainProgress() {
    const platform::Color tint = Kestrevane::shared().gamePlaceholderTint;
    auto content = std::make_shared<platform::View>(bounds());
    content->setAutoresizingMask(kPlaceholderFlexibleSize);

    auto indicator = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorStyle::large);
    // Sized before it is centred, because the centre is set for the size the indicator has by
    // then.
    indicator->sizeToFit();
    indicator->setAutoresizingMask(AutoresizingMask::flexibleLeftMargin | AutoresizingMask::flexibleRightMargin |
                                   AutoresizingMask::flexibleTopMargin | AutoresizingMask::flexibleBottomMargin);
    indicator->setCenter(platform::Point{bounds().size.width / 2, bounds().size.height / 2});
    indicator->setColor(tint);
    content->addSubview(indicator);

    // The label starts 30 points below the middle: in bounds 600 high its top edge is at 330.
    // Flexible top and bottom margins let it move with the middle when the height changes.
    auto label = std::make_shared<platform::Label>(
        platform::Rect(0, bounds().size.height / 2 + 30, bounds().size.width, 24));
    label->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleTopMargin |
                               AutoresizingMask::flexibleBottomMargin);
    label->setTextAlignment(platform::TextAlignment::center);
    label->setTextColor(tint);
    label->setText("0%");
    content->addSubview(label);

    view_ = content;
    activityIndicator_ = indicator;
    progressLabel_ = label;
    addSubview(content);
    indicator->startAnimating();
}

void DownloadPlaceholder::removeContent() {
    if (view_) view_->removeFromSuperview();
    view_.reset();
    // With these cleared, progressLabel() gives null, so a later setProgress cannot write to a
    // label that has left the screen.
    activityIndicator_.reset();
    progressLabel_.reset();
}

// ---- progress --------------------------------------------------------------------------------

void DownloadPlaceholder::setProgress(double progress) {
    if (!std::isfinite(progress)) {
        if (auto label = progressLabel()) label->setText("0%");
        return;
    }
    progress = std::max(progress, 0.0);
    if (isLottieData_ && !isLottieLoop_ && LottieBridge::isModuleConnected()) {
        // There is no frame range to move through yet, so the value is dropped and not stored; the
        // next one after loading sets the target afresh.
        if (!view_ || !LottieBridge::isAnimationLoaded(view_)) return;
        // Held back by a quarter: 0.1 stays at the start, 0.75 gives 0.5 and a finished download
        // at 1.0 gives only 0.75. The last quarter is reached through finishAnimationWith, which
        // passes 1.25.
        targetProgress_ = std::clamp(progress - 0.25, 0.0, 1.0);
        // The target is already stored, so several values arriving before this block runs share
        // one step: the first block starts the timer and the others find it running.
        platform::MainQueue::shared().async([weak = std::weak_ptr<platform::View>(weak_from_this())] {
            if (auto self = std::static_pointer_cast<DownloadPlaceholder>(weak.lock())) self->startAnimationTimer();
        });
        return;
    }
    if (auto label = progressLabel()) label->setText(placeholderPercentText(progress));
}

void DownloadPlaceholder::startAnimationTimer() {
    // A running step keeps its start and simply heads for the new target.
    if (isAnimating()) return;
    animationStartTime_ = platform::Clock::shared().uptime();
    if (animationTimer_) animationTimer_->invalidate();
    // A strong capture would form a cycle, placeholder to timer to closure and back. Held weakly,
    // the placeholder can go at any time, and the timer then ends itself at its next tick.
    animationTimer_ = platform::Timer::scheduledTimer(
        animationUpdateInterval, true, [weak = std::weak_ptr<platform::View>(weak_from_this())](platform::Timer& timer) {
            auto self = std::static_pointer_cast<DownloadPlaceholder>(weak.lock());
            if (!self) {
                timer.invalidate();
                return;
            }
            self->updateProgress();
        });
}

void DownloadPlaceholder::updateProgress() {
    if (!view_ || !animationStartTime_) {
        if (animationTimer_) animationTimer_->invalidate();
        return;
    }
    const double elapsed = platform::Clock::shared().uptime() - *animationStartTime_;
    // A step that lands within rounding of its end counts as the end.
    double t = std::min(elapsed / animationDuration, 1.0);
    if (t > 1.0 - 1e-9) t = 1.0;
    // Fast at first, slowing towards the end. Halfway through the time, t = 0.5 gives 0.75, so a
    // step from 0.2 to 0.6 stands at 0.5 and, with an end frame of 100, shows frame 50.
    const double eased = 1 - (1 - t) * (1 - t);
    if (LottieBridge::isLottieView(view_)) {
        const double endFrame = LottieBridge::endFrame(view_);
        LottieBridge::setCurrentFrame(view_, endFrame * (currentProgress_ + eased * (targetProgress_ - currentProgress_)));
    }
    if (t >= 1.0) {
        if (animationTimer_) animationTimer_->invalidate();
        // Stored only when the step ends: until then currentProgress_ is the fixed starting point
        // that each tick interpolates from.
        currentProgress_ = targetProgress_;
    }
}

void DownloadPlaceholder::resetProgress() {
    // Stopped first, since startAnimationTimer leaves a valid timer alone and the step queued by
    // setProgress(0) would otherwise keep the old start time.
    if (animationTimer_) animationTimer_->invalidate();
    targetProgress_ = 0;
    currentProgress_ = 0;
    const bool lottieView = LottieBridge::isLottieView(view_);
    if (lottieView) LottieBridge::setCurrentFrame(view_, 0);
    setProgress(0);
    if (lottieView && isLottieLoop_) LottieBridge::play(view_);
}

// ---- animation -------------------------------------------------------------------------------

void DownloadPlaceholder::setAnimationData(std::optional<Data> data) {
    if (!data) {
        // Back to the plain view, also after an animation was shown.
        if (animationTimer_) animationTimer_->invalidate();
        isLottieData_ = false;
        isLottieLoop_ = false;
        removeContent();
        createPlainProgress();
        return;
    }
    // The first animation stays until nothing is passed: further data is not loaded and, for a
    // looping one, only starts the least display time again.
    if (isLottieData_) {
        if (isLottieLoop_) startMinLoopWait();
        return;
    }
    isLottieData_ = true;
    removeContent();
    createLottieProgress();
    LottieBridge::setAnimationData(
        view_, *data, [weak = std::weak_ptr<platform::View>(weak_from_this())](bool loops, double, double) {
            auto apply = [weak, loops] {
                auto self = std::static_pointer_cast<DownloadPlaceholder>(weak.lock());
                if (!self) return;
                // Until this report arrives the flag is false, and setProgress and
                // finishAnimationWith treat the animation as non-looping.
                self->isLottieLoop_ = loops;
                if (loops) self->startMinLoopWait();
            };
            // The module may call back on any thread; the placeholder is the main thread's.
            if (platform::MainQueue::isMainThread()) {
                apply();
            } else {
                platform::MainQueue::shared().async(apply);
            }
        });
}

// Starts the least display time, or starts it over. Each call takes a new number, and a delayed
// block acts only if its number is still current: after two calls, block 1 finds 2 and returns.
// The delay is read here, so a later setMinTime does not alter a wait already under way.
void DownloadPlaceholder::startMinLoopWait() {
    const std::uint64_t generation = ++minLoopWaitGeneration_;
    platform::MainQueue::shared().asyncAfter(
        std::max(minLoopTime_, 0.0), [weak = std::weak_ptr<platform::View>(weak_from_this()), generation] {
            auto self = std::static_pointer_cast<DownloadPlaceholder>(weak.lock());
            if (!self || generation != self->minLoopWaitGeneration_) return;
            // Set before the handlers run, so a handler that calls finishAnimationWith again is
            // served at once and not stored.
            self->minAnimationFinished_ = true;
            self->runFinishHandlers();
        });
}

void DownloadPlaceholder::runFinishHandlers() {
    // Taken out of the member first, because a handler may call back into the placeholder and
    // change the list while it is being walked.
    auto handlers = std::move(finishAnimationHandlers_);
    finishAnimationHandlers_.clear();
    for (auto& handler : handlers) {
        if (handler) handler();
    }
}

void DownloadPlaceholder::setMinTime(std::int64_t milliseconds) { minLoopTime_ = static_cast<double>(milliseconds) / 1000; }

void DownloadPlaceholder::finishAnimationWith(std::function<void()> handler) {
    if (isLottieData_ && LottieBridge::isModuleConnected()) {
        if (!isLottieLoop_) {
            // Gives a target of exactly 1.0 once the quarter is taken off, which is the end frame.
            setProgress(1.25);
            // The block holds the handler and not the placeholder, so it still runs if the view is
            // released during the closing step.
            platform::MainQueue::shared().asyncAfter(animationDuration, [handler = std::move(handler)] {
                if (handler) handler();
            });
            return;
        }
        if (!minAnimationFinished_) {
            finishAnimationHandlers_.push_back(std::move(handler));
            return;
        }
        // Any handler still stored would have run when the time was over; none is left.
        finishAnimationHandlers_.clear();
    }
    if (handler) handler();
}

} // namespace kestrevane
