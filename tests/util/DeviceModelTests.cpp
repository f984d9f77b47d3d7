/*
 * Sets a simulated device, screen and windows, then checks what the library derives from them. The
 * first half turns machine identifiers into models and tests the capabilities and display texts
 * tied to the model order. The second half derives iPad detection, full-screen shape and safe
 * areas from idiom, model text, pixel size and window insets. Device and screen are shared
 * objects, so each step sets the values it relies on before asking, and later steps in a test
 * build on what earlier ones left.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/util/Model.h"
#include "KestrevaneSDK/util/UIDevice.h"
#include "tests/util/UiKitTestSupport.h"

using namespace kestrevane;
using platform::Device;
using platform::Screen;
using platform::UserInterfaceIdiom;

namespace {

class DeviceModelTest : public uikittest::UiKitTest {};

// Every machine identifier the library knows, with its model.
const std::vector<std::pair<std::string, Model>> kIdentifiers = {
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

TEST_F(DeviceModelTest, EveryKnownIdentifierGivesItsModel) {
    // Stops a row from being dropped or added unnoticed; a change to the table must change this
    // count too. Several identifiers may share one model, so the number of models differs.
    ASSERT_EQ(kIdentifiers.size(), 80u);
    for (const auto& [identifier, model] : kIdentifiers) {
        setMachine(identifier);
        EXPECT_EQ(type(Device::current()), model) << identifier;
    }
}

TEST_F(DeviceModelTest, UnknownIdentifiersAreUnrecognizedAndSupportTaptic) {
    // Lookup is exact: "iphone8,1" differs in case and "iPhone8,1 " in a trailing space, and
    // neither matches the known "iPhone8,1". An unknown identifier still counts as supporting
    // taptic, which fits its place as the last case, after the first model that has it.
    for (const char* identifier : {"arm64", "aarch64", "iPhone16,1", "iphone8,1", "iPhone8,1 ", ""}) {
        setMachine(identifier);
        EXPECT_EQ(type(Device::current()), Model::unrecognized) << identifier;
        EXPECT_TRUE(supportTaptic(Device::current())) << identifier;
    }
}

TEST_F(DeviceModelTest, CapabilitiesFollowTheModelOrder) {
    struct Case {
        const char* identifier;
        bool taptic;
        bool olderIpad;
    };
    // The samples sit on both sides of each boundary: iPhone7,1 is iPhone6plus without taptic and
    // iPhone8,1 is iPhone6S with it. Identifier numbers are not model numbers: "iPad3,4" is iPad4
    // and still counts as older, while "iPad4,1" is iPadAir1 and does not.
    for (const Case& c : {Case{"x86_64", false, false}, Case{"iPod5,1", false, false}, Case{"iPad2,1", false, true},
                          Case{"iPad3,1", false, true}, Case{"iPad3,4", false, true}, Case{"iPad4,1", false, false},
                          Case{"iPad6,8", false, false}, Case{"iPhone7,1", false, false}, Case{"iPhone8,1", true, false},
                          Case{"iPhone15,3", true, false}}) {
        setMachine(c.identifier);
        EXPECT_EQ(supportTaptic(Device::current()), c.taptic) << c.identifier;
        EXPECT_EQ(iPadLeesThen4(Device::current()), c.olderIpad) << c.identifier;
    }
}

TEST(ModelTest, CasesKeepTheirOrderAndDisplayTexts) {
    ASSERT_EQ(allModels().size(), 54u);
    // Requires the cases to be numbered from 0 without gaps, in list order. The round trip through
    // the text also means that no two models may share a display text, since one of them would
    // come back as the other.
    for (std::size_t i = 0; i < allModels().size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(allModels()[i]), i);
        EXPECT_EQ(fromRawModel(rawValue(allModels()[i])), allModels()[i]) << rawValue(allModels()[i]);
    }
    // These two neighbours mark where taptic support begins, so a case inserted before them would
    // shift the numbers and show up here.
    EXPECT_EQ(static_cast<int>(Model::iPhone6plus), 24);
    EXPECT_EQ(static_cast<int>(Model::iPhone6S), 25);
    EXPECT_EQ(static_cast<int>(Model::unrecognized), 53);
    EXPECT_EQ(rawValue(Model::simulator), "simulator/sandbox");
    EXPECT_EQ(rawValue(Model::iPadPro9_7), "iPad Pro 9.7\"");
    EXPECT_EQ(rawValue(Model::iPadPro12_9_cell), "iPad Pro 12.9\" cellular");
    EXPECT_EQ(rawValue(Model::iPhoneSE3), "iPhone SE3 Gen");
    EXPECT_EQ(rawValue(Model::iPhone14ProMax), "iPhone14 Pro Max");
    EXPECT_EQ(rawValue(Model::unrecognized), "?unrecognized?");

    EXPECT_EQ(fromRawModel("iPhone 6S"), Model::iPhone6S);
    // Display texts are case-sensitive, and an unknown one gives no value at all, unlike an
    // unknown machine identifier, which gives Model::unrecognized.
    EXPECT_EQ(fromRawModel("iPhone 6s"), std::nullopt);
    EXPECT_EQ(fromRawModel("iPhone14 Plus"), Model::iPhone14Plus);
    EXPECT_EQ(fromRawModel(""), std::nullopt);
}

// ---- screen shape and safe areas --------------------------------------------------------------

class ScreenMetricsTest : public uikittest::UiKitTest {
protected:
    // Sets idiom and model text together, because the iPad check looks at both and a value left
    // from an earlier step could mislead it. The size is in points: 375 x 667 at scale 2 means 750
    // x 1334 pixels.
    static void phone(platform::Size points, double scale) {
        Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::phone);
        Device::current().setModel("iPhone");
        Screen::main().configure(points, scale);
    }
    // Takes its frame from the main screen, so the screen should be configured first. The vector
    // keeps an owner for the window even when the caller ignores the return value.
    std::shared_ptr<platform::Window> windowWithInsets(platform::EdgeInsets insets) {
        auto window = platform::Window::create(Screen::main().bounds());
        window->setSafeAreaInsets(insets);
        windows_.push_back(window);
        return window;
    }
    std::vector<std::shared_ptr<platform::Window>> windows_;
};

TEST_F(ScreenMetricsTest, IpadTestNeedsPadIdiomAndModelText) {
    struct Case {
        UserInterfaceIdiom idiom;
        const char* model;
        bool ipad;
    };
    // The second and third rows each satisfy one condition only, so a check that dropped either of
    // them would fail here.
    for (const Case& c : {Case{UserInterfaceIdiom::pad, "iPad", true}, Case{UserInterfaceIdiom::pad, "iPhone", false},
                          Case{UserInterfaceIdiom::phone, "iPad", false},
                          Case{UserInterfaceIdiom::unspecified, "Linux", false}}) {
        Device::current().setUserInterfaceIdiom(c.idiom);
        Device::current().setModel(c.model);
        EXPECT_EQ(UIDevice::isIpad(), c.ipad) << c.model;
        EXPECT_EQ(UIDevice::checkIsIpad(), c.ipad) << c.model;
    }
}

TEST_F(ScreenMetricsTest, FullscreenPhoneComparesTheRatioWithSixteenToNine) {
    struct Case {
        platform::Size points;
        double scale;
        bool fullscreen;
    };
    // The ratio is height over width in pixels. The last row shows that the question is whether
    // the screen is 16:9, not whether it is taller: 2048 / 1536 is about 1.33 and still counts as
    // full screen.
    for (const Case& c : {Case{{375, 667}, 2, false},   // 1334 / 750 prints as 1.78
                          Case{{414, 736}, 3, false},   // 2208 / 1242
                          Case{{320, 568}, 2, false},   // 1136 / 640 = 1.775: 16:9 too
                          Case{{375, 812}, 3, true},    // 2436 / 1125 = 2.17
                          Case{{390, 844}, 3, true},
                          Case{{768, 1024}, 2, true}}) {  // a 4:3 phone-idiom screen
        phone(c.points, c.scale);
        EXPECT_EQ(fullscreenPhone(Device::current()), c.fullscreen) << c.points.width << "x" << c.points.height;
        // Asks the static version as well, so that both ways of reaching the answer stay in
        // agreement.
        EXPECT_EQ(UIDevice::computeFullscreenPhone(), c.fullscreen);
    }
    // Never on an iPad, and never for a screen without a size (no division by zero).
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::pad);
    Device::current().setModel("iPad");
    // This screen's ratio is about 1.33, which would count as full screen on a phone, so the false
    // below comes from the iPad check alone.
    Screen::main().configure({1024, 1366}, 2);
    EXPECT_FALSE(fullscreenPhone(Device::current()));
    // Returns to a phone that the table above found to be full screen; otherwise the iPad settings
    // would already explain a false result. Only the zero width set next can then change the
    // answer.
    phone({375, 812}, 3);
    Screen::main().setNativeBounds(platform::Rect(0, 0, 0, 2436));
    EXPECT_FALSE(fullscreenPhone(Device::current()));
    Screen::main().setNativeBounds(platform::Rect(0, 0, 0, 0));
    EXPECT_FALSE(fullscreenPhone(Device::current()));
}

TEST_F(ScreenMetricsTest, SafeAreaInsetsOfTheFirstWindow) {
    phone({375, 812}, 3);
    // With no window to ask, the inset is 0 even on a full-screen phone.
    EXPECT_EQ(UIDevice::topSafeArea(), 0);  // no window
    EXPECT_EQ(UIDevice::bottomSafeArea(), 0);
    // Insets are given as top, left, bottom, right, so this window reports 44 and 34. The second
    // window's 20 and 10 differ, which shows which of the two was read.
    windowWithInsets({44, 0, 34, 0});
    auto key = windowWithInsets({20, 0, 10, 0});
    key->makeKeyAndVisible();  // the first window counts, not the key window
    EXPECT_EQ(UIDevice::topSafeArea(), 44);
    EXPECT_EQ(UIDevice::bottomSafeArea(), 34);

    // The two windows from above stay in place, and only the screen shape changes. The top inset
    // depends on the full-screen test, while the bottom one is still taken from the first window.
    phone({375, 667}, 2);  // 16:9: no top inset whatever the window says
    EXPECT_EQ(UIDevice::topSafeArea(), 0);
    EXPECT_EQ(UIDevice::bottomSafeArea(), 34);

    // On an iPad both insets are 0, although the first window still carries 44 and 34.
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::pad);
    Device::current().setModel("iPad");
    EXPECT_EQ(UIDevice::topSafeArea(), 0);
    EXPECT_EQ(UIDevice::bottomSafeArea(), 0);
}

TEST_F(ScreenMetricsTest, FourInchPhoneHas1136PixelHighScreen) {
    // Height is compared in pixels: 568 points at scale 2 make 1136, while 667 at the same scale
    // make 1334 and fail the test.
    phone({320, 568}, 2);
    EXPECT_TRUE(fifthscreenPhone(Device::current()));
    phone({375, 667}, 2);
    EXPECT_FALSE(fifthscreenPhone(Device::current()));
}

} // namespace
