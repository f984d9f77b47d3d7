// The upload-server lookup: its answers, its failures and the offline case.
#include <gtest/gtest.h>

#include <atomic>

#include "KestrevaneSDK/network/UploadServerEndpoint.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "tests/network/OperationTestSupport.h"

namespace kestrevane::testing {
namespace {

using TextResult = Result<std::string, NetworkError>;

class UploadServerEndpointTest : public OperationTest {
protected:
    // Held by shared_ptr because the answer arrives after lookUp() has returned. Answers are
    // collected in a vector, so a second answer to the same call would be seen rather than
    // overwrite the first.
    struct Outcome {
        std::vector<TextResult> results;
        bool onMain = true;
    };
    std::shared_ptr<Outcome> lookUp() {
        auto outcome = std::make_shared<Outcome>();
        network().getUploadServerEndpoint([this, outcome](TextResult result) {
            // The AND keeps onMain false once an answer has come on another thread, whatever
            // thread a later one uses.
            outcome->onMain = outcome->onMain && platform::MainQueue::isMainThread();
            // The event text is built before the next statement moves the result away; the other
            // order would read a moved-from value.
            events.add(std::string("done:upload:") + (result.isSuccess() ? result.value() : description(result.error())));
            outcome->results.push_back(std::move(result));
        });
        return outcome;
    }
};

TEST_F(UploadServerEndpointTest, AnswersBecomeTheURLTextOrAFailure) {
    struct Case {
        const char* name;
        BackendAnswer answer;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"any text, unchanged", BackendAnswer::jsonText(R"({"url":"not a URL, but kept","extra":1})"),
         "not a URL, but kept"},
        {"an address", BackendAnswer::jsonText(R"({"url":"https://upload.example/v1/files"})"),
         "https://upload.example/v1/files"},
        {"empty object", BackendAnswer::jsonText("{}"), "task"},
        {"url of another type", BackendAnswer::jsonText(R"({"url":5})"), "task"},
        {"not JSON", BackendAnswer::text("upload.example"), "task"},
        {"server error", BackendAnswer::jsonText(R"({"url":"https://ignored.example"})", 500), "task"},
    };
    startWithSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.route("GET", "/v2/ugc/upload-server", c.answer);
        // Drops the previous case's events, since the timeline below is compared whole.
        events.clear();
        auto outcome = lookUp();
        ASSERT_TRUE(waitFor([&] { return !outcome->results.empty(); }));
        // Runs what is still queued after the first answer, so that a duplicate callback would
        // arrive before the count is checked.
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(outcome->results.size(), 1u);
        EXPECT_TRUE(outcome->onMain);
        // The timing must end before the caller is answered. For the empty object the last entry
        // is "done:upload:task"; for a usable answer it is the URL text itself.
        EXPECT_EQ(timeline(), (std::vector<std::string>{"timing:start:23", "timing:end:key-23:23", "done:upload:" + c.outcome}));
    }
    // Six cases must give six requests, so a failed lookup, the 500 included, is not tried again.
    EXPECT_EQ(backend.requests("GET", "/v2/ugc/upload-server").size(), cases.size());
    EXPECT_EQ(backend.lastRequest()->target(), "/v2/ugc/upload-server");
}

TEST_F(UploadServerEndpointTest, OfflineItReportsAndStillAnswersTheCaller) {
    startWithSession();
    platform::SettableReachabilityMonitor::latest()->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    events.clear();

    auto outcome = lookUp();
    // Nothing waits or runs the main queue between the call and this check, so the post has to
    // happen inside the call itself.
    EXPECT_EQ(events.count("post:NetworkFailure:No internet connection"), 1u) << "posted before the call returns";
    ASSERT_TRUE(waitFor([&] { return !outcome->results.empty(); }));
    platform::MainQueue::shared().runUntilIdle();

    // The matching event is checked after the queue has been drained, so it may come later than
    // the post.
    EXPECT_EQ(events.count("event:networkFailure:No internet connection"), 1u);
    ASSERT_EQ(outcome->results.size(), 1u);
    EXPECT_EQ(outcome->results[0].error(), NetworkError::task());
    EXPECT_TRUE(outcome->onMain);
    EXPECT_EQ(timeline(), (std::vector<std::string>{"done:upload:task"})) << "no timing, nothing queued";
    EXPECT_EQ(network().queuedTaskCount(), 0u);
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST(UploadServerEndpointModel, DecodesItsOneRequiredField) {
    EXPECT_EQ(UploadServerEndpoint::decode(parseJSON(R"({"url":"u","x":[1]})")).url, "u");
    // A missing field, a null, a number and a top-level array all throw. The unknown "x" above is
    // ignored, and encoding writes nothing but "url".
    for (const char* text : {"{}", R"({"url":null})", R"({"url":1})", "[]"}) {
        EXPECT_THROW(UploadServerEndpoint::decode(parseJSON(text)), DecodingError) << text;
    }
    EXPECT_EQ(UploadServerEndpoint{"u"}.encode().dump(), R"({"url":"u"})");
}

} // namespace
} // namespace kestrevane::testing
