// Game readers made for an opener that presents them itself (the in-app message reader): the
// game's answers reach that opener, not the host's callbacks, and the entry object never keeps
// such a reader.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/GameReaderOpening.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "tests/games/GameReaderFixture.h"

namespace kestrevane::testing {

namespace {

// The opener's side: what the game told it, in order.
class RecordingGameReaderHost final : public GameReaderHost {
public:
    void gameReaderOpenLink(const std::string& link) override { heard.push_back("link:" + link); }
    // Writes one line with only the parts that came. The result is noted by its number of entries,
    // so {"score":5} gives " result:1", and a story with id 7 and slide index 2 gives "
    // story:7/2".
    void gameReaderComplete(const std::string& data, const std::optional<platform::UserInfo>& result,
                            const std::optional<std::string>& link,
                            const std::optional<GameStoryTarget>& story) override {
        std::string line = "complete:" + data;
        if (result) line += " result:" + std::to_string(result->size());
        if (link) line += " link:" + *link;
        if (story) line += " story:" + std::to_string(story->id) + "/" + std::to_string(story->slideIndex);
        heard.push_back(line);
    }
    void gameReaderGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override {
        heard.push_back("goods:" + (skus.empty() ? std::string() : skus.front()));
        // Stored and not called, so the request stays open and the test can see that the reader
        // does not answer on its own.
        goods = std::move(complete);
    }
    void gameReaderGoodItemSelected(const std::shared_ptr<GoodsObjectProtocol>&) override { heard.push_back("item"); }

    std::vector<std::string> heard;
    GoodsCompletion goods;
};

} // namespace

TEST_F(GameReaderTest, MadeReaderAnswersItsOpenerAndIsNotKeptByTheEntryObject) {
    struct Case {
        const char* label;
        std::string body;
        std::vector<std::string> heard;
    };
    // The link and story bodies carry no data, which is why their expected lines have nothing
    // between "complete:" and the next part.
    const Case cases[] = {
        {"result", R"({"data":{"a":1},"result":{"score":5}})", {"complete:{\"a\":1} result:1"}},
        {"link", R"({"openUrl":"https://example.test/x"})", {"complete: link:https://example.test/x"}},
        {"story", R"({"openStory":{"id":7,"slideIndex":2}})", {"complete: story:7/2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one fixture, so entries from the case before must not reach the check at
        // the end of the loop.
        log.clear();
        auto opener = std::make_shared<RecordingGameReaderHost>();
        int disappeared = 0;
        auto made = AreaService<GameReaderOpening>::get()->makeGameReader(
            GameOpening("g1"), opener, platform::UserInfo{{"source", std::string("message")}}, [&] { ++disappeared; });
        auto reader = std::dynamic_pointer_cast<GameReader>(made);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(presentAndLoad(reader));
        EXPECT_FALSE(Kestrevane::shared().gameReader) << "the opener keeps it, not the entry object";
        post(*reader, "gameLoaded", nullptr);
        // The body is a std::string, so the page posts a JSON string holding the text, not a
        // parsed object.
        post(*reader, "gameComplete", c.body);
        platform::MainQueue::shared().advance(1); // the dismissal's animation
        // Waits for the host to be free as well as for the callback, because the next case
        // presents its reader over the same host.
        ASSERT_TRUE(waitFor([&] { return disappeared == 1 && !host->presentedViewController(); }));
        // Runs what is still queued, so that a second call of the disappearance callback would
        // show in the count below.
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(opener->heard, c.heard);
        EXPECT_EQ(disappeared, 1);
        // The fixture's own gameComplete callback writes these entries, so finding none shows that
        // the answer went to the opener alone.
        for (const auto& entry : log.entries())
            EXPECT_EQ(entry.rfind("host:gameComplete", 0), std::string::npos) << "the host's callback was used";
    }
}

// The reader is asked directly and never presented, so no page takes part.
TEST_F(GameReaderTest, MadeReaderAsksItsOpenerForGoodsAndClosesTheWidgetWithoutOne) {
    auto opener = std::make_shared<RecordingGameReaderHost>();
    auto reader = std::dynamic_pointer_cast<GameReader>(
        AreaService<GameReaderOpening>::get()->makeGameReader(GameOpening("g1"), opener, std::nullopt, [] {}));
    ASSERT_TRUE(reader);
    int answers = 0;
    std::optional<GoodsFailure> failure;
    // Counts each answer, so a request answered twice would show as well as one left open.
    auto count = [&](Result<GoodsObjects, GoodsFailure> result) {
        ++answers;
        if (result.isFailure()) failure = result.error();
    };
    reader->getGoodsObject({"sku-1"}, count);
    EXPECT_EQ(opener->heard, std::vector<std::string>{"goods:sku-1"});
    EXPECT_EQ(answers, 0) << "the opener answers when it has the goods";

    // An opener gone by then cannot answer: the widget closes instead of waiting.
    opener.reset();
    // The test held the opener's shared pointer and has dropped it. Had the reader kept the opener
    // alive, this request would be stored there like the first and the count would stay at 0.
    reader->getGoodsObject({"sku-2"}, count);
    platform::MainQueue::shared().runUntilIdle();
    // One answer for two requests: the first was handed to the opener, which never called its
    // completion.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(failure, GoodsFailure::close);
}

} // namespace kestrevane::testing
