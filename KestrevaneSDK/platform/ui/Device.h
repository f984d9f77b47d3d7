#pragma once
// The current device as the UI sees it: idiom, model text, names and system version (all
// read from and written to DeviceInfo, the platform's one record of them) and the
// orientation (portrait until the host says otherwise). An unspecified idiom (a desktop
// machine) lays out as a phone.
#include <string>

#include "KestrevaneSDK/platform/device/DeviceInfo.h"

namespace kestrevane::platform {

enum class DeviceOrientation { unknown, portrait, portraitUpsideDown, landscapeLeft, landscapeRight, faceUp, faceDown };

/// Orientations a controller supports (bits).
enum class InterfaceOrientationMask : unsigned {
    portrait = 1u << 1,
    portraitUpsideDown = 1u << 2,
    landscapeRight = 1u << 3,
    landscapeLeft = 1u << 4,
    landscape = (1u << 3) | (1u << 4),
    all = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
    allButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

class Device {
public:
    static Device& current();

    UserInterfaceIdiom userInterfaceIdiom() const { return DeviceInfo::current().idiom; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
    bool isPad() const { return userInterfaceIdiom() == UserInterfaceIdiom::pad; }
    std::string model() const { return DeviceInfo::current().model; }
    void setModel(std::string model);
    std::string name() const { return DeviceInfo::current().name; }
    std::string systemName() const { return DeviceInfo::current().systemName; }
    std::string systemVersion() const { return DeviceInfo::current().systemVersion; }
    DeviceOrientation orientation() const { return orientation_; }
    void setOrientation(DeviceOrientation o) { orientation_ = o; }

private:
    Device() = default;
    DeviceOrientation orientation_ = DeviceOrientation::portrait;
};

} // namespace kestrevane::platform
