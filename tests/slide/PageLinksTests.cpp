// A slide's links and goods as the page handles them: which link bodies reach the reader and
// how, which links are refused, how goods open (host goods view or built-in widget) and close
// again in the slide, a failed slide cleared, and a host's whole goods round trip against the
// local backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/slide/CustomGoodsView.h"
#include "KestrevaneSDK/slide/GoodCell.h"
#include "KestrevaneSDK/slide/GoodObject.h"
#include "KestrevaneSDK/slide/GoodsView.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "testing/Fixtures.h"
#include "testing/JavaScriptSyntax.h"
#include "tests/slide/GoodsTestSupport.h"
#include "tests/slide/SlidePageTestSupport.h"

namespace kestrevane::testing {
namespace {

// Tests compare these with the page's scripts as whole strings, so the parentheses and the closing
// semicolon are part of what is expected.
const std::string kLinkPause = "story_slide_pause();";
const std::string kLinkResume = "story_slide_resume();";

// A 1 × 1 picture.
const std::string kLinkGoodsPicture(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00"
    "\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9"
    "\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

/// The body of a goods link for `skus` (a JSON list), with the element id when given.
std::string goodsLinkBody(const nlohmann::json& skus, std::optional<std::string> elementId = "w1") {
    // The list is dumped to text before it goes in, so the body is JSON within JSON: the skus a
    // and b arrive as the string ["a","b"] under "target", and the page has to parse twice to
    // reach them.
    nlohmann::json body = {{"type", "swipeUpItems"}, {"link", {{"target", skus.dump()}}}};
    // An absent id leaves the key out instead of writing null. Passing std::nullopt is needed for
    // that, because leaving the argument away gives the default "w1".
    if (elementId) body["elementId"] = *elementId;
    return body.dump();
}

/// A host goods view that remembers what it was given.
class LinkHostGoodsView final : public CustomGoodsView {
public:
    // Keeps a copy for the test and still hands the list to the base class, so the view goes on
    // working as an ordinary host goods view.
    void setSKUItems(const std::vector<std::string>& given) override {
        shownSKUs = given;
        CustomGoodsView::setSKUItems(given);
    }
    std::vector<std::string> shownSKUs;
};

// Fixture that joins a page to a recording logger, a pager and a host that takes goods requests
// without answering. Tests click a link through handleLinkClick and then read the reader's calls,
// the page's scripts and the reading rows.
class PageLinksTest : public SlidePageTest {
protected:
    void SetUp() override {
        SlidePageTest::SetUp();
        startSession();
        // The recorder is installed and logging switched on together, since the link test counts
        // refusals by the warnings found here.
        logger = std::make_shared<GoodsLogRecorder>();
        entry().setLogger(logger);
        entry().isLoggingEnabled = true;
        // The reader gets this scroll view so that tests can tell from isScrollEnabled whether an
        // open goods widget holds paging back.
        pager = std::make_shared<platform::ScrollView>(platform::Rect{0, 0, 390, 844});
        reader->scrollView = pager;
        // The reader's owner is the entry object, which asks the host; the host here keeps
        // the requests unanswered.
        reader->owner = std::static_pointer_cast<ReaderDeleagate>(entry().shared_from_this());
        // Storing the completion instead of calling it keeps a widget in its waiting state until
        // the test closes it, and the size of the list tells how many requests were made.
        entry().getGoodsObject = [this](const std::vector<std::string>&, GoodsCompletion complete) {
            hostRequests.push_back(std::move(complete));
        };
    }

    /// A visible page whose first slide is loaded and was read for a second, its scripts so
    /// far taken.
    std::shared_ptr<CurrentStoryView> playingPage(const nlohmann::json& story) {
        // The slide is laid out and reported as loaded before the page becomes visible and plays,
        // so the second that passes afterwards is spent on a loaded slide.
        auto page = makePage(makeStory(story));
        finishLayout(*page);
        slideLoadedAnswer(*page);
        page->setIsVisible(true);
        page->setState(StoryViewState::play);
        advance(1);
        // The result is dropped on purpose: newScripts hands over what came since its last call,
        // so later checks see only the scripts that the test itself causes.
        newScripts(*page);
        return page;
    }

    // Counts the rows whose first field is 1 and whose third field is the story's id as a number:
    // for "101" a row [1, x, 101] counts. The id must be numeric, because std::stoll throws on
    // other text.
    std::size_t readingRowsOf(const std::string& storyID) const {
        std::size_t count = 0;
        for (const auto& row : readingRows()) {
            // The size test has to stay first, as it keeps shorter rows from being indexed at 2.
            if (row.size() >= 3 && row[0] == 1 && row[2] == std::stoll(storyID)) ++count;
        }
        return count;
    }

    std::shared_ptr<GoodsLogRecorder> logger;
    std::shared_ptr<platform::ScrollView> pager;
    // Completions of the goods requests in order of arrival; nothing in this fixture calls them.
    std::vector<GoodsCompletion> hostRequests;
};

// ---- links -------------------------------------------------------------------------------------

TEST_F(PageLinksTest, LinkBodiesReachTheReaderAsSwipeOrButtonAndHostileOnesAreRefused) {
    struct Case {
        const char* what;
        std::string body;
        // The whole text of each expected reader call; an empty list means that nothing reaches
        // the reader. The number at the end of a call is 1 for the type swipeUpLink and 0 for any
        // other type or none.
        std::vector<std::string> calls;
        bool refusedLink;  // a warning about the link itself
    };
    // The type is a JSON value and not a string so that a case can leave the key out, by passing
    // nullptr, or give it a wrong kind such as the number 5.
    auto link = [](const nlohmann::json& type, const std::string& target) {
        nlohmann::json body = {{"link", {{"target", target}}}};
        if (!type.is_null()) body["type"] = type;
        return body.dump();
    };
    // Three groups: links that are opened, well-formed bodies whose target is refused with a
    // warning, and bodies of the wrong shape, which are dropped without a warning about the link.
    // A custom scheme such as myapp belongs to the first group.
    const std::vector<Case> cases = {
        {"swipe-up link", link("swipeUpLink", "https://shop.test/a"), {"openLink(https://shop.test/a, 1)"}, false},
        {"no type", link(nullptr, "https://shop.test/b"), {"openLink(https://shop.test/b, 0)"}, false},
        {"another type", link("buttonLink", "http://shop.test/c"), {"openLink(http://shop.test/c, 0)"}, false},
        {"a type that is no text", link(5, "https://shop.test/d"), {"openLink(https://shop.test/d, 0)"}, false},
        {"the host's deep link", link("swipeUpLink", "myapp://promo/1"), {"openLink(myapp://promo/1, 1)"}, false},
        {"script", link(nullptr, "javascript:alert(1)"), {}, true},
        {"script, other case", link("swipeUpLink", "JavaScript:alert(1)"), {}, true},
        {"data", link(nullptr, "data:text/html,<b>x</b>"), {}, true},
        {"file", link(nullptr, "file:///etc/passwd"), {}, true},
        {"vbscript", link(nullptr, "vbscript:msgbox(1)"), {}, true},
        {"no URL", link(nullptr, "http://[broken"), {}, true},
        {"not JSON", "{\"link\": ", {}, false},
        {"not an object", "[\"https://shop.test\"]", {}, false},
        {"link not an object", R"({"link": "https://shop.test"})", {}, false},
        {"no target", R"({"type": "swipeUpLink", "link": {}})", {}, false},
        {"target not a text", R"({"link": {"target": 7}})", {}, false},
    };
    // One page serves all cases, which is why the reader's calls are cleared each time and the
    // warnings are compared as a difference.
    auto page = playingPage(storyJSON("101", 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reader->calls.clear();
        // Both warnings are added up because a target can fail by its scheme or by not being a
        // URL. The count runs on over the cases: the first refusal takes it from 0 to 1, the next
        // from 1 to 2, and each must add exactly 1.
        const auto refusals = logger->count("handleLinkClick(_:)", "are not opened") +
                              logger->count("handleLinkClick(_:)", "not a valid URL");
        page->handleLinkClick(c.body);
        EXPECT_EQ(reader->calls, c.calls);
        EXPECT_EQ(logger->count("handleLinkClick(_:)", "are not opened") +
                      logger->count("handleLinkClick(_:)", "not a valid URL") - refusals,
                  c.refusedLink ? 1u : 0u);
        EXPECT_FALSE(page->goodsShowing());
        EXPECT_TRUE(newScripts(*page).empty()) << "a link does not touch the slide";
    }
    EXPECT_EQ(readingRowsOf("101"), 0u) << "only goods record a reading row";
}

// ---- goods -------------------------------------------------------------------------------------

TEST_F(PageLinksTest, GoodsTargetsMustListTexts) {
    auto page = playingPage(storyJSON("101", 2));
    // A bare text, an object, a list with a number and a list within a list. One wrong entry
    // spoils the whole list: ["a",1] opens nothing although "a" alone would do.
    for (const auto& target : {nlohmann::json("a"), nlohmann::json::object(), nlohmann::json({"a", 1}),
                               nlohmann::json::array({nlohmann::json::array()})}) {
        SCOPED_TRACE(target.dump());
        page->handleLinkClick(goodsLinkBody(target));
        EXPECT_FALSE(page->goodsShowing());
        // The target is checked before a widget is made, so there is not even a hidden or closing
        // one.
        EXPECT_EQ(page->goodsView(), nullptr);
        EXPECT_TRUE(reader->calls.empty()) << "no link is opened either";
    }
    // A target that is no JSON at all.
    page->handleLinkClick(R"({"type": "swipeUpItems", "link": {"target": "a,b"}})");
    EXPECT_FALSE(page->goodsShowing());
    // A refused target leaves no trace: neither the reading row nor the pause script that an
    // accepted goods link brings.
    EXPECT_EQ(readingRowsOf("101"), 0u);
    EXPECT_TRUE(newScripts(*page).empty());
}

// The built-in widget over the page: its fields, the pause, one reading row for a story (none
// for a user story), and a second goods link ignored while it shows.
TEST_F(PageLinksTest, GoodsOpenTheWidgetOverThePageOnceAndCountOnlyForStories) {
    struct Case {
        const char* what;
        StoryType type;
        std::string id;
        std::size_t rows;
    };
    // The two stories have different ids so that the row of the first cannot be counted for the
    // second.
    for (const auto& c : {Case{"story", StoryType::story, "101", 1}, Case{"user story", StoryType::storyUGC, "102", 0}}) {
        SCOPED_TRACE(c.what);
        const auto& id = c.id;
        auto page = playingPage(storyJSON(id, 3, {{"stat_title", "Sale"}}));
        // The type is set on the story and on the page alike, so the two agree when the link is
        // handled.
        page->currentStory()->setType(c.type);
        page->setStoryType(c.type);
        // Moves from slide 0 to slide 1, so the slideIndex expected below cannot be mistaken for a
        // field left at zero.
        page->showNextSlide(0, false);
        // Takes the scripts of the slide change, leaving the pause as the only one to be found
        // after the click.
        newScripts(*page);
        page->handleLinkClick(goodsLinkBody({"a", "b"}));
        auto widget = page->goodsView();
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->superview().get(), page.get());
        EXPECT_EQ(widget->skus, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(widget->widgetID, "w1");
        EXPECT_EQ(widget->storyID, id);
        EXPECT_EQ(widget->slideIndex, 1);
        EXPECT_EQ(widget->storyTitle, "Sale");
        // The 3 is the slide count given to storyJSON above, not the number of goods, which is 2.
        EXPECT_EQ(widget->cardsCount, 3);
        EXPECT_EQ(widget->source, StorySource::list);
        EXPECT_EQ(widget->bottomStep, page->bottomHeight());
        EXPECT_EQ(widget->feedStories, page->feedStories());
        EXPECT_EQ(widget->transform().a, 1.0) << "left to right: no mirror";
        EXPECT_TRUE(page->goodsShowing());
        EXPECT_EQ(newScripts(*page), std::vector<std::string>{kLinkPause});
        EXPECT_EQ(readingRowsOf(id), c.rows);

        // Other skus and another id are used so that a second widget would be noticed; the same
        // pointer, no new script and an unchanged row count show that the click had no effect.
        page->handleLinkClick(goodsLinkBody({"c"}, "w2"));
        EXPECT_EQ(page->goodsView(), widget) << "ignored while goods show";
        EXPECT_TRUE(newScripts(*page).empty());
        EXPECT_EQ(readingRowsOf(id), c.rows);
        page->clearView();
    }
}

TEST_F(PageLinksTest, ARightToLeftLanguageMirrorsTheWidget) {
    // The language is set before the page and its widget are made, so both are built under it.
    entry().setSettings(Settings("user-1", std::nullopt, false, {}, std::nullopt, std::nullopt, "ar"));
    auto page = playingPage(storyJSON("101", 1));
    page->handleLinkClick(goodsLinkBody({"a"}));
    ASSERT_NE(page->goodsView(), nullptr);
    // With a at -1 and d at 1 a point's x changes sign while its y stays, which is a horizontal
    // mirror only.
    EXPECT_EQ(page->goodsView()->transform().a, -1.0);
    EXPECT_EQ(page->goodsView()->transform().d, 1.0);
}

// Closing: paging back on, the widget completed in the slide (its id escaped, the text valid
// script) before the slide resumes; without an id only the resume.
TEST_F(PageLinksTest, ClosingTheWidgetCompletesItInTheSlideThenResumes) {
    struct Case {
        const char* what;
        std::optional<std::string> elementId;
        // Expected in this order: the slide must hear that the widget is complete before it is
        // told to resume.
        std::vector<std::string> scripts;
    };
    // In the second case the quote in the id comes out as \' and so does not end the JavaScript
    // string; the rest, );x();//, stays text inside the one argument. The C++ literal needs two
    // backslashes to write that single one.
    const std::vector<Case> cases = {
        {"with an id", "w1", {"goods_widget_complete('w1')", kLinkResume}},
        {"a hostile id", "');x();//", {"goods_widget_complete('\\');x();//')", kLinkResume}},
        {"without an id", std::nullopt, {kLinkResume}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = playingPage(storyJSON("101", 2));
        page->handleLinkClick(goodsLinkBody({"a"}, c.elementId));
        ASSERT_NE(page->goodsView(), nullptr);
        // The host has not answered, so the widget is still waiting here and paging stays off
        // until it closes.
        EXPECT_FALSE(pager->isScrollEnabled()) << "no paging while the widget asks for its items";
        newScripts(*page);

        // Paging, the showing mark and the scripts change at once on this call, while the widget
        // itself stays in the page until its fade is over.
        page->goodsView()->closeTouch();
        EXPECT_TRUE(pager->isScrollEnabled());
        EXPECT_FALSE(page->goodsShowing());
        const auto scripts = newScripts(*page);
        EXPECT_EQ(scripts, c.scripts);
        for (const auto& script : scripts) {
            // The comparison above pins the escaping; this check shows that the escaped text still
            // parses as a script.
            auto outcome = JavaScriptSyntax::check(script);
            EXPECT_TRUE(outcome.isValid()) << script << "\n" << outcome.diagnostics;
        }
        // Closing sets the start time to the present clock value, so the time spent in the goods
        // is not added to the slide's reading time.
        EXPECT_NEAR(StatisticService::shared().statisticPageReadStartTime(), platform::Clock::shared().uptime(), 1e-9)
            << "the slide's next reading row counts from the closing";
        // Only after the fade does the page let go of the widget, so asking for null before this
        // step would fail.
        advance(GoodsView::fadeDuration);
        EXPECT_EQ(page->goodsView(), nullptr) << "the widget left the page";
        page->clearView();
    }
    // Each opened widget asked the host once, giving three requests for three cases, and closing
    // did not ask again.
    EXPECT_EQ(hostRequests.size(), cases.size());
}

// Nobody to ask for the items: the widget closes at once instead of turning for ever, and the
// slide resumes.
TEST_F(PageLinksTest, WithoutAReaderOrItsOwnerTheWidgetClosesInsteadOfWaiting) {
    // The first run takes the reader away from the page; the second leaves it in place but without
    // an owner to pass the request on to.
    for (bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "a reader without an owner" : "no reader");
        reader->owner = nullptr;
        auto page = playingPage(storyJSON("101", 2));
        if (!withReader) page->setDelegate(nullptr);
        page->handleLinkClick(goodsLinkBody({"a"}));
        // Held in a local so that the widget can still be asked for its superview after it has
        // left the page.
        auto widget = page->goodsView();
        ASSERT_NE(widget, nullptr);
        // The widget is made and begins to close within the same click, so it exists here but
        // goods no longer count as showing.
        EXPECT_TRUE(widget->isClosing());
        EXPECT_FALSE(page->goodsShowing());
        // Opening and closing both happened in one call, so the pause comes together with the two
        // closing scripts, and the slide is not left paused.
        EXPECT_EQ(newScripts(*page), (std::vector<std::string>{kLinkPause, "goods_widget_complete('w1')", kLinkResume}));
        EXPECT_TRUE(pager->isScrollEnabled()) << "paging is back";
        advance(GoodsView::fadeDuration);
        EXPECT_EQ(widget->superview(), nullptr);
        page->clearView();
    }
}

// With a host goods view the reader shows it: the page pauses and marks goods as showing; a
// page without a reader only records the reading row.
TEST_F(PageLinksTest, AHostGoodsViewIsShownThroughTheReader) {
    // Setting this is what turns the page from its built-in widget to the host's view, so it has
    // to be there before the link is clicked.
    entry().goodsView = std::make_shared<LinkHostGoodsView>();
    auto page = playingPage(storyJSON("101", 3));
    page->showNextSlide(0, false);
    newScripts(*page);
    page->handleLinkClick(goodsLinkBody({"a", "b"}));
    // The skus reach the reader joined by a comma, followed by the element id from the link.
    EXPECT_EQ(reader->calls, std::vector<std::string>{"showCustomGoods(a,b, w1, 1)"});
    EXPECT_EQ(page->goodsView(), nullptr) << "no built-in widget";
    EXPECT_TRUE(page->goodsShowing());
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{kLinkPause});
    EXPECT_EQ(readingRowsOf("101"), 1u);
    page->handleLinkClick(goodsLinkBody({"c"}));
    EXPECT_EQ(reader->calls.size(), 1u) << "ignored while goods show";

    // Another story id keeps this page's row apart from the one counted above. Without a reader
    // nobody can show the host's view, so the page must neither pause nor mark goods as showing,
    // or nothing would resume it.
    auto orphan = playingPage(storyJSON("102", 2));
    orphan->setDelegate(nullptr);
    orphan->handleLinkClick(goodsLinkBody({"a"}));
    EXPECT_FALSE(orphan->goodsShowing());
    EXPECT_TRUE(newScripts(*orphan).empty());
    EXPECT_EQ(readingRowsOf("102"), 1u);
}

// ---- a failed slide and widget events ------------------------------------------------------------

TEST_F(PageLinksTest, ClearingAFailedSlideResetsItAndMakesTheStoryClosable) {
    auto page = playingPage(storyJSON("101", 3, {{"disable_close", true}}));
    // Leaves the first slide so that the clearing script has to name the current one, '1'.
    page->showNextSlide(0, false);
    // Both flags are raised by hand; otherwise the checks that they are false afterwards could
    // pass without any reset.
    page->setSlideLoading(true);
    page->setSlideLoaded(true);
    newScripts(*page);
    // The old view is kept to show that it is replaced by a new one and also taken out of the
    // page, not left lying under it.
    auto oldTimers = page->timersView();
    ASSERT_TRUE(page->closeButtonView()->isHidden()) << "the story forbids closing";

    page->clearFailedSlide();
    EXPECT_FALSE(page->slideLoaded());
    EXPECT_FALSE(page->slideLoading());
    const auto scripts = newScripts(*page);
    // Only the current slide is cleared, and its index is passed to the script as text.
    ASSERT_EQ(scripts, std::vector<std::string>{"(function(){clear_slide('1');})()"});
    EXPECT_TRUE(JavaScriptSyntax::check(scripts[0]).isValid());
    EXPECT_NE(page->timersView(), oldTimers);
    EXPECT_EQ(oldTimers->superview(), nullptr);
    // The button appears although the story sets disable_close, since a reader must be able to
    // leave a slide that failed.
    EXPECT_FALSE(page->closeButtonView()->isHidden());
}

TEST_F(PageLinksTest, AWidgetEventReachesTheHostAsItCame) {
    std::vector<KSVEvent::Story::StoryWidgetEvent> events;
    // The event value is a variant, and get_if gives null for the other kinds of story event, so
    // those are passed over.
    entry().storiesEvent = [&](const KSVEvent::Story& event) {
        if (auto widget = std::get_if<KSVEvent::Story::StoryWidgetEvent>(&event.value)) events.push_back(*widget);
    };
    auto page = playingPage(storyJSON("101", 2));
    SlideData slide;
    slide.index = 1;
    page->sendStoryWidgetEvent(slide, "w-quiz-answer", platform::UserInfo{{"answer", 2}});
    // The second event has neither slide nor data; both must reach the host as absent and not as
    // empty values.
    page->sendStoryWidgetEvent(std::nullopt, "w-poll", std::nullopt);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "w-quiz-answer");
    ASSERT_TRUE(events[0].slideData);
    EXPECT_EQ(events[0].slideData->index, 1);
    ASSERT_TRUE(events[0].data);
    EXPECT_EQ(platform::userInfoValue<int>(*events[0].data, "answer"), 2);
    EXPECT_EQ(events[1].name, "w-poll");
    EXPECT_FALSE(events[1].slideData);
    EXPECT_FALSE(events[1].data);
}

// ---- a host's goods, end to end --------------------------------------------------------------------

class PageGoodsRoundTripTest : public PageLinksTest {
protected:
    // The base set-up has to run first: the goods handler set below replaces the one that only
    // stores completions, so here the widget does get an answer.
    void SetUp() override {
        PageLinksTest::SetUp();
        // Any path under this prefix answers with the same small picture, so a cell can load its
        // image without a file for each item.
        api.route("GET", RouteMatch::prefix("/media/goods/"), BackendAnswer::bytes(kLinkGoodsPicture, "image/png"));
        controller = std::make_shared<platform::ViewController>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        // The host looks its goods up in its own catalogue (the fixture), answering later.
        entry().getGoodsObject = [this](const std::vector<std::string>& skus, GoodsCompletion complete) {
            // The request is only recorded; the answer below holds the whole catalogue, whatever
            // skus were asked for.
            hostAsked.push_back(skus);
            auto catalogue = kestrevane::platform::JSONReader::parse(fixtureText("goods.json", api.baseURL()));
            GoodsObjects items;
            for (const auto& item : catalogue) {
                items.push_back(std::make_shared<GoodObject>(
                    item["sku"].get<std::string>(), item["title"].get<std::string>(),
                    item["subtitle"].get<std::string>(), platform::URL::make(item["imageURL"].get<std::string>()),
                    item["price"].get<std::string>(),
                    item.contains("oldPrice") ? std::optional<std::string>(item["oldPrice"]) : std::nullopt));
            }
            // The completion and the items are captured by copy because this handler has returned
            // long before the 0.2 seconds are over.
            platform::MainQueue::shared().asyncAfter(0.2, [complete, items] {
                complete(Result<GoodsObjects, GoodsFailure>::success(items));
            });
        };
        // An item without a sku is recorded as "?", so it shows up in the comparison instead of
        // being lost.
        entry().goodItemSelected = [this](const std::shared_ptr<GoodsObjectProtocol>& item, std::optional<StoriesType>) {
            hostSelected.push_back(item->sku().value_or("?"));
        };
    }

    // Puts a playing page into the controller's view, and so into the window, where the widget can
    // be laid out and tapped.
    std::shared_ptr<CurrentStoryView> pageInController() {
        auto page = playingPage(storyJSON("101", 2));
        controller->view()->addSubview(page);
        return page;
    }

    std::shared_ptr<platform::ViewController> controller;
    std::vector<std::vector<std::string>> hostAsked;
    std::vector<std::string> hostSelected;
};

TEST_F(PageGoodsRoundTripTest, TheBuiltInWidgetShowsTheHostsItemsAndClosingResumesTheSlide) {
    auto page = pageInController();
    page->handleLinkClick(goodsLinkBody({"sku-sneakers", "sku-cap"}));
    auto widget = page->goodsView();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(hostAsked, (std::vector<std::vector<std::string>>{{"sku-sneakers", "sku-cap"}}));
    // The host answers after 0.2 seconds and no time has passed yet, so the loader must still be
    // turning.
    EXPECT_TRUE(widget->loader->isAnimating()) << "waiting for the host";

    // The first step brings the host's answer, the second lets the fade that follows finish. The
    // cells exist only after layout, so the page and then the collection view are laid out before
    // anything is counted.
    advance(0.2);
    advance(GoodsView::fadeDuration);
    page->layoutIfNeeded();
    widget->goodsCollectionView->layoutIfNeeded();
    ASSERT_EQ(widget->goodsCollectionView->visibleCells().size(), 2u);
    std::vector<std::shared_ptr<GoodCell>> cells;
    // Rows follow the order of the skus in the link: the sneakers at row 0 and the cap at row 1.
    for (int row = 0; row < 2; ++row) {
        auto cell = std::dynamic_pointer_cast<GoodCell>(widget->goodsCollectionView->cellForItem(platform::IndexPath::make(row, 0)));
        ASSERT_NE(cell, nullptr);
        cells.push_back(cell);
    }
    EXPECT_EQ(cells[0]->titleLabel.lock()->text(), "Trail sneakers");
    EXPECT_EQ(cells[0]->oldPriceLabel.lock()->text(), "59.90");
    EXPECT_EQ(cells[1]->titleLabel.lock()->text(), "Cap");
    // The pictures arrive on their own time, so the condition is asked again until both cells have
    // one, and fails when the wait runs out.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& cell : cells)
            if (!cell->imageView.lock()->image()) return false;
        return true;
    })) << "the pictures came from the backend";

