// Every failure road against the local HTTPS backend: the host receives each road's fixed text
// in its event and its notification (a request failure's status in their `statusCode`), the
// caller's error carries the answer's status or the transport's failure in its fields, and the
// log says why ("Failed to execute request. Stats code: N", or "… Stats code: 0 (<what the
// transport met>)" when no answer came).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/banners/KSVBannersService.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/messages/IAMService.h"
#include "KestrevaneSDK/models/Editor.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/ugc/EditorBundle.h"
#include "testing/games/GameManagerTestAccess.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

using Done = std::function<void(std::optional<NetworkError>)>;

// Reduces any result type with isFailure() and error() to the one shape `Done` takes, so roads
// with different success values share a table. The error is wrapped explicitly because a bare
// NetworkError and nullopt have no common type for the conditional.
template <class R>
std::optional<NetworkError> callerError(const R& result) {
    return result.isFailure() ? std::optional<NetworkError>(result.error()) : std::nullopt;
}

// Taken from the library's constant, so the rows that use it follow a change of that text; the
// roads' own texts are spelled out in the table and have to be edited by hand.
const std::string kRequestText = FailureReports::requestFailureMessage;

// One row of the table: how to make the road fail, how to start it, and what must be seen
// afterwards. Rows are filled by position, so a field added or moved here shifts the values in
// each row.
struct Road {
    const char* name;
    /// The failing answers, given to the backend before the call.
    std::function<void(LocalBackend&)> route;
    /// Starts the road; `done` gets the caller's error (nothing on success).
    std::function<void(Done)> call;
    /// The session is opened by the road itself (else the client has one).
    bool opensSession = false;
    /// Answers of `retriedPath` the client waits `retryDelay` virtual seconds after.
    const char* retriedPath = nullptr;
    // How many answers the test steps through in virtual time. With 0 the stepping loop is skipped
    // and the test just waits for `done`.
    std::size_t retries = 0;
    // Used only when `retries` is above 0; the last answer is followed by this delay too, not just
    // those before another attempt.
    double retryDelay = 0;
    /// What the host receives: "post:<name>:<message>[:<status>]", "event:<kind>:<message>[:<status>]".
    std::vector<std::string> received;
    /// The caller's error: its kind (and reason), the status or the transport failure it carries.
    NetworkError error;
    // Each row has either a status here or `transport` set, not both: a dropped connection brings
    // no status, and an answered request brings no transport failure.
    std::optional<int> status;
    bool transport = false;
    /// Every error line of the log, in order.
    std::vector<std::string> log;
};

// Gives the kind the name used in the "event:" lines of the table.
const char* kindName(KSVEvent::Failure::Kind kind) {
    // Indexed by the enum's numeric value, so the names must stand in the order of the
    // enumerators, and a new kind needs its name at the same position.
    static const char* names[] = {"sessionFailure",      "storyFailure",   "inAppMessageFailure", "bannersFailure",
                                  "currentStoryFailure", "networkFailure", "requestFailure"};
    return names[static_cast<int>(kind)];
}

