// The User-Agent texts.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "testing/ProjectVersion.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

class UserAgentTest : public NetworkTest {};

std::string curlVersion() { return curl_version_info(CURLVERSION_NOW)->version; }

TEST_F(UserAgentTest, PartsFollowTheHostPlatformAndApplication) {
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
        EXPECT_EQ(NetworkService::userAgent().rfind(c.token, 0), 0u) << c.token;
    }
    entry().platform = ExternalPlatforms::base;

    entry().appBuild.setWrappedValue("1.0 (7)");
    entry().appVersion.setWrappedValue("3.0 beta");
    EXPECT_EQ(NetworkService::userAgent(),
              "KestrevaneSDK/" + projectBuildNumber() + " " + tail +
                  " Application/1.0%20(7) (com.example.storyhost 3.0%20beta)");
    EXPECT_EQ(NetworkService::userAgentUGC(),
              "KestrevaneUGC/1.0%20(7) " + tail + " Application/1.0%20(7) (com.example.storyhost 3.0%20beta)");
}

TEST_F(UserAgentTest, MissingValuesAndControlCharacters) {
    auto device = platform::DeviceInfo::current();
    device.machine = std::string("iPhone15,2\0\0\0", 13) + "\n";
    device.kernelRelease = "\t23.1.0\n";
    platform::DeviceInfo::setCurrent(device);
    platform::AppInfo app;
    app.name = "Bare";
    platform::AppInfo::setCurrent(app);

    const std::string agent = NetworkService::userAgent();
    EXPECT_EQ(agent, "KestrevaneSDK/" + projectBuildNumber() + " iPhone15,2 Linux/12 CFNetwork/" + curlVersion() +
                         " Darwin/23.1.0 Application/unknown (unknown unknown)");
    EXPECT_EQ(NetworkService::userAgentUGC().rfind("KestrevaneUGC/unknown ", 0), 0u);
}

} // namespace
} // namespace kestrevane::testing
