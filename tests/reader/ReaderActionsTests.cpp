// Links a slide follows through the reader: the reading row, the "ClickOnButton" post and the
// host's clickOnButton event (in that order), then the owner, who decides what the link does.
#include <gtest/gtest.h>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "tests/reader/ReaderTestSupport.h"

namespace kestrevane::testing {
namespace {

class ReaderActions : public ReaderTest {};

TEST_F(ReaderActions, LinksAreReportedWithTheStorysPayloadThenHandedToTheOwner) {
    struct Case {
        const char* name;
        StoryType storyType;  // of the story on the page
        ActionType action;
        bool readingRow;
        bool ugcPayload;
    };
    const Case cases[] = {
        {"button link", StoryType::story, ActionType::button, true, false},
        {"link from a game", StoryType::story, ActionType::game, false, false},
        {"user story", StoryType::storyUGC, ActionType::swipe, false, true},
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::Notification> clicks;
    auto token = center.addObserver("ClickOnButton", [&](const platform::Notification& n) {
        clicks.push_back(n);
        log.push_back("ClickOnButton");
    });
    std::vector<KSVEvent::Story::ClickOnButton> events;
    entry().storiesEvent = [&](const KSVEvent::Story& event) {
        if (auto click = std::get_if<KSVEvent::Story::ClickOnButton>(&event.value)) {
            events.push_back(*click);
            log.push_back("event.clickOnButton");
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = makeStory("201", 3, c.storyType == StoryType::storyUGC ? nlohmann::json{{"payload", {{"k", "v"}}}}
                                                                          : nlohmann::json::object());
        story->setType(c.storyType);
        auto reader = makeReader(1);
        reader->stories = std::vector<std::shared_ptr<Story>>{story};
        reader->storyType = c.storyType;
        present(reader);
        log.clear();
        clicks.clear();
        events.clear();
        const auto rowsBefore = readingRows().size();

        reader->openLink("https://example.com/a", c.action);
        EXPECT_EQ(log, (std::vector<std::string>{"ClickOnButton", "owner.openLink(https://example.com/a)"}));
        pump();
        EXPECT_EQ(log.back(), "event.clickOnButton") << "the host's event comes on a later turn";
        ASSERT_EQ(clicks.size(), 1u);
        const auto& info = clicks[0].userInfo;
        EXPECT_EQ(platform::userInfoValue<std::string>(info, "id"), "201");
        EXPECT_EQ(platform::userInfoValue<std::string>(info, "link"), "https://example.com/a");
        EXPECT_EQ(platform::userInfoValue<std::string>(info, "feed"), "feed-a");
        EXPECT_EQ(platform::userInfoValue<std::string>(info, "source"), "list");
        EXPECT_EQ(info.count("ugcPayload") == 1, c.ugcPayload);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].link, "https://example.com/a");
        ASSERT_TRUE(events[0].slideData.storyData);
        EXPECT_EQ(events[0].slideData.storyData->id, "201");
        const auto rows = readingRows();
        ASSERT_EQ(rows.size(), rowsBefore + (c.readingRow ? 1 : 0));
        if (c.readingRow) {
            EXPECT_EQ(rows.back()[0], 2) << "a followed link is reading event 2";
        }
        EXPECT_FALSE(reader->currentPage()->needPushRead());
        reader->closeWithButton("click");
        advance(1);
    }

    // Without a current story only the owner hears of the link.
    auto reader = makeReader(1);
    log.clear();
    reader->openLink("https://example.com/b", ActionType::button);
    pump();
    EXPECT_EQ(log, (std::vector<std::string>{"owner.openLink(https://example.com/b)"}));
    center.removeObserver(token);
}

} // namespace
} // namespace kestrevane::testing
