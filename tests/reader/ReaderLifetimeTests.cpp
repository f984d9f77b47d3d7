// What a reader leaves behind and picks up again: uncovered after a full-screen controller was
// dismissed with its animation it restores what its disappearance stopped without repeating
// its first appearance, and the shared services it hands callbacks to never keep it alive.
#include <gtest/gtest.h>

#include <algorithm>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "tests/reader/ReaderTestSupport.h"

namespace kestrevane::testing {
namespace {

class ReaderLifetime : public ReaderTest {};

TEST_F(ReaderLifetime, UncoveredReaderRestoresWhatItsDisappearanceStoppedAndTellsTheOwnerNothing) {
    auto reader = makeReader(2);
    present(reader);
    auto page = reader->currentPage();
    loadPage(*page);
    ASSERT_EQ(std::count(log.begin(), log.end(), "owner.willShow"), 1);

    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated);
        auto cover = std::make_shared<platform::ViewController>();
        reader->presentController(cover, platform::ModalPresentationStyle::fullScreen,
                                  platform::ModalTransitionStyle::coverVertical, nullptr);
        advance(1);
        ASSERT_EQ(reader->presentingViewController(), root);
        EXPECT_EQ(StoryAssetsManagerTestAccess::stateObservers(StoryAssetsManager::shared()), 0u)
            << "covered: nothing forwarded";
        EXPECT_FALSE(CacheManager::shared().event);

        cover->dismiss(animated);
        advance(1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "owner.willShow"), 1) << "the first appearance is not repeated";
        EXPECT_EQ(StoryAssetsManagerTestAccess::stateObservers(StoryAssetsManager::shared()), 1u)
            << "asset states reach the pages again";
        EXPECT_TRUE(CacheManager::shared().event) << "pre-caching answers the reader again";
        EXPECT_EQ(reader->currentPage(), page);
        EXPECT_TRUE(reader->isOpened());
    }

    // Closed and presented again, it appears afresh.
    reader->closeWithButton("click");
    advance(1);
    present(reader, 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "owner.willShow"), 2);
    EXPECT_EQ(reader->storyIndex(), 1);
    reader->closeWithButton("click");
    advance(1);
}

TEST_F(ReaderLifetime, CallbacksLeftWithSharedServicesDoNotKeepTheReaderAlive) {
    // Loaded but never presented: it never disappears, so nothing takes its handlers back.
    std::weak_ptr<Reader> unshown;
    {
        auto reader = makeReader(2);
        reader->view();
        ASSERT_EQ(StoryAssetsManagerTestAccess::stateObservers(StoryAssetsManager::shared()), 1u);
        unshown = reader;
    }
    EXPECT_TRUE(unshown.expired());
    EXPECT_EQ(StoryAssetsManagerTestAccess::stateObservers(StoryAssetsManager::shared()), 0u)
        << "a reader that goes stops listening";
    StoryAssetsManagerTestAccess::enterState(StoryAssetsManager::shared(), StoryAssetsState::complete);
    pump();

    // Presented, paged (pre-caching from the new page) and closed.
    std::weak_ptr<Reader> closed;
    {
        auto reader = makeReader(3);
        present(reader);
        reader->openStory(102, 0);
        advance(1);
        ASSERT_EQ(reader->storyIndex(), 1);
        reader->closeWithButton("click");
        advance(1);
        ASSERT_EQ(log.back(), "owner.didClose");
        closed = reader;
    }
    advance(1);
    EXPECT_TRUE(closed.expired());
}

} // namespace
} // namespace kestrevane::testing
