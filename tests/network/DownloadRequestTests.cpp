// The request of downloads outside the request queue (cached files, slide resources, range
// reads, session assets): its headers, their order, and the device id rule.
#include <gtest/gtest.h>

#include "KestrevaneSDK/network/DownloadRequest.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

using DownloadRequestTest = NetworkTest;

TEST_F(DownloadRequestTest, CarriesTheDownloadHeadersInOrderAndTheDeviceIdOnlyWhenAllowed) {
    struct Case {
        bool deviceIDs;
        bool anonymous;
        bool sendsDeviceID;
    };
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    const auto url = *platform::URL::make("https://cdn.example/fonts/brand.woff2");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.deviceIDs) + " " + std::to_string(c.anonymous));
        entry().isDeviceIDEnabled = c.deviceIDs;
        entry().isAnonymous = c.anonymous;
        const auto request = DownloadRequest::make(url, 15);
        EXPECT_EQ(request.httpMethod, "GET");
        EXPECT_EQ(request.timeoutInterval, 15);
        std::vector<std::string> names;
        for (const auto& [name, value] : request.allHTTPHeaderFields) names.push_back(name);
        std::vector<std::string> expected{"User-Agent", "Accept-Language", "X-App-Package-Id", "X-Request-id"};
        if (c.sendsDeviceID) expected.push_back("X-Device-Id");
        EXPECT_EQ(names, expected);
        EXPECT_EQ(request.value("X-App-Package-Id"), kBundleID);
        EXPECT_TRUE(platform::UUID::fromString(request.value("X-Request-id").value_or("")));
        if (c.sendsDeviceID) {
            EXPECT_EQ(request.value("X-Device-Id"), kDeviceID);
        }
    }
    // Each request has an id of its own.
    EXPECT_NE(DownloadRequest::make(url, 15).value("X-Request-id"), DownloadRequest::make(url, 15).value("X-Request-id"));
}

} // namespace
} // namespace kestrevane::testing
