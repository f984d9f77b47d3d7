// What pages ask of the reader: shares (the share sheet or the host's own share, with what each
// gets, the page paused and answered), and links a slide follows (the reading row, the
// "ClickOnButton" post and the host's clickOnButton event in that order, then the owner, who
// decides what the link does).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/SharingObject.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/ActivityViewController.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/PopoverPresentationController.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/reader/ReaderShare.h"
#include "KestrevaneSDK/slide/CustomGoodsView.h"
#include "testing/LongPicture.h"
#include "tests/reader/ReaderTestSupport.h"

namespace kestrevane::testing {
namespace {

// Fixture shared by the share, link and goods tests. It adds a reader already presented on a
// loaded page, and a quick look at the newest script that page was asked to run.
class ReaderActions : public ReaderTest {
protected:
    /// A reader on one playing story whose slide 0 carries an event payload.
    std::shared_ptr<LoggedReader> playingReader() {
        // Slide 0 is the slide shown, so its payload "p-0" is the one a hosted share is later
        // expected to carry.
        auto story = makeStory("201", 1, {{"slides", {{{"index", 0}, {"html", "<p>0</p>"},
                                                          {"event_payload", {{"event_type", "view"}, {"payload", "p-0"}}}}}}});
        auto reader = makeReader(1);
        reader->stories = std::vector<std::shared_ptr<Story>>{story};
        present(reader);
        // The stories must be set before the reader is presented, and the page exists only after
        // that. Callers get it back loaded, so they can go straight to sharing.
        loadPage(*reader->currentPage());
        return reader;
    }
    // An empty string stands for a page that has run no script. A comparison then fails with a
    // readable message, where back() on an empty vector would be undefined.
    static std::string lastScript(const CurrentStoryView& page) {
        auto all = scripts(page);
        return all.empty() ? "" : all.back();
    }
};

// A 1 x 1 GIF, with a line break and padding a page might leave in its Base64.
const std::string kShareImage = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\n";

// Wraps a share the way a slide sends it, under "config". A share button's request has its "url"
// at the top level instead, which is how the tests below tell the two kinds apart.
nlohmann::json slideShare(nlohmann::json config) { return {{"config", std::move(config)}}; }

// Runs each request through the whole share: pause, reading row, offer, answer, close. Only the
// offer and the form of the answer differ between cases, so the checks before and after the branch
// hold for all of them.
TEST_F(ReaderActions, SharesGiveTheSheetOrTheHostWhatEachTakesAndAnswerThePage) {
    struct Case {
        const char* name;
        nlohmann::json request;
        bool fromSlide;
        // Decides whether a customShare handler is installed. With one the share goes to the host,
        // and without one it goes to the sheet.
        bool hostShare;
        // What is offered: the sheet's item count, or the host's text / images / link / payload.
        std::optional<std::size_t> sheetItems;
        // The last three fields are compared only when sheetItems is empty, so sheet cases leave
        // them at nothing or zero.
        std::optional<std::string> text;
        std::size_t images;
        std::optional<std::string> link;
    };
    // Holds a text, two images and a link, so the two targets can be told apart. The sheet is
    // expected to get 1 item, the link alone, while the host gets the text, both images and the
    // link. Without a link, as in the last case, the sheet gets the text and the image, 2 items.
    const nlohmann::json full = slideShare({{"text", "Look"},
                                            {"files", {{{"type", "image/gif"}, {"file", kShareImage}},
                                                       {{"type", "image/gif"}, {"file", kShareImage}}}},
                                            {"url", "https://example.com/s"}});
    const Case cases[] = {
        {"share button link", {{"url", "https://example.com/b"}}, false, false, 1u, std::nullopt, 0, std::nullopt},
        {"slide config to the sheet: only the link", full, true, false, 1u, std::nullopt, 0, std::nullopt},
        {"slide config to the host: everything", full, true, true, std::nullopt, "Look", 2, "https://example.com/s"},
        {"text and an image to the sheet", slideShare({{"text", "T"}, {"files", {{{"type", "image/gif"}, {"file", kShareImage}}}}}),
         true, false, 2u, std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = playingReader();
        auto page = reader->currentPage();
        std::optional<SharingObject> hosted;
        std::function<void(bool)> answerHost;
        // Clears the handler of the pass before, which captured that pass's locals by reference
        // and must not be called once they are gone.
        entry().customShare = nullptr;
        if (c.hostShare) {
            entry().customShare = [&](const SharingObject& object, std::function<void(bool)> done) {
                hosted = object;
                answerHost = std::move(done);
            };
        }
        // Counted once the reader is up, so the check for one more row measures the share alone
        // and not anything recorded while presenting.
        const auto rowsBefore = readingRows().size();
        reader->share(c.request, c.fromSlide, nullptr);
        // The pause is expected as soon as share returns, before the clock moves, and for the host
        // as well as the sheet.
        EXPECT_EQ(lastScript(*page), "story_slide_pause();");
        EXPECT_TRUE(page->shareShowing());
        ASSERT_EQ(readingRows().size(), rowsBefore + 1);
        EXPECT_EQ(readingRows().back()[0], 1) << "a share is reading event 1";

        if (c.sheetItems) {
            advance(1);
            auto sheet = std::dynamic_pointer_cast<platform::ActivityViewController>(reader->presentedViewController());
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->activityItems().size(), *c.sheetItems);
            // The answer script quotes this ID, so it has to be set before the share completes.
            // Here "s1" comes back in share_complete('s1', false).
            page->setShareID("s1");
            sheet->simulateCompletion(std::nullopt, false);  // cancelled
            advance(1);
            // A slide's answer is searched for among all scripts, since others may follow it. A
            // share button has no ID to answer, so its page is just resumed, and that must be the
            // last script.
            const auto evaluated = scripts(*page);
            if (c.fromSlide) {
                EXPECT_NE(std::find(evaluated.begin(), evaluated.end(), "share_complete('s1', false);"), evaluated.end());
            } else {
                EXPECT_EQ(evaluated.back(), "story_slide_resume();");
            }
        } else {
            ASSERT_TRUE(hosted);
            EXPECT_EQ(hosted->text, c.text);
            // A missing image list counts as zero images, so the case table needs no separate way
            // to say "none".
            EXPECT_EQ(hosted->images ? hosted->images->size() : 0u, c.images);
            EXPECT_EQ(hosted->link, c.link);
            EXPECT_EQ(hosted->payload, "p-0") << "the payload of the slide shown";
            page->setShareID("s1");
            answerHost(true);
            // Answers with the opposite value on purpose. If it got through, the last script would
            // be share_complete('s1', false) and the next check would fail.
            answerHost(false);  // a second answer changes nothing
            EXPECT_EQ(lastScript(*page), "share_complete('s1', true);");
        }
        EXPECT_FALSE(page->shareShowing());
        reader->closeWithButton("click");
        advance(1);
    }
}

// A share sheet the platform will not present (something is being presented over the reader)
// ends the share as one dismissed without sharing: the slide is answered or resumed at once.
TEST_F(ReaderActions, AShareSheetThePlatformRefusesEndsTheShareAndTheSlideGoesOn) {
    // Both kinds of share are refused in turn because they end differently: a slide is told false
    // for its share ID, while a share button's page is resumed.
    for (bool fromSlide : {false, true}) {
        SCOPED_TRACE(fromSlide ? "slide share" : "share button");
        auto reader = playingReader();
        auto page = reader->currentPage();
        entry().customShare = nullptr;
        // Presented with animation and without advancing the clock, so this presentation is still
        // under way when the share is asked for.
        reader->present(std::make_shared<platform::ViewController>(), true);
        // Set before the share, unlike in the test above, because the refusal is answered inside
        // the share call itself.
        page->setShareID("s1");
        const nlohmann::json request = fromSlide ? slideShare({{"url", "https://example.com/s"}})
                                                 : nlohmann::json{{"url", "https://example.com/b"}};
        // The script list keeps growing over the page's life. Only what lies past this count
        // belongs to the share, so an earlier resume cannot pass for the answer.
        const auto before = scripts(*page).size();
        reader->share(request, fromSlide, nullptr);
        EXPECT_FALSE(page->shareShowing());
        const auto all = scripts(*page);
        const std::vector<std::string> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        const std::string answer = fromSlide ? "share_complete('s1', false);" : "story_slide_resume();";
        EXPECT_NE(std::find(after.begin(), after.end(), answer), after.end()) << ::testing::PrintToString(after);
        EXPECT_FALSE(std::dynamic_pointer_cast<platform::ActivityViewController>(reader->presentedViewController()));
        // Lets the covering controller finish presenting before it is dismissed. The reader is
        // then free to close.
        advance(1);
        reader->dismiss(false);
        advance(1);
        reader->closeWithButton("click");
        advance(1);
    }
}

TEST_F(ReaderActions, SharesWithNothingUsableResumeAtOnceAndPageFilesAreBounded) {
    auto reader = playingReader();
    auto page = reader->currentPage();
    bool hostCalled = false;
    entry().customShare = [&](const SharingObject&, std::function<void(bool)>) { hostCalled = true; };
    // Each request fails for its own reason: a file type that is not an image although the bytes
    // are a GIF, an image type whose bytes are no picture, a link that is a number, and an empty
    // request. The first two have "config" and so are passed as slide shares, the other two as
    // share button ones.
    for (const auto& request : {slideShare({{"files", {{{"type", "video/mp4"}, {"file", kShareImage}}}}}),
                                slideShare({{"files", {{{"type", "image/png"}, {"file", "bm90IGFuIGltYWdl"}}}}}),
                                nlohmann::json{{"url", 7}}, nlohmann::json::object()}) {
        SCOPED_TRACE(request.dump());
        reader->share(request, request.contains("config"), nullptr);
        // Even a slide's request ends in a plain resume here and not in share_complete, as no
        // share was ever started.
        EXPECT_EQ(lastScript(*page), "story_slide_resume();");
        EXPECT_FALSE(page->shareShowing());
        EXPECT_EQ(reader->presentedViewController(), nullptr);
    }
    EXPECT_FALSE(hostCalled);

    // A page offering many images: at most ten are taken.
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 14; ++i) many.push_back({{"type", "image/gif"}, {"file", kShareImage}});
    // Calls the content reader directly, without a reader on screen. Of the 14 valid images
    // offered, only kReaderShareMaxFiles may be kept.
    auto content = readerShareContent(slideShare({{"files", many}}), true);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->images.size(), kReaderShareMaxFiles);

