/*
 * Maps each device model to its display text and back through one constant table. rawValue() uses
 * the enum value as a row index, while fromRawModel() searches the texts and allModels() copies
 * the model column. The row order must therefore match the enum exactly.
 */
#include "KestrevaneSDK/util/Model.h"

namespace kestrevane {

namespace {

// One table row; the text is a string literal, so the pointer stays valid for the whole run.
struct ModelText {
    Model model;
    const char* text;
};

// In case order.
constexpr ModelText kModelTexts[] = {
    {Model::simulator, "simulator/sandbox"},
    {Model::iPod1, "iPod 1"},
    {Model::iPod2, "iPod 2"},
    {Model::iPod3, "iPod 3"},
    {Model::iPod4, "iPod 4"},
    {Model::iPod5, "iPod 5"},
    {Model::iPad2, "iPad 2"},
    {Model::iPad3, "iPad 3"},
    {Model::iPad4, "iPad 4"},
    {Model::iPhone4, "iPhone 4"},
    {Model::iPhone4S, "iPhone 4S"},
    {Model::iPhone5, "iPhone 5"},
    {Model::iPhone5S, "iPhone 5S"},
    {Model::iPhone5C, "iPhone 5C"},
    {Model::iPadMini1, "iPad Mini 1"},
    {Model::iPadMini2, "iPad Mini 2"},
    {Model::iPadMini3, "iPad Mini 3"},
    {Model::iPadAir1, "iPad Air 1"},
    {Model::iPadAir2, "iPad Air 2"},
    {Model::iPadPro9_7, "iPad Pro 9.7\""},
    {Model::iPadPro9_7_cell, "iPad Pro 9.7\" cellular"},
    {Model::iPadPro12_9, "iPad Pro 12.9\""},
    {Model::iPadPro12_9_cell, "iPad Pro 12.9\" cellular"},
    {Model::iPhone6, "iPhone 6"},
    {Model::iPhone6plus, "iPhone 6 Plus"},
    {Model::iPhone6S, "iPhone 6S"},
    {Model::iPhone6Splus, "iPhone 6S Plus"},
    {Model::iPhoneSE, "iPhone SE"},
    {Model::iPhone7, "iPhone 7"},
    {Model::iPhone7plus, "iPhone 7 Plus"},
    {Model::iPhone8, "iPhone 8"},
    {Model::iPhone8plus, "iPhone 8 Plus"},
    {Model::iPhoneX, "iPhone X"},
    {Model::iPhoneXs, "iPhone Xs"},
    {Model::iPhoneXsMax, "iPhone Xs Max"},
    {Model::iPhoneXr, "iPhone Xr"},
    {Model::iPhoneSE2, "iPhone SE2"},
    {Model::iPhone11, "iPhone 11"},
    {Model::iPhone11Pro, "iPhone 11 Pro"},
    {Model::iPhone11ProMax, "iPhone 11 Pro Max"},
    {Model::iPhone12mini, "iPhone 12 mini"},
    {Model::iPhone12, "iPhone 12"},
    {Model::iPhone12Pro, "iPhone 12 Pro"},
    {Model::iPhone12ProMax, "iPhone 12 Pro Max"},
    {Model::iPhone13Pro, "iPhone 13 Pro"},
    {Model::iPhone13ProMax, "iPhone 13 Pro Max"},
    {Model::iPhone13mini, "iPhone 13 mini"},
    {Model::iPhone13, "iPhone 13"},
    {Model::iPhoneSE3, "iPhone SE3 Gen"},
    {Model::iPhone14, "iPhone14"},
    {Model::iPhone14Plus, "iPhone14 Plus"},
    {Model::iPhone14Pro, "iPhone14 Pro"},
    {Model::iPhone14ProMax, "iPhone14 Pro Max"},
    {Model::unrecognized, "?unrecognized?"},
};
// Stops the build when a row is added or dropped without changing modelCaseCount. It checks the
// number of rows, not their order, so a swapped pair would pass and give both models the wrong
// text in rawValue().
static_assert(sizeof(kModelTexts) / sizeof(kModelTexts[0]) == modelCaseCount);

} // namespace

// The array is filled once, on the first call, and the returned reference stays valid afterwards;
// C++ makes this initialisation thread-safe.
const std::array<Model, modelCaseCount>& allModels() {
    static const std::array<Model, modelCaseCount> models = [] {
        std::array<Model, modelCaseCount> all{};
        for (std::size_t i = 0; i < modelCaseCount; ++i) all[i] = kModelTexts[i].model;
        return all;
    }();
    return models;
}

// Model::iPhone14 has the value 49, so it reads row 49, "iPhone14". A value outside the enum,
// negative ones included since the cast makes them huge, falls back to the last row, which must
// stay the unrecognized one.
std::string rawValue(Model model) {
    const auto index = static_cast<std::size_t>(model);
    return index < modelCaseCount ? kModelTexts[index].text : kModelTexts[modelCaseCount - 1].text;
}

// Compares whole strings, spaces included: "iPhone14" is found, but "iPhone 14" gives nullopt. The
// text "?unrecognized?" is a normal row and returns Model::unrecognized, not nullopt.
std::optional<Model> fromRawModel(const std::string& raw) {
    for (const auto& entry : kModelTexts) {
        if (raw == entry.text) return entry.model;
    }
    return std::nullopt;
}

} // namespace kestrevane