// Builds the table anew on each call. The two rows that download from the backend leave `call`
// empty, because its address is known only inside the running test.
std::vector<Road> roads() {
    // The rows capture this helper by value: their lambdas are called after roads() has returned,
    // when a reference to it would dangle.
    const auto empty = [](int status) { return BackendAnswer::empty(status); };
    // Shared by the story list row and the three session rows. Without a session the list request
    // has to open one first, so a failed opening is reported and then the list's own failure
    // follows.
    const auto feed = [](Done done) {
        StoryService::getStoriesWith("main", {}, false, [done](auto r) { done(callerError(r)); });
    };
    // The rows differ in which reports they expect. A 500 while opening the session gives a
    // SessionFailure but no RequestFailure, while a 401 there gives both. For message content the
    // notification is CurrentInAppMessageFailure, yet the event's kind is still
    // inAppMessageFailure. The two download rows expect nothing at the host and no error line in
    // the log, just the caller's error with its 404.
    return {
        {"request answered 404",
         [=](LocalBackend& b) { b.route("GET", "/v2/feed/plain", empty(404)); },
         [](Done done) {
             // Calls the client directly, with no service above it, so the request failure is the
             // only report expected and no road's text follows it.
             NetworkService::shared().request(NetworkServiceMethod::get, NetworkServiceAPI::feed,
                                              RequestParameters{{"feedID", "plain"}}, std::nullopt,
                                              [done](NetworkResult r) { done(callerError(r)); });
         },
         false, nullptr, 0, 0,
         {"post:RequestFailure:" + kRequestText + ":404", "event:requestFailure:" + kRequestText + ":404"},
         NetworkError::task(), 404, false, {failedAnswerLine(404)}},
        {"request without an answer",
         [](LocalBackend& b) { b.route("GET", "/v2/feed/plain", BackendAnswer::dropped()); },
         [](Done done) {
             // The same request as in the row above, but the connection is dropped. The host is
             // expected to hear nothing; the cause shows only in the caller's error and in the log
             // line.
             NetworkService::shared().request(NetworkServiceMethod::get, NetworkServiceAPI::feed,
                                              RequestParameters{{"feedID", "plain"}}, std::nullopt,
                                              [done](NetworkResult r) { done(callerError(r)); });
         },
         false, nullptr, 0, 0, {}, NetworkError::task(), std::nullopt, true, {kLostAnswerLine}},
        {"session opening answered 500", [=](LocalBackend& b) { b.route("POST", "/v2/session/open", empty(500)); },
         feed, true, nullptr, 0, 0,
         {"post:SessionFailure:Access was terminated - Session failure. Check the management console for details.",
          "event:sessionFailure:Access was terminated - Session failure. Check the management console for details.",
          "post:StoryFailure:Stories list loading failure", "event:storyFailure:Stories list loading failure"},
         NetworkError::task(), 500, false,
         {failedAnswerLine(500), "Access was terminated - Session failure. Check the management console for details.",
          "Stories list loading failure"}},
        {"session opening answered 401", [=](LocalBackend& b) { b.route("POST", "/v2/session/open", empty(401)); },
         feed, true, nullptr, 0, 0,
         {"post:RequestFailure:" + kRequestText + ":401", "event:requestFailure:" + kRequestText + ":401",
          "post:SessionFailure:Access was terminated. Authorization key is not valid.",
          "event:sessionFailure:Access was terminated. Authorization key is not valid.",
          "post:StoryFailure:Stories list loading failure", "event:storyFailure:Stories list loading failure"},
         NetworkError::task(), 401, false,
         {failedAnswerLine(401), "Access was terminated. Authorization key is not valid.", "Stories list loading failure"}},
        {"session opening unanswered three times",
         [](LocalBackend& b) { b.route("POST", "/v2/session/open", BackendAnswer::dropped()); }, feed, true,
         "/v2/session/open", 3, 2.0,
         {"post:SessionFailure:Open session failure", "event:sessionFailure:Open session failure",
          "post:StoryFailure:Stories list loading failure", "event:storyFailure:Stories list loading failure"},
         NetworkError::task(), std::nullopt, true,
         {kLostAnswerLine, kLostAnswerLine, kLostAnswerLine, "Stories list loading failure"}},
        {"story list", [=](LocalBackend& b) { b.route("GET", "/v2/feed/main", empty(404)); }, feed, false, nullptr, 0, 0,
         {"post:RequestFailure:" + kRequestText + ":404", "event:requestFailure:" + kRequestText + ":404",
          "post:StoryFailure:Stories list loading failure", "event:storyFailure:Stories list loading failure"},
         NetworkError::task(), 404, false, {failedAnswerLine(404), "Stories list loading failure"}},
        {"favourites", [=](LocalBackend& b) { b.route("GET", "/v2/story", empty(500)); },
         [](Done done) { StoryService::getStoriesWith("", {}, true, [done](auto r) { done(callerError(r)); }); }, false,
         nullptr, 0, 0,
         {"post:RequestFailure:" + kRequestText + ":500", "event:requestFailure:" + kRequestText + ":500",
          "post:StoryFailure:Favorite stories list loading failure",
          "event:storyFailure:Favorite stories list loading failure"},
         NetworkError::task(), 500, false, {failedAnswerLine(500), "Favorite stories list loading failure"}},
        {"single story", [=](LocalBackend& b) { b.route("GET", "/v2/story/7", empty(404)); },
         [](Done done) { StoryService::getSingle("7", false, [done](auto r) { done(callerError(r)); }); }, false,
         nullptr, 0, 0,
         {"post:RequestFailure:" + kRequestText + ":404", "event:requestFailure:" + kRequestText + ":404",
          "post:StoryFailure:Single story loading failure", "event:storyFailure:Single story loading failure"},
         NetworkError::task(), 404, false, {failedAnswerLine(404), "Single story loading failure"}},
        {"message list", [=](LocalBackend& b) { b.route("GET", "/v2/inappmessaging", empty(500)); },
         [](Done done) { IAMService().getMessages(std::nullopt, {}, [done](auto r) { done(callerError(r)); }); }, false,
         nullptr, 0, 0,
         {"post:RequestFailure:" + kRequestText + ":500", "event:requestFailure:" + kRequestText + ":500",
          "post:InAppMessageFailure:InAppMessages list loading failure",
          "event:inAppMessageFailure:InAppMessages list loading failure"},
         NetworkError::task(), 500, false, {failedAnswerLine(500), "task"}},
        {"message content without an answer",
         [](LocalBackend& b) { b.route("GET", "/v2/inappmessaging/message/5", BackendAnswer::dropped()); },
         [](Done done) { IAMService().getMessage("5", [done](auto r) { done(callerError(r)); }); }, false, nullptr, 0,
         0,
         {"post:CurrentInAppMessageFailure:Failed to get the content of the InAppMessage",
          "event:inAppMessageFailure:Failed to get the content of the InAppMessage"},
         NetworkError::task(), std::nullopt, true, {kLostAnswerLine, "task"}},
        {"banner place", [=](LocalBackend& b) { b.route("GET", "/v2/banner/place/p1", empty(500)); },
         [](Done done) { KSVBannersService().loadPlace("p1", [done](auto r) { done(callerError(r)); }); }, false,
         nullptr, 0, 0,
         {"post:RequestFailure:" + kRequestText + ":500", "event:requestFailure:" + kRequestText + ":500",
          "post:BannersFailure:Banners place loading failure", "event:bannersFailure:Banners place loading failure"},
         NetworkError::task(), 500, false, {failedAnswerLine(500), "Banners place request failed: task"}},
        {"game launch", [=](LocalBackend& b) { b.route("POST", "/v2/game/g7/launch", empty(404)); },
         [](Done done) {
             // A failed launch adds no text of its own: the host gets just the request failure,
             // and the caller gets the error with its 404.
             GameManager::shared().launchGame("g7", [done](auto r) { done(callerError(r)); });
         },
         false, nullptr, 0, 0,
         {"post:RequestFailure:" + kRequestText + ":404", "event:requestFailure:" + kRequestText + ":404"},
         NetworkError::task(), 404, false, {failedAnswerLine(404)}},
        {"game files", [=](LocalBackend& b) { b.route("GET", "/files/g7_v1.zip", empty(404)); },
         nullptr,  // set below: needs the backend's address
         false, nullptr, 0, 0, {}, NetworkError::game(), 404, false, {}},
        {"editor archive", [=](LocalBackend& b) { b.route("GET", "/e/editor_1.4.zip", empty(404)); },
         nullptr,  // set below: needs the backend's address
         false, nullptr, 0, 0, {}, NetworkError::editor("Unable to load the editor's archive"), 404, false, {}},
    };
}

