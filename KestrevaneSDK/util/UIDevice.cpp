/*
 * Answers device questions from live platform state: the device's idiom and model text, the main
 * screen's native pixel size, the first window's insets, and the machine identifier looked up in a
 * fixed table. The inset readers filter by device kind before they touch a window. The Taptic and
 * older-iPad tests both start from the table lookup, so a change to a row, to the order of the
 * Model cases or to their raw texts can change their answers. Nothing is cached here.
 */
#include "KestrevaneSDK/util/UIDevice.h"

#include <cmath>
#include <string>
#include <string_view>

#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane {

namespace {

// Each identifier views a string literal, which lives as long as the program, so the table can be
// constexpr and own no memory.
struct MachineModel {
    std::string_view identifier;
    Model model;
};

// The machine identifiers the library knows (the uname "machine" field).
constexpr MachineModel kMachineModels[] = {
    {"i386", Model::simulator},
    {"x86_64", Model::simulator},
    {"iPod1,1", Model::iPod1},
    {"iPod2,1", Model::iPod2},
    {"iPod3,1", Model::iPod3},
    {"iPod4,1", Model::iPod4},
    {"iPod5,1", Model::iPod5},
    {"iPad2,1", Model::iPad2},
    {"iPad2,2", Model::iPad2},
    {"iPad2,3", Model::iPad2},
    {"iPad2,4", Model::iPad2},
    {"iPad2,5", Model::iPadMini1},
    {"iPad2,6", Model::iPadMini1},
    {"iPad2,7", Model::iPadMini1},
    {"iPhone3,1", Model::iPhone4},
    {"iPhone3,2", Model::iPhone4},
    {"iPhone3,3", Model::iPhone4},
    {"iPhone4,1", Model::iPhone4S},
    {"iPhone5,1", Model::iPhone5},
    {"iPhone5,2", Model::iPhone5},
    {"iPhone5,3", Model::iPhone5C},
    {"iPhone5,4", Model::iPhone5C},
    {"iPad3,1", Model::iPad3},
    {"iPad3,2", Model::iPad3},
    {"iPad3,3", Model::iPad3},
    {"iPad3,4", Model::iPad4},
    {"iPad3,5", Model::iPad4},
    {"iPad3,6", Model::iPad4},
    {"iPhone6,1", Model::iPhone5S},
    {"iPhone6,2", Model::iPhone5S},
    {"iPad4,1", Model::iPadAir1},
    {"iPad4,2", Model::iPadAir2},
    {"iPad4,4", Model::iPadMini2},
    {"iPad4,5", Model::iPadMini2},
    {"iPad4,6", Model::iPadMini2},
    {"iPad4,7", Model::iPadMini3},
    {"iPad4,8", Model::iPadMini3},
    {"iPad4,9", Model::iPadMini3},
    {"iPad6,3", Model::iPadPro9_7},
    {"iPad6,11", Model::iPadPro9_7},
    {"iPad6,4", Model::iPadPro9_7_cell},
    {"iPad6,12", Model::iPadPro9_7_cell},
    {"iPad6,7", Model::iPadPro12_9},
    {"iPad6,8", Model::iPadPro12_9_cell},
    {"iPhone7,1", Model::iPhone6plus},
    {"iPhone7,2", Model::iPhone6},
    {"iPhone8,1", Model::iPhone6S},
    {"iPhone8,2", Model::iPhone6Splus},
    {"iPhone8,4", Model::iPhoneSE},
    {"iPhone9,1", Model::iPhone7},
    {"iPhone9,2", Model::iPhone7plus},
    {"iPhone9,3", Model::iPhone7},
    {"iPhone9,4", Model::iPhone7plus},
    {"iPhone10,1", Model::iPhone8},
    {"iPhone10,2", Model::iPhone8plus},
    {"iPhone10,4", Model::iPhone8},
    {"iPhone10,5", Model::iPhone8plus},
    {"iPhone10,3", Model::iPhoneX},
    {"iPhone10,6", Model::iPhoneX},
    {"iPhone11,2", Model::iPhoneXs},
    {"iPhone11,4", Model::iPhoneXsMax},
    {"iPhone11,6", Model::iPhoneXsMax},
    {"iPhone11,8", Model::iPhoneXr},
    {"iPhone12,1", Model::iPhone11},
    {"iPhone12,3", Model::iPhone11Pro},
    {"iPhone12,5", Model::iPhone11ProMax},
    {"iPhone12,8", Model::iPhoneSE2},
    {"iPhone13,1", Model::iPhone12mini},
    {"iPhone13,2", Model::iPhone12},
    {"iPhone13,3", Model::iPhone12Pro},
    {"iPhone13,4", Model::iPhone12ProMax},
    {"iPhone14,2", Model::iPhone13Pro},
    {"iPhone14,3", Model::iPhone13ProMax},
    {"iPhone14,4", Model::iPhone13mini},
    {"iPhone14,5", Model::iPhone13},
    {"iPhone14,6", Model::iPhoneSE3},
    {"iPhone14,7", Model::iPhone14},
    {"iPhone14,8", Model::iPhone14},
    {"iPhone15,2", Model::iPhone14Pro},
    {"iPhone15,3", Model::iPhone14ProMax},
};
// Stops the build when a row is added or removed without this count, so the two have to be edited
// together.
static_assert(sizeof(kMachineModels) / sizeof(kMachineModels[0]) == 80);

} // namespace

