// The message preloader against the local backend: what one preload fetches, writes and
// rewrites, what its callers and the host hear, and how overlapping preloads end.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/messages/IAMManager.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/MappedData.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/messages/IAMManagerTestAccess.h"
#include "tests/messages/MessagesTestSupport.h"

namespace kestrevane::testing {
namespace {

using nlohmann::json;

IAMManager& manager() { return IAMManager::shared(); }

class IAMManagerTest : public MessagesTest {
protected:
    void SetUp() override {
        MessagesTest::SetUp();
        start({{"avatar", backend().url("/media/avatar.png").absoluteString()}});
    }

    // A completion that records "done:<outcome>" (and that it ran on the main queue).
    IAMManager::Completion record(const std::string& name = "done") {
        return [this, name](Result<bool, NetworkError> result) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            journal.add(name + ":" + (result.isSuccess() ? (result.value() ? "true" : "false")
                                                         : description(result.error())));
        };
    }
    std::size_t count(const std::string& prefix) const {
        std::size_t found = 0;
        for (const auto& entry : journal.entries()) found += entry.rfind(prefix, 0) == 0 ? 1 : 0;
        return found;
    }
    // Lets the list request go out and waits until `done` completions ran (and what they queued).
    void finishPreloads(std::size_t done = 1) {
        platform::MainQueue::shared().advance(IAMManager::listRequestDelay);
        ASSERT_TRUE(waitFor([&] { return count("done") + count("second") >= done; }));
        platform::MainQueue::shared().runUntilIdle();
    }
    std::shared_ptr<IAMessage> preloaded(const std::string& id) const {
        for (const auto& message : manager().lastMessages()) {
            if (message->serverID() == id) return message;
        }
        return nullptr;
    }
};

TEST_F(IAMManagerTest, PreloadWritesPagesFirstThenFetchesEachMessagesResources) {
    routeFixture();
    // When the first resource is asked for, both pages must already be written.
    std::atomic<bool> pagesBeforeResources{false};
    const auto heroBytes = std::string("hero-png");
    backend().route("GET", "/media/messages/17/hero.png", [&](const RecordedRequest&) {
        pagesBeforeResources = inCacheFolder("iam_17_99.html") && inCacheFolder("iam_18_5.html");
        return BackendAnswer::bytes(heroBytes, "image/png");
    });

    manager().preload(std::nullopt, {"b", "a"}, record());
    EXPECT_TRUE(manager().isPreloading());
    EXPECT_FALSE(manager().isPreloaded({"a", "b"})) << "no list has come yet";
    platform::MainQueue::shared().advance(0.39);
    EXPECT_EQ(hits("/v2/inappmessaging"), 0u) << "the list is asked for 0.4 s after the call";
    finishPreloads();

    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"done:true", "iam:preloaded:17,18,19"}));
    EXPECT_EQ(backend().requests("GET", "/v2/inappmessaging").front().queryValue("tags"), "b,a");
    EXPECT_TRUE(pagesBeforeResources);
    EXPECT_FALSE(manager().isPreloading());
    EXPECT_TRUE(manager().isPreloaded({"a", "b", "a"}));
    EXPECT_TRUE(manager().taskQueue().empty());

    // Message 17: its image is recorded and named by file URL; the placeholder got the host's
    // address and was fetched, its token left for the page.
    auto spring = preloaded("17");
    ASSERT_TRUE(spring);
    const auto& hero = *spring->slides()[0].resources[0];
    const auto record = LRUCacheManager::shared().object(hero.cacheKey());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->linkKey, "0_17");
    EXPECT_EQ(record->size, 123);
    const auto& html = spring->slides()[0].html;
    EXPECT_NE(html.find(hero.cachedFileURL()->absoluteString()), std::string::npos) << html;
    EXPECT_NE(html.find("{{@placeholder:avatar}}"), std::string::npos) << html;
    EXPECT_EQ(spring->slides()[0].imagesPlaceholders[0]->url, backend().url("/media/avatar.png").absoluteString());
    EXPECT_EQ(hits("/media/avatar.png"), 1u);
    EXPECT_TRUE(spring->isReady());

    // Message 18: its video's byte range went through the media cache.
    bool ranged = false;
    for (const auto& request : backend().requests("GET", "/media/messages/18/clip.mp4")) {
        ranged = ranged || request.header("Range") == "bytes=0-1023";
    }
    EXPECT_TRUE(ranged);
    EXPECT_TRUE(preloaded("18")->isReady());

    // Message 19 has no page: nothing is written or fetched for it.
    EXPECT_FALSE(inCacheFolder("iam_19_1.html"));
    EXPECT_EQ(hits("/media/messages/19/never.png"), 0u);
    EXPECT_FALSE(preloaded("19")->isReady());
}

