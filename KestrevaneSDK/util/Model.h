#pragma once
// The device models the library tells apart, read from the machine identifier (see
// `type(device)` in UIDevice.h). The order of the cases is part of the contract: capability
// tests compare ordinals (`static_cast<int>(model)`), so cases are never reordered.
// `rawValue` is the display text; `fromRawModel` is its exact (case-sensitive) inverse.
#include <array>
#include <optional>
#include <string>

namespace kestrevane {

enum class Model {
    simulator,         // 0
    iPod1,             // 1
    iPod2,             // 2
    iPod3,             // 3
    iPod4,             // 4
    iPod5,             // 5
    iPad2,             // 6
    iPad3,             // 7
    iPad4,             // 8
    iPhone4,           // 9
    iPhone4S,          // 10
    iPhone5,           // 11
    iPhone5S,          // 12
    iPhone5C,          // 13
    iPadMini1,         // 14
    iPadMini2,         // 15
    iPadMini3,         // 16
    iPadAir1,          // 17
    iPadAir2,          // 18
    iPadPro9_7,        // 19
    iPadPro9_7_cell,   // 20
    iPadPro12_9,       // 21
    iPadPro12_9_cell,  // 22
    iPhone6,           // 23
    iPhone6plus,       // 24
    iPhone6S,          // 25
    iPhone6Splus,      // 26
    iPhoneSE,          // 27
    iPhone7,           // 28
    iPhone7plus,       // 29
    iPhone8,           // 30
    iPhone8plus,       // 31
    iPhoneX,           // 32
    iPhoneXs,          // 33
    iPhoneXsMax,       // 34
    iPhoneXr,          // 35
    iPhoneSE2,         // 36
    iPhone11,          // 37
    iPhone11Pro,       // 38
    iPhone11ProMax,    // 39
    iPhone12mini,      // 40
    iPhone12,          // 41
    iPhone12Pro,       // 42
    iPhone12ProMax,    // 43
    iPhone13Pro,       // 44
    iPhone13ProMax,    // 45
    iPhone13mini,      // 46
    iPhone13,          // 47
    iPhoneSE3,         // 48
    iPhone14,          // 49
    iPhone14Plus,      // 50
    iPhone14Pro,       // 51
    iPhone14ProMax,    // 52
    unrecognized,      // 53
};

/// Every case, in order.
inline constexpr std::size_t modelCaseCount = 54;
const std::array<Model, modelCaseCount>& allModels();

std::string rawValue(Model model);
std::optional<Model> fromRawModel(const std::string& raw);

} // namespace kestrevane