    // Without a current story nothing is shared and nothing is touched.
    auto idle = makeReader(1);
    // The handler installed above is still in place, so a call would show here. The request has a
    // usable text, which leaves the missing story as the only reason for not sharing.
    hostCalled = false;
    idle->share(slideShare({{"text", "T"}}), true, nullptr);
    EXPECT_FALSE(hostCalled);
    reader->closeWithButton("click");
    advance(1);
}

// A slide's share of a large picture is decoded and checked off the main thread: the share call
// returns at once with the slide paused, and the host gets the picture on a later turn; when the
// reader has left the page by then, the page is answered and nothing is shown.
TEST_F(ReaderActions, ALargePictureIsReadOffTheMainThreadAndTheShareGoesOnWhenItIs) {
    const auto request = slideShare({{"text", "Look"}, {"files", {{{"type", "image/png"}, {"file", longPictureBase64(300 * 1024)}}}}});
    // Guards the test's own premise: a picture no longer than this limit would not exercise the
    // path away from the main thread.
    ASSERT_GT(request["config"]["files"][0]["file"].get_ref<const std::string&>().size(), kReaderShareReadHereLength);
    {
        SCOPED_TRACE("the page still shown");
        auto reader = playingReader();
        auto page = reader->currentPage();
        std::optional<SharingObject> hosted;
        std::function<void(bool)> answerHost;
        entry().customShare = [&](const SharingObject& object, std::function<void(bool)> done) {
            hosted = object;
            answerHost = std::move(done);
        };
        reader->share(request, true, nullptr);
        EXPECT_FALSE(hosted) << "the picture was read on the main thread, in the share call";
        EXPECT_EQ(lastScript(*page), "story_slide_pause();");
        // Runs the main queue until the host has been called, or gives up at the limit. It is an
        // ASSERT because the lines after it dereference hosted.
        ASSERT_TRUE(platform::MainQueue::shared().waitPumping([&] { return hosted.has_value(); }, 10));
        EXPECT_EQ(hosted->text, "Look");
        ASSERT_TRUE(hosted->images);
        ASSERT_EQ(hosted->images->size(), 1u);
        EXPECT_EQ(hosted->images->front()->pixelSize().width, 1);
        page->setShareID("s1");
        answerHost(true);
        EXPECT_EQ(lastScript(*page), "share_complete('s1', true);");
        EXPECT_FALSE(page->shareShowing());
        reader->closeWithButton("click");
        advance(1);
    }
    {
        SCOPED_TRACE("the reader gone first");
        bool hostCalled = false;
        entry().customShare = [&](const SharingObject&, std::function<void(bool)>) { hostCalled = true; };
        std::weak_ptr<LoggedReader> gone;
        {
            // The inner scope drops the test's own reference to the reader before the wait, so the
            // test does not keep it alive while the picture is still being read.
            auto reader = playingReader();
            gone = reader;
            reader->share(request, true, nullptr);
            reader->closeWithButton("click");
            advance(1);
        }
        // The condition is never true, so the queue is pumped for the whole time. That gives a
        // late result its chance to reach the host, which is what the next check rules out.
        platform::MainQueue::shared().waitPumping([] { return false; }, 0.5);
        EXPECT_FALSE(hostCalled) << "a share was shown for a reader that had gone";
    }
    // The handler captured a local of the block above by reference, so it must not stay installed
    // after that block.
    entry().customShare = nullptr;
}

