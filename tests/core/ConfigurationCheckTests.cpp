/*
 * Drives the public operations of the entry object into states where a configuration check fails
 * and pins what the host then sees. The core is a table: an operation maps the checks it runs to
 * the expected message, kind and notification, and a nested loop tries the table against six
 * failing states. The fixture's `arrange` creates such a state on a freshly reset entry object,
 * and the main queue is drained by hand so that immediate effects can be told from queued ones.
 * The remaining tests pin size limits, the errors passed to preload completions, and one delay.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

using Kind = KSVEvent::Failure::Kind;

// The position in this list appears, plus one, in the trace of a failed round: `deviceID` has
// value 3 and is printed as "check 4". Inserting a value in the middle therefore renumbers the
// traces.
enum class Failing { serviceKey, settings, anonymous, deviceID, userIDSize, tagSize };

// The same `message` is expected twice when a notification is posted: in the failure event and
// under the "message" key of the notification's user info.
struct Expected {
    std::string message;
    Kind kind;
    std::string notification;  // "" when the operation posts none
};

// The escaped size is 4000 + 99 * 3 = 4297 bytes, which is over the limit although each single tag
// is short.
std::vector<std::string> bigTags() {
    // 100 valid tags of 40 letters: 4000 letters plus 99 encoded commas.
    return std::vector<std::string>(100, std::string(40, 't'));
}

class ConfigurationCheckTest : public CoreTest {
protected:
    // Must run right after a SetUp, because the service key case does nothing and relies on an
    // entry object that was never started. That state lacks the settings as well as the key, so it
    // also shows which of the two an operation checks first. The other cases start the library
    // with a key and break one further condition.
    void arrange(Failing failing) {
        switch (failing) {
        case Failing::serviceKey: break;
        case Failing::settings: start(std::nullopt); break;
        case Failing::anonymous: start(Settings("u", std::nullopt, true, {})); break;
        case Failing::deviceID:
            // The flag lives on the entry object, which the next SetUp replaces, so the change
            // does not reach later rounds. The empty user ID below is needed too: the device ID
            // check passes when there is a user ID.
            entry().isDeviceIDEnabled = false;
            start(userSettings(""));
            break;
        // 255 bytes is the smallest size that fails; 254 still passes.
        case Failing::userIDSize: start(userSettings(std::string(255, 'u'))); break;
        case Failing::tagSize: start(userSettings("u", bigTags())); break;
        }
    }
};

// The operations append their own ending to these two prefixes. Endings after the anonymous prefix
// carry a full stop and those after the settings prefix do not, and the comparison is exact.
const std::string kNeedSettings = "Need set settings to Kestrevane before ";
const std::string kAnonymous = "The anonymous parameter is enabled. With these settings, it is not possible to ";

struct Operation {
    std::string name;
    // Runs the operation; calls `completed` when its completion runs (if it has one).
    std::function<void(Kestrevane&, std::function<void()> completed)> run;
    // A check without an entry here is a statement too: the test then demands that the operation
    // stays silent in that state. Leaving out an entry by mistake makes the round fail instead of
    // skipping it.
    std::map<Failing, Expected> reports;
};

const Expected kKey{"Need set service key in Kestrevane", Kind::networkFailure, "NetworkFailure"};
const Expected kDevice{ConfigurationMessages::deviceID, Kind::storyFailure, "StoryFailure"};
const Expected kSize{"UserID size exceeds 255 bytes", Kind::storyFailure, "StoryFailure"};
const Expected kTags{"The total size of the tag in escaped format exceeds 4000 bytes", Kind::storyFailure,
                     "StoryFailure"};

// The differences between the rows are the point. The tag operations expect the settings message
// even when the key is missing, so for them both states give the same report. `showStory` has no
// entry for anonymous users or tag size, and must therefore report nothing there. An empty
// notification name marks in-app message failures that reach the host through the event alone.
std::vector<Operation> operations() {
    return {
        {"preloadGames", [](Kestrevane& k, auto) { k.preloadGames(); },
         {{Failing::serviceKey, kKey},
          {Failing::settings, {kNeedSettings + "preload games", Kind::networkFailure, "NetworkFailure"}},
          {Failing::anonymous, {kAnonymous + "preload games.", Kind::networkFailure, "NetworkFailure"}}}},
        {"showStory",
         [](Kestrevane& k, auto done) { k.showStory("1", nullptr, std::nullopt, [done](bool) { done(); }); },
         {{Failing::serviceKey, kKey},
          {Failing::settings, {kNeedSettings + "show the story", Kind::networkFailure, "NetworkFailure"}},
          {Failing::deviceID, kDevice},
          {Failing::userIDSize, kSize}}},
        {"showOnboardings",
         [](Kestrevane& k, auto done) {
             k.showOnboardings("onboarding", 5, nullptr, std::nullopt, std::nullopt, [done](bool) { done(); });
         },
         {{Failing::serviceKey, kKey},
          {Failing::settings, {kNeedSettings + "show onboarding", Kind::networkFailure, "NetworkFailure"}},
          {Failing::anonymous, {kAnonymous + "display onboarding.", Kind::networkFailure, "NetworkFailure"}},
          {Failing::deviceID, kDevice},
          {Failing::userIDSize, kSize},
          {Failing::tagSize, kTags}}},
        {"getStackFeed",
         [](Kestrevane& k, auto done) { k.getStackFeed(std::nullopt, [done](auto) { done(); }); },
         {{Failing::serviceKey, kKey},
          {Failing::settings, {kNeedSettings + "create StoryView", Kind::networkFailure, "NetworkFailure"}},
          {Failing::deviceID, kDevice},
          {Failing::userIDSize, kSize},
          {Failing::tagSize, kTags}}},
        {"showInAppMessageWith(id)",
         [](Kestrevane& k, auto done) { k.showInAppMessageWith("7", false, [done](bool) { done(); }); },
         {{Failing::serviceKey, kKey},
          {Failing::settings, {kNeedSettings + "show the InAppMessage", Kind::networkFailure, "NetworkFailure"}},
          {Failing::anonymous, {kAnonymous + "display InAppMessages.", Kind::networkFailure, "NetworkFailure"}},
          {Failing::deviceID, {ConfigurationMessages::deviceID, Kind::inAppMessageFailure, ""}},
          {Failing::userIDSize, {"UserID size exceeds 255 bytes", Kind::inAppMessageFailure, ""}}}},
        {"showInAppMessageWith(event)",
         [](Kestrevane& k, auto done) {
             // Showing by event also checks the tag size, which showing by id does not, hence the
             // additional entry in this row.
             k.showInAppMessageWith("open", false, std::nullopt, [done](bool) { done(); });
         },
         {{Failing::serviceKey, kKey},
          {Failing::settings, {kNeedSettings + "show the InAppMessage", Kind::networkFailure, "NetworkFailure"}},
          {Failing::anonymous, {kAnonymous + "display InAppMessages.", Kind::networkFailure, "NetworkFailure"}},
          {Failing::deviceID, {ConfigurationMessages::deviceID, Kind::inAppMessageFailure, ""}},
          {Failing::userIDSize, {"UserID size exceeds 255 bytes", Kind::inAppMessageFailure, ""}},
          {Failing::tagSize, {ConfigurationMessages::tagSize, Kind::inAppMessageFailure, ""}}}},
        {"setTags", [](Kestrevane& k, auto) { k.setTags({"a"}); },
         {{Failing::serviceKey, {kNeedSettings + "adding tags", Kind::networkFailure, "NetworkFailure"}},
          {Failing::settings, {kNeedSettings + "adding tags", Kind::networkFailure, "NetworkFailure"}}}},
        {"addTags", [](Kestrevane& k, auto) { k.addTags({"a"}); },
         {{Failing::serviceKey, {kNeedSettings + "adding tags", Kind::networkFailure, "NetworkFailure"}},
          {Failing::settings, {kNeedSettings + "adding tags", Kind::networkFailure, "NetworkFailure"}}}},
        {"removeTags", [](Kestrevane& k, auto) { k.removeTags({"a"}); },
         {{Failing::serviceKey, {kNeedSettings + "remove tags", Kind::networkFailure, "NetworkFailure"}},
          {Failing::settings, {kNeedSettings + "remove tags", Kind::networkFailure, "NetworkFailure"}}}},
    };
}

const std::vector<Failing> kAllFailing = {Failing::serviceKey, Failing::settings, Failing::anonymous,
                                          Failing::deviceID, Failing::userIDSize, Failing::tagSize};

// For every operation and every failing check: exactly the first failing check of the
// operation is reported, the event after the operation returned, the notification at once and
// before the completion; a check the operation does not run reports nothing.
TEST_F(ConfigurationCheckTest, OperationsTimesFailingCheck) {
    for (const auto& operation : operations()) {
        for (Failing failing : kAllFailing) {
            SCOPED_TRACE(operation.name + " / check " + std::to_string(static_cast<int>(failing) + 1));
            // The framework has already run SetUp once, so a round begins by undoing the previous
            // one; the framework's own TearDown closes the last. Without the reset, the service
            // key round of the next operation would still find the key set by earlier rounds.
            TearDown();
            SetUp();
            std::vector<std::string> sequence;
            // The handler is installed before `arrange` so that a failure raised while starting
            // would be seen as well. It keeps the address of `sequence`, which is why the queue
            // has to be drained before the round ends.
            recordFailures(&sequence);
            arrange(failing);
            // Created after `arrange`, so notifications posted while the library starts are not
            // counted against the operation.
            NotificationRecorder recorder({"NetworkFailure", "StoryFailure", "BannersFailure",
                                           "InAppMessageFailure"}, &sequence);
            int completions = 0;
            operation.run(entry(), [&] {
                ++completions;
                sequence.push_back("completion");
            });
            EXPECT_TRUE(failures.empty()) << "the event must wait for the main queue";
            platform::MainQueue::shared().runUntilIdle();

            // No entry means the operation does not run this check. For example, `preloadGames`
            // with a 255 byte user ID must leave both recorders empty.
            auto it = operation.reports.find(failing);
            if (it == operation.reports.end()) {
                EXPECT_TRUE(failures.empty());
                EXPECT_TRUE(recorder.posts.empty());
                continue;
            }
            const Expected& expected = it->second;
            // An ASSERT leaves the whole test, so the remaining rounds are not run after it fails.
            // It is needed here because the next lines index the first element.
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].message, expected.message);
            EXPECT_EQ(failures[0].kind, expected.kind);
            // Rebuilds the expected order from the table. `showStory` without a device ID gives
            // notification, completion, event; `preloadGames` without a key gives notification,
            // event; an in-app message without a device ID gives completion, event.
            std::vector<std::string> order;
            if (!expected.notification.empty()) {
                ASSERT_EQ(recorder.posts.size(), 1u);
                EXPECT_EQ(recorder.posts[0].name, expected.notification);
                EXPECT_EQ(platform::userInfoValue<std::string>(recorder.posts[0].userInfo, "message"),
                          expected.message);
                order.push_back("notification:" + expected.notification);
            } else {
                EXPECT_TRUE(recorder.posts.empty());
            }
            // The table does not say which operations have a completion, so its place is checked
            // only when it ran.
            if (completions > 0) order.push_back("completion");
            order.push_back("event");
            EXPECT_EQ(sequence, order);
            EXPECT_LE(completions, 1);
        }
    }
}

// The third and fourth cases separate bytes from letters: 100 two-byte letters are 200 bytes and
// pass, while 200 of them are 400 bytes and fail, although a count of letters would stay below
// 255.
TEST_F(ConfigurationCheckTest, UserIDSizeCountsUTF8Bytes) {
    struct Case {
        std::string userID;
        bool fails;
    };
    std::string twoByte;
    for (int i = 0; i < 100; ++i) twoByte += "ж";
    const std::vector<Case> cases = {{std::string(254, 'a'), false}, {std::string(255, 'a'), true},
                                     {twoByte, false}, {twoByte + twoByte, true}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        recordFailures();
        start(userSettings(c.userID));
        // Starts as true so that a completion that never runs fails the test. The story is not
        // shown for accepted IDs either, so only the failure events tell the cases apart.
        bool shown = true;
        entry().showStory("1", nullptr, std::nullopt, [&](bool s) { shown = s; });
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_FALSE(shown);
        EXPECT_EQ(!failures.empty(), c.fails) << c.userID.size();
    }
}

// A single space counts as a user ID. With device IDs disabled it still passes, whereas the empty
// string used by `arrange` fails; trimming the ID before the check would break this.
TEST_F(ConfigurationCheckTest, DeviceIDCheckNeedsAnEmptyUserID) {
    recordFailures();
    entry().isDeviceIDEnabled = false;
    start(userSettings(" "));
    entry().showStory("1", nullptr, std::nullopt, [](bool) {});
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(failures.empty());
}

TEST_F(ConfigurationCheckTest, EscapedTagSize) {
    EXPECT_EQ(escapedTagsSize({}), 0u);
    // The comma between two tags is counted in its three-byte percent-encoded form, while `_` and
    // `-` stay one byte. A two-byte letter, as on the next line, becomes two escapes of three
    // bytes, 6 in all.
    EXPECT_EQ(escapedTagsSize({"ab", "c_d-1"}), 2u + 3u + 5u);
    EXPECT_EQ(escapedTagsSize({"я"}), 6u);
    // Valid tags of at most 50 letters joined by encoded commas, 3999 bytes in all.
    std::vector<std::string> at3999;
    std::size_t size = 0;
    // Adds a full tag only while room remains for another comma and at least one letter. The first
    // tag brings 50 bytes and later ones 53, so the loop stops after 75 tags at 50 + 74 * 53 =
    // 3972 bytes. The last tag then gets 3999 - 3972 - 3 = 24 letters.
    while (size + 3 + 50 + 3 + 1 <= 3999) {
        size += (at3999.empty() ? 0 : 3) + 50;
        at3999.push_back(std::string(50, 'a'));
    }
    at3999.push_back(std::string(3999 - size - 3, 'a'));
    EXPECT_EQ(escapedTagsSize(at3999), 3999u);
    auto at4000 = at3999;
    at4000.back() += "a";
    EXPECT_EQ(escapedTagsSize(at4000), 4000u);

    // The limit is exclusive: 3999 bytes pass and 4000 already fail. Both lists go through
    // `getStackFeed`, one of the operations that check the tag size.
    for (auto [tags, fails] : {std::pair{at3999, false}, std::pair{at4000, true}}) {
        TearDown();
        SetUp();
        recordFailures();
        start(userSettings("u", tags));
        entry().getStackFeed(std::nullopt, [](auto) {});
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(!failures.empty(), fails);
    }
}

TEST_F(ConfigurationCheckTest, PreloadInAppMessagesCompletesWithErrors) {
    struct Case {
        // Kept as a function so that it acts on the entry object created by the SetUp of its own
        // round, not on the one present when the table is built.
        std::function<void()> arrange;
        std::string reason;
        // A missing key or missing settings reach the caller only through the completion; the
        // anonymous and tag size cases send a failure event as well.
        bool reported;
    };
    const std::vector<Case> cases = {
        {[] {}, "Need set service key in Kestrevane", false},
        {[this] { start(std::nullopt); }, kNeedSettings + "preload InAppMessages", false},
        {[this] { start(Settings("u", std::nullopt, true, {})); }, kAnonymous + "preload InAppMessages.", true},
        {[this] { start(userSettings("u", bigTags())); }, ConfigurationMessages::tagSize, true},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        recordFailures();
        c.arrange();
        // Results are collected in a list so that a completion that runs twice is noticed as well
        // as one that never runs.
        std::vector<Result<bool, KSVError>> results;
        entry().preloadInAppMessages(std::nullopt, std::nullopt, [&](auto result) { results.push_back(result); });
        platform::MainQueue::shared().runUntilIdle();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].isFailure());
        EXPECT_EQ(results[0].error().localizedDescription, "Failed to preload in app messages data");
        EXPECT_EQ(results[0].error().localizedFailureReason, c.reason);
        EXPECT_EQ(results[0].error().domain, "");
        EXPECT_EQ(results[0].error().code, 0);
        EXPECT_EQ(failures.size(), c.reported ? 1u : 0u);
    }
}

// Banners share the in-app messages' refusal step; only a missing service key has its own
// description.
TEST_F(ConfigurationCheckTest, PreloadBannersCompletesWithErrors) {
    struct Case {
        std::function<void()> arrange;
        std::string description;
        std::string reason;
        bool reported;
    };
    const std::string description = "Failed to preload in banners data";
    const std::vector<Case> cases = {
        {[] {}, "Failed to preload banners data", "Need set service key in Kestrevane", false},
        {[this] { start(std::nullopt); }, description, kNeedSettings + "preload KSVBanners", false},
        {[this] { start(Settings("u", std::nullopt, true, {})); }, description, kAnonymous + "preload KSVBanners.",
         true},
        {[this] { start(userSettings("u", bigTags())); }, description, ConfigurationMessages::tagSize, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TearDown();
        SetUp();
        recordFailures();
        c.arrange();
        std::vector<Result<bool, KSVError>> results;
        // The description differs only in the first case, so a missing key must be told apart
        // before the step that handles the other refusals.
        entry().preloadBanners("place", [&](auto result) { results.push_back(result); });
        platform::MainQueue::shared().runUntilIdle();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].isFailure());
        EXPECT_EQ(results[0].error().localizedDescription, c.description);
        EXPECT_EQ(results[0].error().localizedFailureReason, c.reason);
        EXPECT_EQ(failures.size(), c.reported ? 1u : 0u);
    }
}

// The two advances bracket the delay without real waiting: at 0.49 seconds nothing has run, and at
// 0.49 + 0.02 = 0.51 seconds the preload has run exactly once.
TEST_F(ConfigurationCheckTest, PreloadGamesSchedulesThePreloadHalfASecondLater) {
    int preloads = 0;
    auto games = std::make_shared<GamesStub>();
    games->onPreload = [&] { ++preloads; };
    ScopedService<Games> registered{games};
    start(userSettings("u"));
    entry().preloadGames();
    platform::MainQueue::shared().advance(0.49);
    EXPECT_EQ(preloads, 0);
    platform::MainQueue::shared().advance(0.02);
    EXPECT_EQ(preloads, 1);
}

} // namespace
} // namespace kestrevane::testing
