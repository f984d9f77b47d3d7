/*
 * Checks that the device and application values come from the machine until a host replaces them,
 * and that they stay readable while the process ends. setCurrent() puts a whole set of values in
 * force for the process, and passing nullopt brings the machine's back. That state and the
 * standard user defaults, where the vendor identifier is kept, are shared by the tests, so a test
 * that replaces values also restores them. The last test runs in a child process because it has to
 * exit.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"

using namespace kestrevane::platform;

TEST(DeviceInfo, RealValuesComeFromTheMachine) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    DeviceInfo info = DeviceInfo::systemDefaults();
    EXPECT_EQ(info.systemName, names.sysname);
    EXPECT_EQ(info.machine, names.machine);
    EXPECT_EQ(info.kernelRelease, names.release);
    EXPECT_FALSE(info.systemVersion.empty());
    EXPECT_EQ(info.idiom, UserInterfaceIdiom::unspecified);
    // The length of 4 keeps the NUL in the search set, which a plain C string would lose. uname()
    // fills fixed-size buffers, so padding or line ends could otherwise slip into these texts.
    for (const auto& text : {info.machine, info.kernelRelease, info.systemVersion})
        EXPECT_EQ(text.find_first_of(std::string("\n\r\t\0", 4)), std::string::npos);
}

TEST(DeviceInfo, VendorIdentifierIsAStableUpperCaseUUIDKeptInTheDefaults) {
    auto& defaults = UserDefaults::standard();
    // Removes an identifier left by an earlier run, so the next read has to create one.
    defaults.removeObject(kIdentifierForVendorDefaultsKey);
    auto first = DeviceInfo::current().identifierForVendor;
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(UUID::fromString(*first).has_value());
    // Parsing and writing the text again gives the same characters only if it was already in the
    // form that uuidString() produces.
    EXPECT_EQ(UUID::fromString(*first)->uuidString(), *first);

    EXPECT_EQ(DeviceInfo::currentIdentifierForVendor(), first);

    defaults.reload();  // a restart
    EXPECT_EQ(DeviceInfo::current().identifierForVendor, first);

    defaults.removeObject(kIdentifierForVendorDefaultsKey);  // a new installation
    EXPECT_NE(DeviceInfo::current().identifierForVendor, first);
}

// The description (what a user agent shows) is the values in force without the vendor
// identifier, whether they are the machine's or a host's.
TEST(DeviceInfo, TheDescriptionIsTheCurrentValuesWithoutTheVendorIdentifier) {
    DeviceInfo machine = DeviceInfo::systemDefaults();
    machine.identifierForVendor.reset();
    EXPECT_EQ(DeviceInfo::currentDescription(), machine);

    DeviceInfo phone{"iOS", "17.4", "iPhone15,2", "23.4.0", "iPhone", UserInterfaceIdiom::phone, "Phone",
                     std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")};
    DeviceInfo::setCurrent(phone);
    DeviceInfo described = phone;
    described.identifierForVendor.reset();
    EXPECT_EQ(DeviceInfo::currentDescription(), described);
    EXPECT_EQ(DeviceInfo::current(), phone);
    EXPECT_EQ(DeviceInfo::currentIdentifierForVendor(), phone.identifierForVendor);
    DeviceInfo::setCurrent(std::nullopt);
    // Going back to the machine's values must also replace the description read while the phone
    // was in force.
    EXPECT_EQ(DeviceInfo::currentDescription(), machine);
}

TEST(DeviceInfo, TestsAndHostsReplaceTheValues) {
    DeviceInfo pad{"iOS", "17.2", "iPad13,1", "23.2.0", "iPad", UserInterfaceIdiom::pad, "Pad", std::nullopt};
    DeviceInfo::setCurrent(pad);
    EXPECT_EQ(DeviceInfo::current(), pad);
    DeviceInfo::setCurrent(std::nullopt);
    EXPECT_EQ(DeviceInfo::current().model, "Linux");

    AppInfo app{"Host", std::string("com.example.host"), std::string("1.0 (7)"), std::string("77")};
    AppInfo::setCurrent(app);
    EXPECT_EQ(AppInfo::current(), app);
    // The identifier is preferred to the name "Host" as the folder name.
    EXPECT_EQ(app.folderName(), "com.example.host");
    AppInfo::resetToSystemDefaults();
    EXPECT_FALSE(AppInfo::current().name.empty());
    EXPECT_FALSE(AppInfo::current().build.has_value());

    struct Case {
        AppInfo info;
        std::string folder;
    };
    // Without an identifier the name is used, its space turned into "_". In "../.." the slash
    // becomes "_", which leaves one folder name that cannot climb out of its parent. An empty
    // identifier with the name ".." gives neither, but "application".
    for (const auto& c : {Case{{"My App", std::nullopt, {}, {}}, "My_App"},
                          Case{{"x", std::string("../.."), {}, {}}, ".._.."},
                          Case{{"..", std::string(""), {}, {}}, "application"}})
        EXPECT_EQ(c.info.folderName(), c.folder);
}

// The library's threads run on while the process ends, so nothing they read is destroyed at
// exit: a thread reading the device values while the main thread leaves the program finds
// them whole. (A destroyed value read here ends the child with a sanitizer's error.)
TEST(DeviceInfoDeathTest, AThreadReadingTheValuesWhileTheProcessEndsFindsThemWhole) {
    // This style starts the test program afresh for the child instead of merely forking, which
    // matters when threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DeviceInfo::setCurrent(std::nullopt); // the machine's own values
            static std::atomic<bool> reading{false};
            std::thread([] {
                // The loop has no end and the thread is detached, so it is still reading while
                // std::exit() below destroys the static objects.
                for (;;) {
                    const DeviceInfo info = DeviceInfo::currentDescription();
                    // _Exit stops at once without running destructors, and its code 3 differs from
                    // the expected 0, so a damaged value fails the test.
                    if (info.systemName.empty() || info.model != "Linux") std::_Exit(3);
                    // Set after a complete read, so the main thread does not begin to exit before
                    // the reader is at work.
                    reading = true;
                }
            }).detach();
            while (!reading) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