// Adds to the backend fixture what the table needs: the roads' own notifications gathered in
// `roadPosts`, and two readers, received() and logErrors(), that bring reports and log into the
// form the rows are written in.
class FailureTextTest : public NetworkBackendTest {
protected:
    void SetUp() override {
        NetworkBackendTest::SetUp();
        // The manager is a shared object that outlives a single test, so it is reset both before
        // and after.
        GameManagerTestAccess::reset(GameManager::shared());
        auto& center = platform::NotificationCenter::defaultCenter();
        // RequestFailure and SessionFailure are left out because received() already takes them
        // from `events`; observing them here as well would list each of them twice.
        for (const char* name : {"StoryFailure", "CurrentStoryFailure", "InAppMessageFailure",
                                 "CurrentInAppMessageFailure", NotificationNames::KSVBannersFailure}) {
            // The observer keeps a pointer to this fixture, so its token is stored and TearDown
            // must remove it before the fixture is destroyed.
            tokens_.push_back(center.addObserver(name, [this, name](const platform::Notification& note) {
                // A notification without a text message is recorded with "?", so it shows up as a
                // mismatch in the comparison and is not lost.
                roadPosts.add(std::string("post:") + name + ":" +
                              platform::userInfoValue<std::string>(note.userInfo, "message").value_or("?"));
            }));
        }
    }
    void TearDown() override {
        // Removed first, so that nothing posted during the rest of the teardown reaches this
        // fixture.
        for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
        GameManagerTestAccess::reset(GameManager::shared());
        NetworkBackendTest::TearDown();
    }