// A second preload finds every file cached: each is announced in the request log as if it had
// been fetched, videos as data type 2 and anything else as 0.
TEST_F(IAMManagerTest, CachedFilesAreAnnouncedInTheRequestLog) {
    routeFixture();
    manager().preload(std::nullopt, {"a"}, record());
    finishPreloads();
    journal.clear();
    // Whole-file fetches (the media cache's range requests aside).
    auto wholeFetches = [&] {
        std::size_t count = 0;
        for (const auto& request : backend().requests()) {
            count += request.path.rfind("/media/", 0) == 0 && !request.header("Range") ? 1 : 0;
        }
        return count;
    };
    const auto fetchedBefore = wholeFetches();

    std::mutex mutex;
    std::map<std::string, std::pair<std::string, std::int64_t>> created; // url -> (request id, data type)
    std::map<std::string, std::size_t> answered;                          // request id -> bytes
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        RequestLogNames::CreateCacheRequest,
        [&](const platform::Notification& n) {
            std::lock_guard lock(mutex);
            created[platform::userInfoValue<std::string>(n.userInfo, "url").value_or("?")] = {
                platform::userInfoValue<std::string>(n.userInfo, "requestID").value_or("?"),
                platform::userInfoValue<int>(n.userInfo, "dataType").value_or(-1)};
        },
        &mutex);
    center.addObserver(
        RequestLogNames::AppendCacheResponse,
        [&](const platform::Notification& n) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(platform::userInfoValue<int>(n.userInfo, "status"), 1);
            answered[platform::userInfoValue<std::string>(n.userInfo, "requestID").value_or("?")] =
                platform::userInfoValue<platform::MappedData>(n.userInfo, "data").value_or(platform::MappedData()).size();
        },
        &mutex);
    manager().preload(std::nullopt, {"a"}, record());
    finishPreloads();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return answered.size() == 3;
    }));
    center.removeObserver(&mutex);

    EXPECT_EQ(wholeFetches(), fetchedBefore) << "no file is fetched again";
    std::lock_guard lock(mutex);
    const std::string clip = backend().url("/media/messages/18/clip.mp4").absoluteString();
    const std::string hero = backend().url("/media/messages/17/hero.png").absoluteString();
    const std::string avatar = backend().url("/media/avatar.png").absoluteString();
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created.at(clip).second, 2);
    EXPECT_EQ(created.at(hero).second, 0);
    EXPECT_EQ(created.at(avatar).second, 0);
    EXPECT_EQ(answered.at(created.at(clip).first), 4096u);
    EXPECT_EQ(answered.at(created.at(hero).first), std::string("hero-png").size());
}