TEST_F(ReaderActions, OnAPadTheShareSheetPointsAtTheMiddleOfItsSource) {
    // Set before the reader is made and the sheet presented, so the whole share runs as on a pad.
    platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::pad);
    auto reader = playingReader();
    auto anchor = std::make_shared<platform::View>(platform::Rect(0, 0, 40, 20));
    reader->view()->addSubview(anchor);
    reader->share({{"url", "https://example.com/b"}}, false, anchor);
    advance(1);
    auto sheet = std::dynamic_pointer_cast<platform::ActivityViewController>(reader->presentedViewController());
    ASSERT_TRUE(sheet);
    auto source = sheet->popoverPresentationController()->sourceView();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->superview(), anchor);
    // The sheet points at a small view added inside the anchor, not at the anchor itself. Its
    // origin is the anchor's middle: 40 / 2 = 20 and 20 / 2 = 10, with a size of 2 by 2.
    EXPECT_EQ(source->frame(), platform::Rect(20, 10, 2, 2));
    sheet->simulateCompletion(std::nullopt, false);
    advance(1);
    reader->closeWithButton("click");
    advance(1);
}

// Follows one link per case and checks what the observers, the host, the reading rows and the
// owner each see, and on which turn of the main queue they see it.
TEST_F(ReaderActions, LinksAreReportedWithTheStorysPayloadThenHandedToTheOwner) {
    struct Case {
        const char* name;
        StoryType storyType;  // of the story on the page
        ActionType action;
        bool readingRow;
        bool ugcPayload;
    };
    // The link from a game is the one that leaves no reading row. Only the user story's post
    // carries "ugcPayload".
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
        // The event holds one of several kinds of value. Anything but a click is ignored, so other
        // story events cannot disturb the log or the count.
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
        // Cleared after presenting, so the log and both lists hold only what the link causes.
        log.clear();
        clicks.clear();
        events.clear();
        const auto rowsBefore = readingRows().size();

        reader->openLink("https://example.com/a", c.action);
        // Compares the whole log before the queue is pumped, which proves two things: the post
        // goes out ahead of the owner's call, and the host's event has not come yet.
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
        // Checked in both directions: one more row for a button or swipe, and an unchanged count
        // for the game.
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
    // Uses the button action, which does write a row and post a click when there is a story, so
    // the silence here comes from the missing story.
    reader->openLink("https://example.com/b", ActionType::button);
    pump();
    EXPECT_EQ(log, (std::vector<std::string>{"owner.openLink(https://example.com/b)"}));
    // The center is shared by the whole process and the observer captured this test's locals by
    // reference, so it must be removed before they go out of scope.
    center.removeObserver(token);
}

} // namespace
} // namespace kestrevane::testing

