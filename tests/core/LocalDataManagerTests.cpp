#include <gtest/gtest.h>

#include <thread>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

class LocalDataManagerTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        defaults = std::make_unique<platform::UserDefaults>((temporaryFolder / "records.json").string());
        manager = std::make_unique<LocalDataManager>(*defaults);
    }
    void TearDown() override {
        manager.reset();
        defaults.reset();
        CoreTest::TearDown();
    }
    /// Pumps the main queue until the defaults hold `ids` as the opened record of `user`
    /// (marks are written back after the main queue's turn, off the main queue).
    bool writtenBack(const std::string& user, const std::vector<std::string>& ids) {
        return platform::MainQueue::shared().waitPumping(
            [&] { return defaults->stringArray("KSV_LocalData.opened." + user) == ids; }, 5);
    }

    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<LocalDataManager> manager;
};

TEST_F(LocalDataManagerTest, WithoutSettingsNothingIsReadOrWritten) {
    manager->markOpened("s1");
    manager->markMessageShown("m1");
    manager->markBannerShown("b1");
    EXPECT_FALSE(manager->isOpened("s1"));
    EXPECT_FALSE(manager->hasShownMessage("m1"));
    EXPECT_FALSE(manager->messageShownTime("m1"));
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
}

TEST_F(LocalDataManagerTest, RecordsArePerUserAndSurviveAReload) {
    start(userSettings("alice"));
    manager->markOpened("s1");
    manager->markOpened("s2");
    manager->markOpened("s1");
    platform::MainQueue::shared().advance(0.9);  // 09:30:00.9 records 09:30:00
    manager->markMessageShown("m1");
    manager->markBannerShown("b1");
    ASSERT_TRUE(writtenBack("alice", {"s1", "s2"}));

    defaults->reload();
    EXPECT_EQ(defaults->stringArray("KSV_LocalData.opened.alice"), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(manager->messageShownTime("m1"), 1772443800);
    EXPECT_TRUE(manager->hasShownBanner("b1"));
    EXPECT_FALSE(manager->hasShownMessage("b1"));

    entry().setSettings(userSettings("bob"));
    EXPECT_FALSE(manager->isOpened("s1"));
    entry().setSettings(userSettings("alice"));
    EXPECT_TRUE(manager->isOpened("s1"));

    platform::MainQueue::shared().advance(10);
    manager->markMessageShown("m1");
    EXPECT_EQ(manager->messageShownTime("m1"), 1772443810);
}

TEST_F(LocalDataManagerTest, UserIDsCannotOverwriteOtherRecords) {
    // User ids that equal keys of other records of the library or the host.
    defaults->set(platform::PlistValue(platform::PlistValue::Dictionary{}), "KSV_assets_data");
    defaults->set(platform::PlistValue(std::vector<std::string>{"row"}), "statistic_data");
    for (const std::string user : {"KSV_assets_data", "statistic_data", "", "IAM_"}) {
        entry().setSettings(userSettings(user));
        manager->markOpened("story");
        manager->markMessageShown("m");
        EXPECT_TRUE(manager->isOpened("story"));
    }
    EXPECT_EQ(defaults->object("KSV_assets_data"),
              platform::PlistValue(platform::PlistValue::Dictionary{}));
    EXPECT_EQ(defaults->stringArray("statistic_data"), (std::vector<std::string>{"row"}));
}

TEST_F(LocalDataManagerTest, ReadsTheEarlierLayoutAndCarriesItOver) {
    defaults->set(platform::PlistValue(std::vector<std::string>{"old"}), "carol");
    defaults->set(platform::PlistValue(platform::PlistValue::Dictionary{{"m0", platform::PlistValue(5)}}),
                  "IAM_carol");
    defaults->set(platform::PlistValue(std::vector<std::string>{"not a dictionary"}), "IAB_carol");
    entry().setSettings(userSettings("carol"));
    EXPECT_TRUE(manager->isOpened("old"));
    EXPECT_EQ(manager->messageShownTime("m0"), 5);
    EXPECT_FALSE(manager->hasShownBanner("anything"));

    manager->markOpened("new");
    manager->markBannerShown("b");
    EXPECT_TRUE(writtenBack("carol", {"old", "new"}));
    EXPECT_TRUE(manager->hasShownBanner("b"));
    EXPECT_EQ(defaults->stringArray("carol"), (std::vector<std::string>{"old"}));
}

TEST_F(LocalDataManagerTest, ConcurrentMarksAreAllKept) {
    entry().setSettings(userSettings("dave"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) manager->markOpened(std::to_string(t) + "-" + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) EXPECT_TRUE(manager->isOpened(std::to_string(t) + "-" + std::to_string(i)));
    }
    EXPECT_TRUE(platform::MainQueue::shared().waitPumping(
        [&] {
            auto record = defaults->stringArray("KSV_LocalData.opened.dave");
            return record && record->size() == 100u;
        },
        5));
}

// Marks are kept in memory and reach the defaults after the main queue's turn: a turn that
// marks many stories writes once, and nothing marked is lost when the manager goes first.
TEST_F(LocalDataManagerTest, MarksReachTheDefaultsAfterTheTurnAndWhenTheManagerEnds) {
    entry().setSettings(userSettings("erin"));
    bool recordedDuringTheTurn = true;
    platform::MainQueue::shared().async([&] {
        for (int i = 0; i < 500; ++i) manager->markOpened(std::to_string(i));
        manager->markOpened("7"); // already marked: no change
        recordedDuringTheTurn = defaults->object("KSV_LocalData.opened.erin").has_value();
    });
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) expected.push_back(std::to_string(i));
    EXPECT_TRUE(writtenBack("erin", expected));
    EXPECT_FALSE(recordedDuringTheTurn);

    manager->markOpened("last");
    manager.reset();
    expected.push_back("last");
    EXPECT_EQ(defaults->stringArray("KSV_LocalData.opened.erin"), expected);
}

// A write-back that never ran (the main queue's items were dropped) does not stop later ones.
TEST_F(LocalDataManagerTest, AWriteBackDroppedWithTheMainQueueIsScheduledAgain) {
    entry().setSettings(userSettings("gina"));
    manager->markOpened("a");
    platform::MainQueue::shared().discardPending();
    manager->markOpened("b");
    EXPECT_TRUE(writtenBack("gina", {"a", "b"}));
}

// The kept records follow the defaults: after a reload they are read again.
TEST_F(LocalDataManagerTest, AReloadOfTheDefaultsIsReadAgain) {
    entry().setSettings(userSettings("frank"));
    manager->markOpened("a");
    ASSERT_TRUE(writtenBack("frank", {"a"}));
    defaults->set(platform::PlistValue(std::vector<std::string>{"b"}), "KSV_LocalData.opened.frank");
    defaults->synchronize();
    defaults->reload();
    EXPECT_FALSE(manager->isOpened("a"));
    EXPECT_TRUE(manager->isOpened("b"));
}

} // namespace
} // namespace kestrevane::testing
