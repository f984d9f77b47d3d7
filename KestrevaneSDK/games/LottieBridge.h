#pragma once
// The bridge to the optional animation module, which a host may link or not. The library
// never links it: its two classes are looked up by name at run time ("KSVLottie.KSVLottie",
// the module, and "KSVLottie.KSVLottieView", its view), and everything it offers is called by
// selector or read by key.
//
// Failed lookups print one line to standard output (not through the logger): "No lottieClass"
// when a class is missing or is no object class, "No methodIMP" when a method has no
// implementation, "No classMethod - isLottieConnected" / "No classMethod - getLottieView"
// when the selector is not a class method of the class.
//
// Stateless; any thread (the placeholder uses it on the main thread).
#include <functional>
#include <memory>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class LottieBridge {
public:
    static constexpr const char* moduleClassName = "KSVLottie.KSVLottie";
    static constexpr const char* viewClassName = "KSVLottie.KSVLottieView";

    /// Whether the animation loops, then two values of the module's own.
    using AnimationCompletion = std::function<void(bool loops, double, double)>;

    /// What the view class's "isLottieConnected" answers; false when it cannot be asked.
    static bool isLottieConnected();
    /// The module's class exists, is an object class, and `isLottieConnected()` is true: the
    /// one test the placeholder, the game reader and the game manager use.
    static bool isModuleConnected();
    /// A new animation view from the module's "getLottieView", or null.
    static std::shared_ptr<platform::View> getLottieView();
    /// True when `view` is one of the module's views.
    static bool isLottieView(const std::shared_ptr<platform::View>& view);
    /// The view's "isAnimationLoaded" flag; false for any other view or value.
    static bool isAnimationLoaded(const std::shared_ptr<platform::View>& view);
    /// Hands `data` to the view's "setAnimationData:complete:"; `complete` runs when the module
    /// calls back (on the thread it chooses). Nothing happens, and `complete` is never called,
    /// for a view that is not the module's or has no such method.
    static void setAnimationData(const std::shared_ptr<platform::View>& view, const Data& data,
                                 AnimationCompletion complete);
    /// The view's "endFrame"; 100 for any other view or value.
    static double endFrame(const std::shared_ptr<platform::View>& view);
    /// The view's "setCurrentFrame:"; nothing for any other view.
    static void setCurrentFrame(const std::shared_ptr<platform::View>& view, double frame);
    /// The view's "play"; nothing for any other view.
    static void play(const std::shared_ptr<platform::View>& view);
};

} // namespace kestrevane
