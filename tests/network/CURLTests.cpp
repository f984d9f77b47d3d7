// Requests rendered as curl command lines for the log.
#include <gtest/gtest.h>

#include "KestrevaneSDK/network/URLRequest.h"

namespace kestrevane {
namespace {

platform::URLRequest makeRequest(const std::string& url, const std::string& method) {
    platform::URLRequest request(*platform::URL::make(url));
    request.httpMethod = method;
    return request;
}

TEST(CURLText, PostWithSecretsIsRedacted) {
    auto request = makeRequest("https://127.0.0.1:8443/v2/session/open?expand=cache&format=json", "POST");
    request.setValue("Bearer service-key-SECRET", "Authorization");
    request.setValue("application/json", "Content-Type");
    request.setValue("SESSION-SECRET", "Auth-Session-Id");
    request.setValue("DEVICE-SECRET", "X-Device-Id");
    request.setValue("o'brien", "X-User-id");
    request.httpBody = dataFromString(
        R"({"platform":"ios","user_sign":"SIGN-SECRET","user_id":"o'brien","device_id":"DEVICE-SECRET"})");

    const std::string expected =
        "curl -v \\\n"
        " -X POST \\\n"
        " -H 'Auth-Session-Id: <redacted>' \\\n"
        " -H 'Authorization: Bearer <redacted>' \\\n"
        " -H 'Content-Type: application/json' \\\n"
        " -H 'X-Device-Id: <redacted>' \\\n"
        " -H 'X-User-id: o'brien' \\\n"
        " --data "
        R"('{"platform":"ios","user_sign":"<redacted>","user_id":"o'\''brien","device_id":"<redacted>"}')"
        " \\\n"
        " 'https://127.0.0.1:8443/v2/session/open?expand=cache&format=json'";
    const std::string text = cURL(request);
    EXPECT_EQ(text, expected);
    for (const char* secret : {"service-key-SECRET", "SESSION-SECRET", "DEVICE-SECRET", "SIGN-SECRET"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST(CURLText, GetWithoutBodyAndEdgeCases) {
    auto request = makeRequest("https://h/v2/feed/main?format=json", "GET");
    request.setValue("x", "b-header");
    request.setValue("y", "A-Header");
    EXPECT_EQ(cURL(request),
              "curl -v \\\n -X GET \\\n -H 'A-Header: y' \\\n -H 'b-header: x' \\\n 'https://h/v2/feed/main?format=json'");

    request.httpBody = Data{};
    EXPECT_EQ(cURL(request).find("--data"), std::string::npos);
    request.httpBody = dataFromString("plain 'text'");
    EXPECT_NE(cURL(request).find(R"(--data 'plain '\''text'\''')"), std::string::npos);

    request.httpMethod.clear();
    EXPECT_EQ(cURL(request), "");
    EXPECT_EQ(URLRequest::escapeAllSingleQuotes("no quotes"), "no quotes");
    EXPECT_EQ(URLRequest::escapeAllSingleQuotes("'"), "'\\''");
}

} // namespace
} // namespace kestrevane
