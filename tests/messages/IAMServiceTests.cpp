// The message requests against the local backend: what is asked, how the display limits pick
// a candidate, and in which order the host and the caller hear of each outcome.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/messages/IAMService.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "tests/messages/MessagesTestSupport.h"

namespace kestrevane::testing {
namespace {

using nlohmann::json;

// Keeps the in-app message records of the library's log as "<function>: <error>", followed by
// " (<message>)" when the record has a message too (records arrive on any thread).
class ServiceLogRecorder final : public KSVLoggerProtocol {
public:
    // Asks for every level, since log() picks out the in-app message records itself.
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override {
        if (object.data.level != KSVLogLevel::iam) return;
        // A record without an error still leaves its function name and the colon, so it would show
        // up as an extra entry in a comparison.
        std::string text = object.data.function + ": " + object.error.value_or("");
        if (object.message) text += " (" + *object.message + ")";
        // The text is built before the lock is taken, so the mutex covers only the shared vector.
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
    }
    std::vector<std::string> texts() const {
        // Returns a copy made under the lock, so a test can compare it while other threads may
        // still be logging.
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// Runs each request through run() and writes its outcome to the journal. The record...() callbacks
// all start their entry with "done:", the prefix run() waits for, so a new callback must keep it
// or the wait ends in failure.
class IAMServiceTest : public MessagesTest {
protected:
    void SetUp() override {
        MessagesTest::SetUp();
        start();
    }

    // Runs `call`, notes its return, then pumps until `done` was recorded (and what it queued).
    void run(const std::function<void()>& call) {
        // A completion that answers inside the call is recorded before "returned", and one that
        // answers later comes after it. That is how the tests tell the two apart.
        call();
        journal.add("returned");
        // The journal is not cleared here, so a "done:" entry left from an earlier run would end
        // the wait at once; callers clear it between runs. A failed assertion leaves only this
        // helper, and the test body carries on.
        ASSERT_TRUE(waitFor([this] {
            for (const auto& entry : journal.entries()) {
                if (entry.rfind("done:", 0) == 0) return true;
            }
            return false;
        }));
        // Some outcomes queue more work behind the completion, such as the host event that follows
        // "done:message:task", and these entries must be in before the journal is read.
        platform::MainQueue::shared().runUntilIdle();
    }

    // Success records the number of messages, so an empty list gives "done:list:0"; failure
    // records the error's description, such as "done:list:task".
    std::function<void(IAMService::MessagesResult)> recordList() {
        return [this](IAMService::MessagesResult result) {
            journal.add(result.isSuccess() ? "done:list:" + std::to_string(result.value().messages.size())
                                           : "done:list:" + description(result.error()));
        };
    }
    std::function<void(IAMService::MessageResult)> recordMessage() {
        return [this](IAMService::MessageResult result) {
            journal.add(result.isSuccess() ? "done:message:" + result.value()->serverID()
                                           : "done:message:" + description(result.error()));
        };
    }
    // This completion carries no error: a failed request and a walk that finds no open candidate
    // both arrive as a null message, recorded as "nil".
    std::function<void(std::shared_ptr<IAMessage>)> recordLimits() {
        return [this](std::shared_ptr<IAMessage> chosen) {
            journal.add("done:limits:" + (chosen ? chosen->serverID() : std::string("nil")));
        };
    }
};

TEST_F(IAMServiceTest, ListRequestCarriesTagsIdsAndPosition) {
    backend().route("GET", "/v2/inappmessaging", BackendAnswer::json({{"messages", json::array()}}));
    IAMService service;
    run([&] { service.getMessages(std::nullopt, {"a", "b"}, recordList()); });
    // Without this the first run's "done:list:0" would satisfy the second wait before its answer
    // came.
    journal.clear();
    // Set between the two requests, so the second must read the options when it is made; each key
    // travels as options[key].
    Kestrevane::shared().setLocalOptions({{"pos", "home"}});
    run([&] { service.getMessages(std::vector<std::string>{"3", "7"}, {}, recordList()); });

    const auto requests = backend().requests("GET", "/v2/inappmessaging");
    // Stops the test here if a request is missing, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].queryValue("tags"), "a,b");
    EXPECT_EQ(requests[0].queryValue("src_list"), "1");
    EXPECT_EQ(requests[0].queryValue("expand"), "layout,script,messages.slides");
    EXPECT_FALSE(requests[0].queryValue("id")) << "no id filter without ids";
    EXPECT_EQ(requests[1].queryValue("id"), "3,7");
    EXPECT_EQ(requests[1].queryValue("options[pos]"), "home");
}

TEST_F(IAMServiceTest, LimitsPickTheFirstCandidateTheServerOpens) {
    auto five = message({{"id", 5}});
    auto nine = message({{"id", 9}});
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<IAMessage>> candidates;
        json answer;
        std::string chosen;
    };
    // In the second case the server names 9 first, yet 5 wins because it leads the candidates. In
    // the third, message 5 has two limits, and the open one counts although a closed one precedes
    // it. In the fourth, canOpen is true but the missing expire spoils the whole answer.
    const std::vector<Case> cases{
        {"only the second is open", {five, nine},
         kestrevane::platform::JSONReader::parse(R"([{"messageId":9,"canOpen":true,"expire":0},{"messageId":5,"canOpen":false,"expire":0}])"), "9"},
        {"both open: the candidates' order decides", {five, nine},
         kestrevane::platform::JSONReader::parse(R"([{"messageId":9,"canOpen":true,"expire":0},{"messageId":5,"canOpen":true,"expire":0}])"), "5"},
        {"a closed limit does not end the walk", {five},
         kestrevane::platform::JSONReader::parse(R"([{"messageId":5,"canOpen":false,"expire":0},{"messageId":5,"canOpen":true,"expire":0}])"), "5"},
        {"an element without expire: nothing decodes", {five},
         kestrevane::platform::JSONReader::parse(R"([{"messageId":5,"canOpen":true}])"), "nil"},
        {"no candidates", {}, json::array(), "nil"},
    };
    IAMService service;
    for (const auto& c : cases) {
        // One service and one backend serve all cases, so the recorded requests are emptied for
        // the count below to cover this case alone.
        backend().clearRequests();
        journal.clear();
        backend().route("GET", "/v2/inappmessaging/message-limit", BackendAnswer::json(c.answer));
        run([&] { service.getLimits(c.candidates, recordLimits()); });
        // Comparing the whole journal also shows that the undecodable answer reaches the host as
        // neither event nor post.
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"returned", "done:limits:" + c.chosen})) << c.what;
        ASSERT_EQ(backend().requests().size(), 1u) << c.what << ": the request goes out even for no candidates";
    }
    // What remains is the request of the last case, the one without candidates, as each pass
    // clears the ones before it.
    const auto request = backend().requests().front();
    EXPECT_EQ(request.queryValue("expand"), "canOpen,expire,messageId");
}

