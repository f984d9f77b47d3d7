// The custom close a caller runs from code, with its continuation: by the state the reader is
// in, whether a close is reported (with the caller's reading code) and that the continuation
// runs exactly once after the reader is gone.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/ui/ActivityViewController.h"
#include "tests/reader/ReaderTestSupport.h"

namespace kestrevane::testing {
namespace {

class ReaderCustomClose : public ReaderTest {};

TEST_F(ReaderCustomClose, TheContinuationRunsOnceAfterTheReaderIsGoneWhateverItsState) {
    enum class State { presented, notPresented, sheetOver, goods, game };
    struct Case {
        const char* name;
        State state;
        int event;
        bool reported;
    };
    const Case cases[] = {
        {"presented, for a host call", State::presented, 1, true},
        {"presented, for a story a slide asked for", State::presented, 2, true},
        {"never presented", State::notPresented, 1, false},
        {"a share sheet over it", State::sheetOver, 1, true},
        {"goods on screen", State::goods, 1, false},
        {"a game on screen", State::game, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = makeReader(2);
        if (c.state != State::notPresented) {
            present(reader);
            advance(1);
        }
        if (c.state == State::sheetOver) {
            reader->present(std::make_shared<platform::ActivityViewController>(std::vector<std::any>{}), true);
            advance(1);
        }
        if (c.state == State::goods) reader->currentPage()->setGoodsShowing(true);
        if (c.state == State::game) reader->currentPage()->setGameShowing(true);
        closeEvents.clear();
        const auto rowsBefore = readingRows().size();
        int continued = 0;
        bool goneFirst = false;
        reader->close(c.event, [&] {
            ++continued;
            goneFirst = !root->presentedViewController();
        });
        advance(2);
        EXPECT_EQ(continued, 1);
        EXPECT_TRUE(goneFirst) << "the continuation runs once the reader is gone";
        EXPECT_EQ(closeEvents.size(), c.reported ? 1u : 0u);
        // The disappearing reader flushes its rows to the backend: wait for them to arrive.
        const auto expectedRows = rowsBefore + (c.reported ? 1 : 0);
        waitFor([&] { return readingRows().size() >= expectedRows; }, 5);
        const auto rows = readingRows();
        ASSERT_EQ(rows.size(), expectedRows);
        if (c.reported) {
            EXPECT_EQ(closeEvents[0].action, CloseStoryAction::custom);
            EXPECT_EQ(rows.back()[0], c.event);
        }
    }
}

} // namespace
} // namespace kestrevane::testing