    /// What the host received: the client's failure notifications, the roads' own, and every
    /// host event, each with its exact text (and a request failure's status).
    std::vector<std::string> received() const {
        // Merges three sources into one list: the client's notifications from `events`, the roads'
        // notifications from `roadPosts`, and the host events from `failures`.
        std::vector<std::string> all;
        // Only the two "post:" prefixes are taken. `events` also holds "event:" lines, but host
        // events are read from `failures` below, where the status is a separate field.
        for (const auto& entry : events.entries()) {
            if (entry.rfind("post:RequestFailure:", 0) == 0 || entry.rfind("post:SessionFailure:", 0) == 0)
                all.push_back(entry);
        }
        for (const auto& entry : roadPosts.entries()) all.push_back(entry);
        for (const auto& failure : failures) {
            // The status is added only if there is one: a request failure with 404 ends in ":404",
            // while a story failure ends with its message.
            all.push_back(std::string("event:") + kindName(failure.kind) + ":" + failure.message +
                          (failure.statusCode ? ":" + std::to_string(*failure.statusCode) : std::string()));
        }
        // The sources are joined one after another, so the order between them is already lost;
        // sorting gives a list that can be compared. Duplicates stay, so a report sent twice is
        // still noticed.
        std::sort(all.begin(), all.end());
        return all;
    }
    // Returns the error lines logged since the record at index `from`, in the order they were
    // written. If nothing was logged since then, the result is empty.
    std::vector<std::string> logErrors(std::size_t from) const {
        std::vector<std::string> lines;
        const auto records = logger->records();
        for (std::size_t i = from; i < records.size(); ++i) {
            // Records without an error are skipped. The lines go through withoutTransportWords so
            // that they can be compared with fixed ones such as kLostAnswerLine.
            if (records[i].error) lines.push_back(withoutTransportWords(*records[i].error));
        }
        return lines;
    }

    // Kept apart from the base fixture's `events` and therefore cleared separately before each
    // road.
    EventLog roadPosts;

private:
    std::vector<platform::NotificationCenter::Token> tokens_;
};