// What the host and the caller hear, in order. "returned" marks the end of the call itself.
TEST_F(IAMServiceTest, FailureOrders) {
    // The host hears of a failure in two ways, kept apart by prefix. Offline, the "post:" entry is
    // made during the call, while the "event:" entry comes only after it has returned.
    const std::string offlineEvent = "event:networkFailure:No internet connection";
    const std::string offlinePost = "post:NetworkFailure:No internet connection";
    const std::string listEvent = "event:inAppMessageFailure:InAppMessages list loading failure";
    const std::string listPost = "post:InAppMessageFailure:InAppMessages list loading failure";
    const std::string contentEvent = "event:inAppMessageFailure:Failed to get the content of the InAppMessage";
    // Content and limits post under CurrentInAppMessageFailure and the list under
    // InAppMessageFailure, though all three share one event name.
    const std::string contentPost = "post:CurrentInAppMessageFailure:Failed to get the content of the InAppMessage";
    const std::string limitsEvent = "event:inAppMessageFailure:Failed to get limits for the InAppMessage";
    // The network client reports a failed request itself, before the message requests do.
    const std::string requestFailed = "event:requestFailure:Failed to execute request.";
    const std::string limitsPost = "post:CurrentInAppMessageFailure:Failed to get limits for the InAppMessage";
    enum class Road { offline, failed, undecodable };
    enum class Call { list, content, limits };
    struct Case {
        Road road;
        Call call;
        std::vector<std::string> heard;
        std::vector<std::string> logged;
    };
    // The order differs by call. After a failed request the list and limits record their event
    // before the completion, the content after it. Offline, list and content complete inside the
    // call, but limits only after it returns. Undecodable limits give nil with nothing heard or
    // logged.
    const std::vector<Case> cases{
        {Road::offline, Call::list, {"done:list:task", offlinePost, "returned", offlineEvent}, {}},
        {Road::offline, Call::content, {"done:message:task", offlinePost, "returned", offlineEvent}, {}},
        {Road::offline, Call::limits, {offlinePost, "returned", offlineEvent, "done:limits:nil"}, {}},
        // The 500 is not the client's to retry: a request failure with the client's error.
        {Road::failed, Call::list, {"returned", requestFailed, listPost, listEvent, "done:list:task"},
         {"getMessages(ids:tags:complete:): task"}},
        {Road::failed, Call::content, {"returned", requestFailed, contentPost, "done:message:task", contentEvent},
         {"getMessage(id:complete:): task"}},
        {Road::failed, Call::limits, {"returned", requestFailed, limitsPost, limitsEvent, "done:limits:nil"},
         {"getLimits(messages:complete:): task (Failed to get limits for the InAppMessage)"}},
        // An answer that does not decode fails the list and the content as a failed request.
        {Road::undecodable, Call::list, {"returned", listPost, listEvent, "done:list:task"},
         {"getMessages(ids:tags:complete:): task"}},
        {Road::undecodable, Call::content, {"returned", contentPost, "done:message:task", contentEvent},
         {"getMessage(id:complete:): task"}},
        {Road::undecodable, Call::limits, {"returned", "done:limits:nil"}, {}},
    };
    IAMService service;
    for (const auto& c : cases) {
        // The framework has already run SetUp before this body, so each pass first takes that
        // state down; the framework's own TearDown then pairs with the last SetUp here.
        TearDown();
        SetUp();
        if (c.road == Road::offline) goOffline();
        // The text lacks its final closing brace, so it fails as JSON, whatever fields the decoder
        // wants.
        const BackendAnswer answer = c.road == Road::failed ? BackendAnswer::json({{"error", "boom"}}, 500)
                                                            : BackendAnswer::jsonText("{\"messages\": [{\"id\": \"x\"}]");
        backend().route("GET", "/v2/inappmessaging", answer);
        backend().route("GET", "/v2/inappmessaging/message/7", answer);
        backend().route("GET", "/v2/inappmessaging/message-limit", answer);
        // A new recorder for each case, installed after SetUp, keeps the records of earlier cases
        // and of the start out of the comparison.
        const auto logs = std::make_shared<ServiceLogRecorder>();
        Kestrevane::shared().setLogger(logs);
        ::testing::internal::CaptureStdout();
        run([&] {
            switch (c.call) {
            case Call::list: service.getMessages(std::nullopt, {"a"}, recordList()); break;
            case Call::content: service.getMessage("7", recordMessage()); break;
            case Call::limits: service.getLimits({message({{"id", 7}})}, recordLimits()); break;
            }
        });
        // Ends the capture before the checks, whose failure messages would otherwise be swallowed
        // with the output. It is reached even when the wait inside run() fails.
        const std::string console = ::testing::internal::GetCapturedStdout();
        const auto heard = journal.entries();
        // The numbers follow the enum order: road 1, call 2 is the limits request answered with a
        // 500.
        EXPECT_EQ(heard, c.heard) << "road " << static_cast<int>(c.road) << ", call " << static_cast<int>(c.call);
        // Said through the library's log (an iam error), never on standard output.
        EXPECT_EQ(logs->texts(), c.logged) << "road " << static_cast<int>(c.road) << ", call " << static_cast<int>(c.call);
        EXPECT_EQ(console, "");
    }
}

TEST_F(IAMServiceTest, ContentOfOneMessage) {
    // The answer is the bare message object, not a list under "messages" as for the list request.
    backend().route("GET", "/v2/inappmessaging/message/17", BackendAnswer::json(fixtureMessages()["messages"][0]));
    IAMService service;
    run([&] { service.getMessage("17", recordMessage()); });
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"returned", "done:message:17"}));
    const auto request = backend().requests("GET", "/v2/inappmessaging/message/17");
    ASSERT_EQ(request.size(), 1u);
    // The message is the root of this answer, so its slides are named directly, where the list
    // request asks for messages.slides.
    EXPECT_EQ(request[0].queryValue("expand"), "layout,script,slides");
}

} // namespace
} // namespace kestrevane::testing