TEST_F(IAMManagerTest, OutcomesOfOnePreload) {
    struct Case {
        const char* what;
        BackendAnswer list;
        bool heroMissing;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases{
        {"a failed download still preloads", BackendAnswer::json(fixtureMessages()), true,
         {"done:true", "iam:preloaded:17,18,19"}},
        {"an empty list", BackendAnswer::json({{"messages", json::array()}}), false, {"done:false", "iam:preloaded:"}},
        {"a failed list", BackendAnswer::json({{"error", "boom"}}, 500), false,
         {"post:InAppMessageFailure:InAppMessages list loading failure",
          "event:inAppMessageFailure:InAppMessages list loading failure", "done:task"}},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        routeFixture();
        backend().route("GET", "/v2/inappmessaging", c.list);
        if (c.heroMissing) backend().route("GET", "/media/messages/17/hero.png", BackendAnswer::empty(404));
        ::testing::internal::CaptureStdout();
        manager().preload(std::nullopt, {"a"}, record());
        finishPreloads();
        ::testing::internal::GetCapturedStdout();
        auto heard = journal.entries();
        std::erase_if(heard, [](const std::string& e) { return e.rfind("event:requestFailure", 0) == 0; });
        EXPECT_EQ(heard, c.heard) << c.what;
        EXPECT_FALSE(manager().isPreloading()) << c.what;
        if (c.heroMissing) {
            EXPECT_FALSE(preloaded("17")->isReady()) << c.what;
        }
    }
    // The failed list left the earlier state alone: nothing was ever preloaded here.
    EXPECT_TRUE(manager().lastMessages().empty());
    EXPECT_FALSE(manager().isPreloaded({"a"}));
}

TEST_F(IAMManagerTest, APreloadForTheSameTagsJoinsTheRunningOne) {
    routeFixture();
    manager().preload(std::nullopt, {"a", "b"}, record("done"));
    platform::MainQueue::shared().advance(0.2);
    manager().preload(std::nullopt, {"b", "a"}, record("second"));
    finishPreloads(2);
    EXPECT_EQ(hits("/v2/inappmessaging"), 1u);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"done:true", "second:true", "iam:preloaded:17,18,19"}));
}

TEST_F(IAMManagerTest, ANewerPreloadSupersedesTheRunningOneAndAnswersBothCallers) {
    routeFixture();
    const json older = fixtureMessages();
    json newer = {{"messages", {older["messages"][1]}}};
    backend().route("GET", "/v2/inappmessaging", [&](const RecordedRequest& request) {
        return BackendAnswer::json(request.queryValue("tags") == "new" ? newer : older);
    });
    backend().holdAnswers();
    manager().preload(std::nullopt, {"old"}, record("done"));
    platform::MainQueue::shared().advance(IAMManager::listRequestDelay);
    ASSERT_TRUE(waitFor([&] { return hits("/v2/inappmessaging") == 1; }));
    manager().preload(std::nullopt, {"new"}, record("second"));
    // The client sends one request at a time: the newer list goes out once the older is answered.
    platform::MainQueue::shared().advance(IAMManager::listRequestDelay);
    backend().releaseAnswers();
    ASSERT_TRUE(waitFor([&] { return count("done") + count("second") == 2; }));
    platform::MainQueue::shared().advance(1);
    waitFor([] { return false; }, 0.2); // a late answer of the older list would show here

    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"done:true", "second:true", "iam:preloaded:18"}));
    EXPECT_EQ(hits("/v2/inappmessaging"), 2u);
    ASSERT_EQ(manager().lastMessages().size(), 1u);
    EXPECT_EQ(manager().lastMessages()[0]->serverID(), "18");
    EXPECT_EQ(manager().lastTags(), (std::vector<std::string>{"new"}));
    EXPECT_FALSE(manager().isPreloaded({"old"}));
    EXPECT_FALSE(inCacheFolder("iam_17_99.html")) << "the superseded list's pages are not written";
}

// A preload asked for on another thread moves to the main queue: nothing starts on the
// caller's thread, and its steps and its completion run on the main queue.
TEST_F(IAMManagerTest, APreloadAskedForOnAnotherThreadRunsOnTheMainQueue) {
    routeFixture();
    std::thread caller([this] { manager().preload(std::nullopt, {"a"}, record()); });
    caller.join();
    EXPECT_FALSE(manager().isPreloading()) << "not started on the caller's thread";
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(manager().isPreloading());
    finishPreloads();
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"done:true", "iam:preloaded:17,18,19"}));
    EXPECT_TRUE(manager().isPreloaded({"a"}));
    EXPECT_TRUE(preloaded("17")->isReady());
}