// Both conditions must hold: a pad idiom with any other model text counts as no iPad, and such a
// device then goes on to the shape and window checks of the callers.
bool UIDevice::isIpad() {
    const auto& device = platform::Device::current();
    return device.userInterfaceIdiom() == platform::UserInterfaceIdiom::pad && device.model() == "iPad";
}

double UIDevice::topSafeArea() {
    if (isIpad() || !fullscreenPhone(platform::Device::current())) return 0;
    const auto windows = platform::Application::shared().windows();
    if (windows.empty() || !windows.front()) return 0;
    return windows.front()->safeAreaInsets().top;
}

double UIDevice::bottomSafeArea() {
    // No shape test stands here, unlike for the top inset, so a 16:9 phone gets whatever its first
    // window reports.
    if (isIpad()) return 0;
    const auto windows = platform::Application::shared().windows();
    if (windows.empty() || !windows.front()) return 0;
    return windows.front()->safeAreaInsets().bottom;
}

bool UIDevice::computeFullscreenPhone() { return fullscreenPhone(platform::Device::current()); }

bool fullscreenPhone(const platform::Device&) {
    const platform::Rect native = platform::Screen::main().nativeBounds();
    const double width = native.size.width;
    const double height = native.size.height;
    // A screen without a size has no shape to tell.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return false;
    // 16:9 screens to two decimals: 1334 / 750 and 2208 / 1242 print as 1.78, and 1136 / 640
    // (1.775, printed 1.77 by rounding) is the same shape, so the ratio is compared with a
    // tolerance of half a hundredth instead of as printed text.
    const float ratio = static_cast<float>(height / width);
    // 1136 / 640 = 1.775 is about 0.003 from 1.7778 and counts as 16:9, while 2436 / 1125 = 2.165
    // is about 0.39 away and does not.
    const bool sixteenByNine = std::abs(static_cast<double>(ratio) - 16.0 / 9.0) < 0.005;
    return !sixteenByNine && !UIDevice::isIpad();
}

Model type(const platform::Device&) {
    const std::string machine = platform::DeviceInfo::current().machine;
    // The comparison is exact and the first matching row wins; several rows may share a model, so
    // "iPhone9,3" gives iPhone7 just as "iPhone9,1" does.
    for (const auto& entry : kMachineModels) {
        if (entry.identifier == machine) return entry.model;
    }
    return Model::unrecognized;
}

bool supportTaptic(const platform::Device& device) {
    // Compares positions in the enumeration, so moving a Model case across iPhone6plus changes the
    // answer without any error here; iPhone6plus itself gives false.
    return static_cast<int>(type(device)) > static_cast<int>(Model::iPhone6plus);
}

bool iPadLeesThen4(const platform::Device& device) {
    // The test is on the raw text, so it holds only while rawValue keeps spelling these models
    // exactly this way.
    const std::string text = rawValue(type(device));
    return text == "iPad 4" || text == "iPad 3" || text == "iPad 2";
}

bool fifthscreenPhone(const platform::Device&) {
    // A whole pixel count is exact in a double, so plain equality is enough; the width is not
    // looked at.
    return platform::Screen::main().nativeBounds().size.height == 1136.0;
}

} // namespace kestrevane
