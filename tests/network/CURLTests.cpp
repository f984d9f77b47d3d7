// Requests rendered as curl command lines for the log, and those lines replayed with the curl
// command line against the local backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "KestrevaneSDK/network/URLRequest.h"
#include "testing/LocalBackend.h"

namespace kestrevane {
namespace {

// `url` must be an address that parses, because the result is dereferenced without a check.
platform::URLRequest makeRequest(const std::string& url, const std::string& method) {
    platform::URLRequest request(*platform::URL::make(url));
    request.httpMethod = method;
    return request;
}

// Headers are printed by name, not in the order they were set: Authorization is set first but
// comes after Auth-Session-Id, as '-' sorts before 'o'. The scheme word "Bearer" and the user id
// stay readable, while the token, session id, device id and signature are replaced, in the headers
// and in the JSON body alike.
TEST(CURLText, PostWithSecretsIsRedacted) {
    auto request = makeRequest("https://127.0.0.1:8443/v2/session/open?expand=cache&format=json", "POST");
    request.setValue("Bearer service-key-SECRET", "Authorization");
    request.setValue("application/json", "Content-Type");
    request.setValue("SESSION-SECRET", "Auth-Session-Id");
    request.setValue("DEVICE-SECRET", "X-Device-Id");
    request.setValue("o'brien", "X-User-id");
    request.httpBody = dataFromString(
        R"({"platform":"ios","user_sign":"SIGN-SECRET","user_id":"o'brien","device_id":"DEVICE-SECRET"})");

    // Each "\\\n" is a backslash and a line break, which the shell reads as one continued line. A
    // single quote inside a value becomes '\'' : close the quoted text, add an escaped quote, open
    // it again.
    const std::string expected =
        "curl -v \\\n"
        " -X 'POST' \\\n"
        " -H 'Auth-Session-Id: <redacted>' \\\n"
        " -H 'Authorization: Bearer <redacted>' \\\n"
        " -H 'Content-Type: application/json' \\\n"
        " -H 'X-Device-Id: <redacted>' \\\n"
        R"( -H 'X-User-id: o'\''brien' \)" "\n"
        " --data-raw "
        R"('{"platform":"ios","user_sign":"<redacted>","user_id":"o'\''brien","device_id":"<redacted>"}')"
        " \\\n"
        " 'https://127.0.0.1:8443/v2/session/open?expand=cache&format=json'";
    const std::string text = cURL(request);
    EXPECT_EQ(text, expected);
    // Repeats the rule without the exact layout, so it still holds the line if the expected text
    // above is edited.
    for (const char* secret : {"service-key-SECRET", "SESSION-SECRET", "DEVICE-SECRET", "SIGN-SECRET"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST(CURLText, GetWithoutBodyAndEdgeCases) {
    auto request = makeRequest("https://h/v2/feed/main?format=json", "GET");
    request.setValue("x", "b-header");
    request.setValue("y", "A-Header");
    EXPECT_EQ(cURL(request),
              "curl -v \\\n -X 'GET' \\\n -H 'A-Header: y' \\\n -H 'b-header: x' \\\n 'https://h/v2/feed/main?format=json'");

    // A body that is present but empty prints the same as no body: no data option at all.
    request.httpBody = Data{};
    EXPECT_EQ(cURL(request).find("--data"), std::string::npos);
    request.httpBody = dataFromString("plain 'text'");
    // The text ends in a quote, so its escape is followed directly by the quote that closes the
    // argument, which gives '\''' at the end.
    EXPECT_NE(cURL(request).find(R"(--data-raw 'plain '\''text'\''')"), std::string::npos);
    request.httpBody.reset();
    request.setValue("", "X-Empty");
    // curl takes "Name;" as a header with an empty value; "Name:" with nothing after it would make
    // curl leave the header out.
    EXPECT_NE(cURL(request).find(" -H 'X-Empty;' "), std::string::npos);

    request.httpMethod.clear();
    // Without a method there is no command to print, and the result is empty text rather than a
    // partial line.
    EXPECT_EQ(cURL(request), "");
    EXPECT_EQ(URLRequest::escapeAllSingleQuotes("no quotes"), "no quotes");
    EXPECT_EQ(URLRequest::escapeAllSingleQuotes("'"), "'\\''");
}

// ---- replaying the text -------------------------------------------------------------------

class CURLReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Seeded once per process and then advanced, so every test of a run gets a different
        // folder, and so do test processes running side by side.
        static std::mt19937_64 random(std::random_device{}());
        folder = std::filesystem::temp_directory_path() / ("kestrevane-curl-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
        // The trace lies beside the folder and not in it, because the test expects the folder to
        // be empty at the end.
        trace = folder.string() + ".trace";
        // Every method and path gets an answer, so a replay fails only when the command itself is
        // wrong.
        backend.route("*", testing::RouteMatch::prefix("/"), testing::BackendAnswer::jsonText("{}"));
    }
    void TearDown() override {
        backend.stop();
        // The overloads with an error code do not throw when there is nothing to remove, for
        // example when no replay wrote a trace.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::remove(trace, ignored);
    }
    /// Runs the logged text in a shell inside `folder`, trusting the backend's CA and tracing
    /// what curl sends into `trace`; true when curl succeeded.
    bool replay(const std::string& text) {
        const std::string prefix = "curl -v";
        // The options for the replay take the place of this prefix, so a text that does not start
        // with it cannot be replayed and counts as a failure.
        if (text.rfind(prefix, 0) != 0) return false;
        // Changing into `folder` first means that a file made by a command hidden in a value, such
        // as `touch M`, would appear there. The printed arguments are appended unchanged after the
        // options added here.
        const std::string command = "cd '" + folder.string() + "' && curl -sS -o /dev/null --cacert '" +
                                    backend.caBundlePath() + "' --trace-ascii '" + trace.string() + "'" +
                                    text.substr(prefix.size()) + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    /// What curl's trace shows it sent.
    std::string sent() const {
        // curl overwrites the trace on each run, so this shows the latest replay only.
        std::ifstream stream(trace);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    testing::LocalBackend backend;
    std::filesystem::path folder;
    std::filesystem::path trace;
};

TEST_F(CURLReplayTest, ThePrintedCommandSendsExactlyTheRequestAndRunsNothingElse) {
    struct Case {
        const char* name;
        std::string method;
        std::string pathAndQuery;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> body;
    };
    // Each row has characters that the shell or curl would act on if the quoting were wrong. A
    // body that starts with '@' would be read from that file by `--data`, but `--data-raw` sends
    // it as it is. $IFS in the address stands for the space that an address cannot hold.
    const std::vector<Case> cases = {
        {"quote in a value", "GET", "/v2/feed/main?format=json", {{"X-User-id", "o'brien"}}, std::nullopt},
        {"command in a value", "GET", "/v2/feed", {{"X-User-id", "x'$(touch M)'y"}, {"X-Other", "`touch N`"}},
         std::nullopt},
        {"body naming a file", "POST", "/v2/story-like/1", {{"Content-Type", "application/json"}},
         std::string("@/etc/hostname")},
        {"body with quotes and dollars", "PUT", "/v2/x", {}, std::string(R"x({"a":"it's $HOME $(touch B)"})x")},
        {"empty header value", "GET", "/v2/feed", {{"X-Empty", ""}, {"X-Full", "v"}}, std::nullopt},
        {"quotes in the address", "PATCH", "/v2/it's?q=a'b&r=x'$(touch$IFS'U')'y", {}, std::string("x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the count of exactly one request below apply to this row alone.
        backend.clearRequests();
        auto request = makeRequest(backend.url(c.pathAndQuery).absoluteString(), c.method);
        for (const auto& [name, value] : c.headers) request.setValue(value, name);
        if (c.body) request.httpBody = dataFromString(*c.body);

        ASSERT_TRUE(replay(cURL(request))) << cURL(request);
        ASSERT_EQ(backend.requestCount(), 1u);
        const auto arrived = *backend.lastRequest();
        EXPECT_EQ(arrived.method, c.method);
        EXPECT_EQ(arrived.target(), c.pathAndQuery);
        for (const auto& [name, value] : c.headers) {
            if (value.empty()) {
                // The backend drops empty fields; curl's trace shows it sent one.
                EXPECT_NE(sent().find(": " + name + ":\n"), std::string::npos) << name;
            } else {
                EXPECT_EQ(arrived.header(name), value) << name;
            }
        }
        // A row without a body must arrive with an empty one.
        EXPECT_EQ(arrived.body, c.body.value_or(""));
    }
    // Checked once after all rows: a file named M, N, B or U here would mean that the shell ran
    // part of a value.
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a replayed command made a file";
}

} // namespace
} // namespace kestrevane
