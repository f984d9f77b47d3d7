/*
 * Checks that tag changes through the entry object alter the current settings while leaving the
 * session alone and posting nothing. Setting and adding filter the tags first; removing does not,
 * and it edits the array that copies share. The last test makes a change from a second thread
 * while the main thread runs its queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

class TagOperationsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        start(userSettings("u", {"a", "b"}));
        // Set after the start, so that a tag change that dropped the session would be noticed.
        network().setSession(Session{"session-1", 3600, 0});
    }
    // Sorted so that the checks do not depend on the order in which added tags are stored.
    std::vector<std::string> sortedTags() {
        auto tags = entry().settings()->tags();
        std::sort(tags.begin(), tags.end());
        return tags;
    }
};

TEST_F(TagOperationsTest, SetAddRemoveChangeTagsWithoutTouchingTheSession) {
    NotificationRecorder recorder({"RefreshLists", "SessionUpdate", "LayoutDirectionDidChangeNotification",
                                   "NetworkFailure"});
    auto logger = recordLogs();

    entry().setTags({"x", "bad tag", "y"});
    EXPECT_EQ(entry().settings()->tags(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(logger->records.size(), 1u);

    // "y" is already there and is not doubled; "-no" breaks the tag rule.
    entry().addTags({"y", "z", "-no"});
    EXPECT_EQ(sortedTags(), (std::vector<std::string>{"x", "y", "z"}));

    entry().removeTags({"y", "never-set"});
    EXPECT_EQ(sortedTags(), (std::vector<std::string>{"x", "z"}));

    // A copy's tag write stays in the copy until it is given back to the client.
    auto copy = *entry().settings();
    copy.setTags({"bad tag", "k"});
    EXPECT_EQ(sortedTags(), (std::vector<std::string>{"x", "z"}));
    // Goes past the entry object's filter, so "bad tag" reaches the current settings. The session
    // survives, because tags are not part of the identity.
    network().setSettings(copy);
    auto before = *entry().settings();
    entry().removeTags({"bad tag"});  // removal does not filter, and edits the shared array
    EXPECT_EQ(sortedTags(), (std::vector<std::string>{"k"}));
    EXPECT_EQ(before.tags(), (std::vector<std::string>{"k"}));

    EXPECT_TRUE(network().hasSession());
    EXPECT_TRUE(recorder.posts.empty());
}

TEST_F(TagOperationsTest, FromAnotherThreadTheChangeRunsOnTheMainThread) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
        entry().setTags({"from-thread"});
        done = true;
    });
    // The main thread has to keep running its queue here, since the change is carried out there; a
    // plain join would leave it with nothing to run it.
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping([&] { return done.load(); }, 10));
    caller.join();
    EXPECT_EQ(entry().settings()->tags(), (std::vector<std::string>{"from-thread"}));
}

} // namespace
} // namespace kestrevane::testing