namespace kestrevane::testing {
namespace {

// Calls the reader directly in place of the page, then checks both halves of the exchange: what
// the goods controller is given, and what the page is told when it closes.
TEST_F(ReaderActions, TheHostsGoodsViewGetsThePagesStoryAndItsCloseFinishesTheWidget) {
    auto reader = playingReader();
    auto page = reader->currentPage();
    reader->showCustomGoods({"sku-1", "sku-2"}, std::string("w1"), 0);
    page->setGoodsShowing(true);  // the page marks itself as it asks
    advance(1);
    auto goods = reader->customGoodsController();
    ASSERT_TRUE(goods);
    EXPECT_EQ(reader->presentedViewController(), goods);
    EXPECT_EQ(goods->skus, (std::vector<std::string>{"sku-1", "sku-2"}));
    EXPECT_EQ(goods->widgetID, "w1");
    EXPECT_EQ(goods->storyID, "201");
    EXPECT_EQ(goods->slideIndex, 0);
    EXPECT_EQ(goods->storyTitle, "Stat 201");
    EXPECT_EQ(goods->cardsCount, 1);
    EXPECT_EQ(goods->source, StorySource::list);
    EXPECT_EQ(goods->feedStories, feed);
    EXPECT_EQ(goods->modalPresentationStyle(), platform::ModalPresentationStyle::overFullScreen);

    const auto before = scripts(*page).size();
    reader->customGoodsControllerDidClose(goods);
    advance(1);
    auto evaluated = scripts(*page);
    // Drops the scripts run before the close. The comparison that follows is exact, so the widget
    // must be completed first and the slide resumed after it, with nothing else in between.
    evaluated.erase(evaluated.begin(), evaluated.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(evaluated, (std::vector<std::string>{"goods_widget_complete('w1')", "story_slide_resume();"}));
    EXPECT_FALSE(page->goodsShowing());
    EXPECT_EQ(reader->presentedViewController(), nullptr);
    reader->closeWithButton("click");
    advance(1);
}

// A goods screen the platform will not present (here: the reader already presents another
// controller) leaves the page as it was: playing, not waiting for goods to close.
TEST_F(ReaderActions, AHostGoodsViewThatCannotBePresentedLeavesThePagePlaying) {
    // A goods view must be set for the link to reach the host's goods screen. It is taken away
    // again at the end, as the entry is not local to this test.
    entry().goodsView = std::make_shared<CustomGoodsView>();
    auto reader = playingReader();
    auto page = reader->currentPage();
    auto covering = std::make_shared<platform::ViewController>();
    ASSERT_TRUE(reader->present(covering, false));
    const auto before = scripts(*page).size();

    // The target is itself JSON text, an array of SKUs dumped to a string inside the link. The
    // whole link is then dumped once more when it is handed to the page.
    const nlohmann::json link = {{"type", "swipeUpItems"},
                                 {"elementId", "w1"},
                                 {"link", {{"target", nlohmann::json::array({"sku-1"}).dump()}}}};
    // Goes in through the page, unlike the test above, so the page's own marking of goods as
    // showing is exercised and must be undone when presenting fails.
    page->handleLinkClick(link.dump());
    advance(1);
    EXPECT_EQ(reader->presentedViewController(), covering);
    EXPECT_EQ(reader->customGoodsController(), nullptr);
    EXPECT_FALSE(page->goodsShowing());
    auto evaluated = scripts(*page);
    evaluated.erase(evaluated.begin(), evaluated.begin() + static_cast<std::ptrdiff_t>(before));
    // The message is built only when the check fails, and then the list is not empty, so front()
    // is valid there.
    EXPECT_TRUE(evaluated.empty()) << "the slide is not paused: " << evaluated.front();

    page->resumeSlide();
    EXPECT_EQ(lastScript(*page), "story_slide_resume();") << "nothing holds the slide";
    reader->closeWithButton("click");
    advance(1);
    entry().goodsView = nullptr;
}

} // namespace
} // namespace kestrevane::testing
