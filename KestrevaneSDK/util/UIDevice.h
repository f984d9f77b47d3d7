#pragma once
// What kind of device the library runs on: an iPad test, the screen's shape, the safe-area
// insets readers and messages lay out against, the device model and two model-based
// capability tests. Main thread only (they read the screen, the device and the windows).
//
// The members that take a device do not depend on it: they read the current device,
// the main screen and the application's windows.
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/util/Model.h"

namespace kestrevane {

class UIDevice {
public:
    /// True only when the current device's idiom is pad and its model text is "iPad".
    static bool isIpad();
    /// 0 on an iPad, when `fullscreenPhone` is false, or without application windows;
    /// otherwise the top safe-area inset of the application's first window (not the key
    /// window).
    static double topSafeArea();
    /// 0 on an iPad or without application windows; otherwise the bottom safe-area inset of
    /// the application's first window.
    static double bottomSafeArea();

    /// The same test as `isIpad()`.
    static bool checkIsIpad() { return isIpad(); }
    /// The same test as `fullscreenPhone(Device::current())`.
    static bool computeFullscreenPhone();
};

/// True on a phone (not an iPad) whose native screen is not 16:9 to two decimals (height /
/// width more than 0.005 away from 16/9): a screen with a notch or home indicator. False on
/// 16:9 screens (1334 × 750, 2208 × 1242, 1136 × 640) and when the screen reports no size.
bool fullscreenPhone(const platform::Device& device);
/// The model of the machine identifier (`unrecognized` for an identifier the library does
/// not know).
Model type(const platform::Device& device);
/// True for `iPhone6S` and every later case (including `unrecognized`).
bool supportTaptic(const platform::Device& device);
/// True for the models "iPad 4", "iPad 3" and "iPad 2".
bool iPadLeesThen4(const platform::Device& device);
/// True when the main screen's native height is 1136 pixels (a 4-inch phone).
bool fifthscreenPhone(const platform::Device& device);

} // namespace kestrevane
