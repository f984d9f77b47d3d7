// A three-slide story played from the page's construction to the move to the next story, with
// the content cache's events and the slide script's answers, checked by the exact script log,
// the statistics events and the reading rows.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/slide/SlidePageTestSupport.h"

namespace kestrevane::testing {
namespace {

class StoryPlaythroughTest : public SlidePageTest {};

TEST_F(StoryPlaythroughTest, ThreeSlidesFromConstructionToTheNextStory) {
    startSession();
    auto json = storyJSON("301", 3);
    json["script"] = "window.storyReady = true;";
    auto story = makeStory(json);
    auto page = makePage(story);
    ASSERT_NE(page->webView(), nullptr) << "layout cached, assets complete, page asked for: loaded at once";
    auto& web = *page->webView();
    page->setStartIndex(0, false);

    // The pre-cacher reports the story while its layout is still loading.
    reader->deliverCacheEvent("301", CacheEvent::Content{}, std::nullopt);
    reader->deliverCacheEvent("301", CacheEvent::Start{}, std::nullopt);
    EXPECT_EQ(scripts(*page), std::vector<std::string>{}) << "no slide before the layout is ready";

    // The layout document loads and reports itself ready; slide 0 goes in.
    ASSERT_TRUE(platform::WebViewDriver::finishNavigation(web));
    page->layoutRenderReady();
    reader->deliverCacheEvent("301", CacheEvent::Card{1}, std::nullopt);

    // The reader shows the page; the slide loads and starts, its timeline runs out after 3 s.
    page->setIsVisible(true);
    auto play = [&](int index, double durationMs) {
        page->timelineManager()->update(TimelineData{index, 0, 0, TimelineAction::stoper});
        page->slideDidLoad();
        page->slideDidStart();
        page->timelineManager()->update(TimelineData{index, 0, durationMs, TimelineAction::start});
    };
    play(0, 3000);
    advance(3);
    // The slide script answers the end of its time by asking for the next slide.
    page->showNextSlide(page->cardIndex(), true);
    play(1, 5000);
    advance(1.5);
    // A tap in the forward zone.
    page->showNextSlide(page->cardIndex(), true);
    reader->deliverCacheEvent("301", CacheEvent::Card{2}, std::nullopt);
    play(2, 2000);
    advance(2);
    page->showNextSlide(page->cardIndex(), true);
    ASSERT_EQ(reader->calls, std::vector<std::string>{"moveToStory(forward: true)"});

    // The reader moves on: close statistics, then the page is hidden.
    page->sendCloseStatistic("next");
    page->setIsVisible(false);
    page->clearView();

    const std::vector<std::string> expectedScripts = {
        "document.documentElement.dir='ltr'",
        "window.storyReady = true;",
        "show_slide('<p>slide 0</p>');",
        "story_slide_start('{\"muted\": true}');",
        "story_slide_timer_end()",
        "story_slide_stop('{\"prepareForRestart\": false}');",
        "show_slide('<p>slide 1</p>');",
        "story_slide_start('{\"muted\": true}');",
        "story_slide_stop('{\"prepareForRestart\": false}');",
        "show_slide('<p>slide 2</p>');",
        "story_slide_start('{\"muted\": true}');",
        "story_slide_timer_end()",
        "story_slide_stop('{\"prepareForRestart\": true}');",
        "story_slide_stop('{\"prepareForRestart\": false}');",
    };
    EXPECT_EQ(platform::WebViewDriver::javaScriptLog(web), expectedScripts);

    const std::vector<std::string> expectedEvents = {
        "view i=301 w=list f=",
        "open i=301 w=list f=42",
        "slide i=301 si=0 d=3000 f=42",
        "slide i=301 si=1 d=1500 f=42",
        "slide i=301 si=2 d=2000 f=42",
        "close i=301 c=next si=2 st=3 d=6500 f=42",
    };
    EXPECT_EQ(statEvents(expectedEvents.size()), expectedEvents);

    std::vector<std::vector<std::int64_t>> rows;
    for (auto row : readingRows()) {
        if (row.size() > 4) row.resize(4); // the milliseconds of a reading period follow the reader's start time
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::vector<std::int64_t>>{{5, 0, 301}, {1, 1, 301, 0}, {1, 2, 301, 1}}));
    EXPECT_EQ(reader->cacheEvents, (std::vector<std::string>{"301:content", "301:start", "301:card(1)", "301:card(2)"}));
}

} // namespace
} // namespace kestrevane::testing