    // Row 1 is the cap, hence the single "sku-cap" below; pump lets queued work run before the
    // host's record is read.
    ASSERT_TRUE(widget->goodsCollectionView->simulateTap(platform::IndexPath::make(1, 0)));
    pump();
    EXPECT_EQ(hostSelected, std::vector<std::string>{"sku-cap"});
    EXPECT_TRUE(page->goodsShowing()) << "the widget stays open after a choice";

    // Takes the pause script left from opening, so the comparison after closing holds the closing
    // scripts alone.
    newScripts(*page);
    // Goes through the button's action and not closeTouch, so the link between the button and the
    // closing is covered too.
    widget->closeButton->sendActions(platform::ControlEvent::touchUpInside);
    EXPECT_EQ(newScripts(*page), (std::vector<std::string>{"goods_widget_complete('w1')", kLinkResume}));
    advance(GoodsView::fadeDuration);
    EXPECT_EQ(widget->superview(), nullptr);
    EXPECT_TRUE(pager->isScrollEnabled());
    page->clearView();
}

TEST_F(PageGoodsRoundTripTest, TheHostsGoodsViewReportsAChoiceAndClosingResumesTheSlide) {
    auto hostView = std::make_shared<LinkHostGoodsView>();
    entry().goodsView = hostView;
    // The reader presents the host's view from this controller, which is why it can be looked up
    // as the presented controller below.
    reader->goodsPresenter = controller;
    std::vector<std::string> notified;
    // The recorder is in place before the click, as it can only report what is posted while it
    // exists.
    SlidePostRecorder posts({NotificationNames::StoryWidgetEvent});
    auto page = pageInController();

    page->handleLinkClick(goodsLinkBody({"sku-sneakers", "sku-cap"}));
    // Lets the presentation finish before the presented controller is examined.
    advance(platform::ViewController::defaultTransitionDuration);
    // The reader holds this controller weakly, so it is locked here to keep it alive for the
    // checks.
    auto shown = reader->goodsController.lock();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(controller->presentedViewController(), shown);
    EXPECT_EQ(shown->view(), hostView);
    EXPECT_EQ(hostView->shownSKUs, (std::vector<std::string>{"sku-sneakers", "sku-cap"}));
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{kLinkPause});

    // Stands for the user's choice in the host's view. The notification nests its payload:
    // userInfo holds "data", and that holds the chosen sku and the story id, both as text.
    hostView->goodsItemClick("sku-cap");
    ASSERT_EQ(posts.posts(NotificationNames::StoryWidgetEvent).size(), 1u);
    auto data = platform::userInfoValue<platform::UserInfo>(posts.posts(NotificationNames::StoryWidgetEvent)[0].userInfo, "data");
    ASSERT_TRUE(data);
    EXPECT_EQ(platform::userInfoValue<std::string>(*data, "widget_value"), "sku-cap");
    EXPECT_EQ(platform::userInfoValue<std::string>(*data, "story_id"), "101");

    // The closing passes through the reader back to the page, which then sends the same two
    // scripts as when the built-in widget closes.
    hostView->close();
    EXPECT_EQ(reader->calls.back(), "customGoodsControllerDidClose(w1)");
    EXPECT_FALSE(page->goodsShowing());
    EXPECT_EQ(newScripts(*page), (std::vector<std::string>{"goods_widget_complete('w1')", kLinkResume}));
    // The page is released at once, but the controller counts as presented until its transition
    // has run.
    advance(platform::ViewController::defaultTransitionDuration);
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    page->clearView();
}

} // namespace
} // namespace kestrevane::testing
