#pragma once
// A stand-in for the optional animation module: registers "KSVLottie.KSVLottie" (class
// methods "getLottieView") and "KSVLottie.KSVLottieView" (class method "isLottieConnected";
// instance methods "setAnimationData:complete:", "setCurrentFrame:", "play"; keys
// "isAnimationLoaded", "endFrame") with the run-time registry while it lives, and records what
// its views are asked. Main thread.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/runtime/RuntimeObject.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::testing {

struct AnimationModuleOptions {
    /// What "isLottieConnected" answers.
    bool connected = true;
    /// Whether the animations given to its views loop.
    bool loops = false;
    /// The views' "endFrame"; nothing: the key is unknown.
    std::optional<double> endFrame = 240;
    /// Views report their animation loaded as soon as they get data (else `finishLoading`).
    bool loadsAtOnce = true;
    /// `setAnimationData:complete:` calls back before it returns (else `reportLoaded`).
    bool reportsAtOnce = true;
    /// "getLottieView" makes a view (else it answers nil).
    bool makesViews = true;
    /// The classes derive from the root object class.
    bool objectClasses = true;
    /// Which class methods are listed, and whether they have an implementation.
    bool listsIsLottieConnected = true;
    bool implementsIsLottieConnected = true;
    bool listsGetLottieView = true;
};

/// One view of the module.
class AnimationViewStandIn : public platform::View, public platform::RuntimeObject {
public:
    AnimationViewStandIn(std::shared_ptr<const platform::RuntimeClass> cls, const AnimationModuleOptions& options);

    std::shared_ptr<const platform::RuntimeClass> runtimeClass() const override { return class_; }
    std::optional<platform::RuntimeValue> valueForKey(const std::string& key) const override;

    /// Every frame set through "setCurrentFrame:", in order.
    const std::vector<double>& frames() const { return frames_; }
    std::size_t playCount() const { return playCount_; }
    /// Every animation handed over, in order.
    const std::vector<Data>& animations() const { return animations_; }
    bool isAnimationLoaded() const { return loaded_; }
    /// Marks the animation loaded.
    void finishLoading() { loaded_ = true; }
    /// Calls the block of the last "setAnimationData:complete:" (loops, 0, 0); false when none
    /// waits.
    bool reportLoaded();

private:
    friend class AnimationModuleStandIn;
    std::shared_ptr<const platform::RuntimeClass> class_;
    AnimationModuleOptions options_;
    std::vector<double> frames_;
    std::size_t playCount_ = 0;
    std::vector<Data> animations_;
    bool loaded_ = false;
    platform::RuntimeBlock pendingReport_;
};

class AnimationModuleStandIn {
public:
    explicit AnimationModuleStandIn(AnimationModuleOptions options = {});
    /// Unregisters both classes: the module is gone again.
    ~AnimationModuleStandIn();
    AnimationModuleStandIn(const AnimationModuleStandIn&) = delete;
    AnimationModuleStandIn& operator=(const AnimationModuleStandIn&) = delete;

    /// The views "getLottieView" made, oldest first.
    std::vector<std::shared_ptr<AnimationViewStandIn>> views() const;
    std::shared_ptr<AnimationViewStandIn> lastView() const;
    /// Changes what "isLottieConnected" answers from now on.
    void setConnected(bool connected);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kestrevane::testing
