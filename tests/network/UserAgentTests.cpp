// The User-Agent texts.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "testing/ProjectVersion.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

class UserAgentTest : public NetworkTest {};

// Asks the loaded libcurl rather than the version macro of its headers, so the expected text stays
// right when the two differ.
std::string curlVersion() { return curl_version_info(CURLVERSION_NOW)->version; }

TEST_F(UserAgentTest, PartsFollowTheHostPlatformAndApplication) {
    // The part that does not depend on the host platform or the application, built once for the
    // exact comparisons below.
    const std::string tail = "x86_64 Linux/12 CFNetwork/" + curlVersion() + " Darwin/6.1.0-18-amd64";
    EXPECT_EQ(NetworkService::userAgent(),
              "KestrevaneSDK/" + projectBuildNumber() + " " + tail + " Application/241 (com.example.storyhost 2.4.1)");

    struct Case {
        ExternalPlatforms platform;
        std::string token;
    };
    const std::string build = projectBuildNumber();
    for (const auto& c : std::vector<Case>{{ExternalPlatforms::flutter, "KestrevaneFlutterSDK/" + build + " "},
                                           {ExternalPlatforms::reactNative, "KestrevaneReactNativeSDK/" + build + " "},
                                           {ExternalPlatforms::kmp, "KestrevaneKMPSDK/" + build + " "}}) {
        entry().platform = c.platform;
        // rfind with position 0 can match at the start alone, which makes this a prefix test: the
        // platform changes the leading product name, while the build number after it stays the
        // library's.
        EXPECT_EQ(NetworkService::userAgent().rfind(c.token, 0), 0u) << c.token;
    }
    // The exact comparisons below expect the base product name again.
    entry().platform = ExternalPlatforms::base;

    // Values set by the host win over the application's own 241 and 2.4.1. Spaces are
    // percent-encoded and parentheses are kept, so "1.0 (7)" becomes "1.0%20(7)".
    entry().appBuild.setWrappedValue("1.0 (7)");
    entry().appVersion.setWrappedValue("3.0 beta");
    EXPECT_EQ(NetworkService::userAgent(),
              "KestrevaneSDK/" + projectBuildNumber() + " " + tail +
                  " Application/1.0%20(7) (com.example.storyhost 3.0%20beta)");
    // The user-content agent carries the application's build in its first token, where the other
    // agent has the library's build.
    EXPECT_EQ(NetworkService::userAgentUGC(),
              "KestrevaneUGC/1.0%20(7) " + tail + " Application/1.0%20(7) (com.example.storyhost 3.0%20beta)");
}

TEST_F(UserAgentTest, MissingValuesAndControlCharacters) {
    auto device = platform::DeviceInfo::current();
    // The explicit length of 13 takes in the ten visible characters and three NULs; a plain C
    // string would end at the first NUL. The NULs and the newline must all be gone from the agent,
    // leaving "iPhone15,2".
    device.machine = std::string("iPhone15,2\0\0\0", 13) + "\n";
    device.kernelRelease = "\t23.1.0\n";
    platform::DeviceInfo::setCurrent(device);
    // Identifier, version and build stay unset, and each of the three shows as "unknown". The name
    // "Bare" does not stand in for them.
    platform::AppInfo app;
    app.name = "Bare";
    platform::AppInfo::setCurrent(app);

    const std::string agent = NetworkService::userAgent();
    EXPECT_EQ(agent, "KestrevaneSDK/" + projectBuildNumber() + " iPhone15,2 Linux/12 CFNetwork/" + curlVersion() +
                         " Darwin/23.1.0 Application/unknown (unknown unknown)");
    EXPECT_EQ(NetworkService::userAgentUGC().rfind("KestrevaneUGC/unknown ", 0), 0u);
}

// The texts are kept between requests: each source that can change while the process runs
// must show in the next request's texts.
TEST_F(UserAgentTest, KeptTextsFollowEveryChangeOfTheirSources) {
    const std::string build = projectBuildNumber();
    const std::string curl = curlVersion();
    // One step of a sequence: the change is applied on top of those before it, and the agent is
    // the full text expected after all of them. Reordering or removing a case therefore alters
    // what the later ones must expect.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string agent;
        std::optional<std::string> packageID;
    };
    // Both copies are captured by reference and edited in place, so a later setCurrent() repeats
    // the earlier edits. That is why "aarch64" and build 300 are still expected in the last case.
    auto device = platform::DeviceInfo::current();
    auto app = platform::AppInfo::current();
    const std::vector<Case> cases = {
        {"as set up", [] {},
         "KestrevaneSDK/" + build + " x86_64 Linux/12 CFNetwork/" + curl +
             " Darwin/6.1.0-18-amd64 Application/241 (com.example.storyhost 2.4.1)",
         "com.example.storyhost"},
        {"device machine and kernel",
         [&] {
             device.machine = "aarch64";
             device.kernelRelease = "6.6.1";
             platform::DeviceInfo::setCurrent(device);
         },
         "KestrevaneSDK/" + build + " aarch64 Linux/12 CFNetwork/" + curl +
             " Darwin/6.6.1 Application/241 (com.example.storyhost 2.4.1)",
         "com.example.storyhost"},
        {"application identifier and build",
         [&] {
             app.bundleIdentifier = "org.example.other";
             app.build = "300";
             platform::AppInfo::setCurrent(app);
         },
         "KestrevaneSDK/" + build + " aarch64 Linux/12 CFNetwork/" + curl +
             " Darwin/6.6.1 Application/300 (org.example.other 2.4.1)",
         "org.example.other"},
        {"host's version", [&] { entry().appVersion.setWrappedValue("5.0"); },
         "KestrevaneSDK/" + build + " aarch64 Linux/12 CFNetwork/" + curl +
             " Darwin/6.6.1 Application/300 (org.example.other 5.0)",
         "org.example.other"},
        {"platform", [&] { entry().platform = ExternalPlatforms::flutter; },
         "KestrevaneFlutterSDK/" + build + " aarch64 Linux/12 CFNetwork/" + curl +
             " Darwin/6.6.1 Application/300 (org.example.other 5.0)",
         "org.example.other"},
        {"application without identifier",
         [&] {
             // The two readers differ here: the agent text falls back to "unknown", while
             // appPackageID() gives no value. The host's version 5.0 also outlives this
             // replacement of the application values.
             app.bundleIdentifier.reset();
             platform::AppInfo::setCurrent(app);
         },
         "KestrevaneFlutterSDK/" + build + " aarch64 Linux/12 CFNetwork/" + curl +
             " Darwin/6.6.1 Application/300 (unknown 5.0)",
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The change runs before the first reading, with no call to discard the kept texts in
        // between; a text kept too long would fail on the first reading.
        c.change();
        // Twice: the second reading is the kept one.
        for (int reading = 0; reading < 2; ++reading) {
            EXPECT_EQ(NetworkService::userAgent(), c.agent) << c.name;
            EXPECT_EQ(NetworkService::appPackageID(), c.packageID) << c.name;
        }
    }
    // The last cases ran as Flutter, so the base platform is put back once the sequence is over.
    entry().platform = ExternalPlatforms::base;
}

} // namespace
} // namespace kestrevane::testing