// Runs the roads one after another in a single fixture. Each turn sets the routes and the session,
// clears what earlier turns recorded, starts the road, steps through its retries, and then
// compares the host's reports, the caller's error and the log with the row.
TEST_F(FailureTextTest, EveryRoadGivesTheHostItsFixedTextAndKeepsTheCauseInTheErrorAndTheLog) {
    // No row tests a time-out: the transport failures in the table are all dropped connections.
    NetworkServiceTestAccess::setRequestTimeout(10);
    // A copy of the row, because `call` is filled in below for the two rows that need the
    // backend's address.
    for (auto road : roads()) {
        SCOPED_TRACE(road.name);
        // The row is found by its name, so renaming it in the table means changing it here. Any
        // other row without a `call` gets the editor road from the branch below.
        if (std::string(road.name) == "game files") {
            // The lambda holds the shared pointer by value, so the game stays alive after this
            // block ends.
            auto game = std::make_shared<Game>("g7");
            game->zipURL = backend.url("/files/g7_v1.zip").absoluteString();
            road.call = [game](Done done) {
                GameManager::shared().getGame(game, [](double) {}, [done](GameManager::GameResult r) {
                    // `done` writes the test's local variables without a lock, so the result is
                    // passed on through the main queue whatever thread the completion runs on.
                    platform::MainQueue::shared().async([done, r] { done(callerError(r)); });
                });
            };
        } else if (!road.call) {
            const std::string url = backend.url("/e/editor_1.4.zip").absoluteString();
            road.call = [url](Done done) {
                EditorBundle::getEditor(Editor::make(url), [done](auto r) { done(callerError(r)); });
            };
        }
        // Some rows answer the same path differently, for example "/v2/feed/plain" with a 404 and
        // then with a dropped connection, so the earlier routes must go first.
        backend.clearRoutes();
        routeSession();
        // Comes after routeSession() because three rows put a failing answer on the session's own
        // path, "/v2/session/open".
        road.route(backend);
        start(user("u"));
        if (road.opensSession) {
            // With no session the road has to open one itself and so meets the failing answer
            // given for it.
            network().setSession(std::nullopt);
        } else {
            giveSession();
        }
        // A new connection for each road: no request meets a kept-alive connection the
        // backend dropped.
        network().setCABundlePath(backend.caBundlePath());
        // Cleared only after the client is started and the session given, so that what the
        // preparation records is not counted as the road's.
        resetLogs();
        roadPosts.clear();
        failures.clear();
        // The log is not emptied between roads; this index marks where the present road's records
        // begin.
        const auto firstRecord = logger->records().size();

        bool done = false;
        // Stays empty if the road succeeds, which the ASSERT_TRUE(error) below turns into a
        // failure.
        std::optional<NetworkError> error;
        road.call([&](std::optional<NetworkError> e) {
            done = true;
            error = std::move(e);
        });
        if (road.opensSession) advance(0.01);
        // With 3 retries and a delay of 2.0, each turn waits for one more answer, moves virtual
        // time to just short of 2 s after it, and then crosses that point with the 0.05 step. This
        // happens after the third answer too, and only then is `done` awaited.
        for (std::size_t answer = 1; answer <= road.retries; ++answer) {
            // The count has to equal `answer`, so an attempt made too early, which takes the count
            // past it, does not satisfy the wait.
            ASSERT_TRUE(waitFor([&] { return answersFor(road.retriedPath) == answer; })) << "answer " << answer;
            ASSERT_TRUE(advanceToJustBefore(road.retriedPath, answer, road.retryDelay));
            advance(0.05);
        }
        ASSERT_TRUE(waitFor([&] { return done; }));
        // `done` can be set while other work is still queued. Running the queue empty first means
        // that reports waiting there are part of the comparison.
        platform::MainQueue::shared().runUntilIdle();

        // The host's texts: exactly the road's.
        EXPECT_EQ(received(), [&] {
            // Sorted like the result of received(), in a copy, so the rows can list reports in a
            // readable order. The whole lists are compared: an extra report fails just as an
            // absent one does.
            auto expected = road.received;
            std::sort(expected.begin(), expected.end());
            return expected;
        }());
        // The caller's error: the kind the road gives, the cause in its fields.
        ASSERT_TRUE(error);
        // The row's error is built without a cause, for example NetworkError::task(), so the
        // status and the transport failure are checked against separate fields of the row.
        EXPECT_EQ(*error, road.error);
        EXPECT_EQ(error->reason, road.error.reason);
        EXPECT_EQ(error->statusCode, road.status);
        // Only the presence of a transport failure is checked here, not its code.
        EXPECT_EQ(error->transportError.has_value(), road.transport);
        // The log says why.
        EXPECT_EQ(logErrors(firstRecord), road.log);
    }
    // Takes the override away again, so that tests run later in the same process do not inherit
    // the 10.
    NetworkServiceTestAccess::setRequestTimeout(std::nullopt);
}

} // namespace
} // namespace kestrevane::testing