TEST_F(IAMManagerTest, TheFirstQualifyingMessageDecidesWhetherOneIsPreloadedForAnEvent) {
    routeFixture();
    json list = fixtureMessages();
    // A message for "purchase" ahead of the fixture's, whose image is never served.
    json blocked = list["messages"][0];
    blocked["id"] = 16;
    blocked.erase("frequency_limit");
    blocked["slides"][0]["resources"][0]["url"] = backend().url("/media/missing.png").absoluteString();
    blocked["slides"][0]["resources"][0]["key"] = "{{@resource:missing}}";
    blocked["slides"][0]["html"] = "<img src=\"{{@resource:missing}}\">";
    list["messages"].insert(list["messages"].begin(), blocked);
    backend().route("GET", "/v2/inappmessaging", BackendAnswer::json(list));
    manager().preload(std::nullopt, {}, record());
    finishPreloads();

    EXPECT_FALSE(manager().hasMessage("purchase")) << "16 decides, and it is not ready";
    EXPECT_FALSE(manager().hasMessage("nobody-listens"));
    LocalDataManager::shared().markMessageShown("16"); // shown once, no limit: no longer a candidate
    EXPECT_TRUE(manager().hasMessage("purchase")) << "now 17 decides";
}

TEST_F(IAMManagerTest, TheEntryObjectPreloadsThroughTheManagerAndCannotShowYet) {
    backend().route("GET", "/v2/inappmessaging", BackendAnswer::empty(500));
    std::optional<Result<bool, KSVError>> outcome;
    ::testing::internal::CaptureStdout();
    Kestrevane::shared().preloadInAppMessages(std::nullopt, std::vector<std::string>{"a"},
                                              [&](Result<bool, KSVError> result) { outcome = result; });
    platform::MainQueue::shared().advance(IAMManager::listRequestDelay);
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(outcome->isFailure());
    EXPECT_EQ(outcome->error().localizedDescription, "Failed to preload in app messages data");
    EXPECT_EQ(outcome->error().localizedFailureReason, "task");

    std::optional<bool> shown;
    Kestrevane::shared().showInAppMessageWith("17", false, [&](bool value) { shown = value; });
    EXPECT_EQ(shown, false);
}


// Lists whose every step answers inside the call that started it: the preload works them in a
// loop, in order, and answers its caller once.
TEST_F(IAMManagerTest, AHundredThousandStepsThatAnswerAtOnceEndOnce) {
    constexpr int items = 100'000;
    struct Case {
        const char* name;
        std::function<void()> preload;
        std::size_t messages;
    };
    const std::vector<Case> cases = {
        {"a message's resources without an address",
         [&] {
             // The answer's text is written out, as it is long.
             std::string list = R"({"messages":[{"id":1,"updated_at":1,"layout":"<html></html>","slides":[)"
                                R"({"index":0,"html":"","resources":[)";
             for (int i = 0; i < items; ++i) {
                 list += std::string(i ? "," : "") + R"({"type":"image","key":"{{@resource:r)" + std::to_string(i) +
                         R"(}}","url":""})";
             }
             backend().route("GET", "/v2/inappmessaging", BackendAnswer::jsonText(list + "]}]}]}"));
             manager().preload(std::nullopt, {}, record());
             platform::MainQueue::shared().advance(IAMManager::listRequestDelay);
         },
         1},
        {"messages with nothing to download",
         [&] {
             // Their pages are taken as written (writing them is one step each on other queues).
             const auto page = message({{"id", 2}, {"updated_at", 1}, {"layout", "<html></html>"}});
             IAMManagerTestAccess::preloadWithPagesWritten(IAMManager::Messages(items, page), record());
         },
         std::size_t{items}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        c.preload();
        ASSERT_TRUE(waitFor([&] { return count("done") > 0 && count("iam:preloaded") > 0; }, 120));
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(count("done:true"), 1u);
        EXPECT_EQ(journal.entries().size(), 2u);
        EXPECT_EQ(manager().lastMessages().size(), c.messages);
        EXPECT_TRUE(manager().taskQueue().empty());
        EXPECT_FALSE(manager().isPreloading());
    }
}

} // namespace
} // namespace kestrevane::testing
