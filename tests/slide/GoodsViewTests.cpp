// The built-in goods widget: how it answers its owner's answers (spinner, back button, list,
// retry button, timings, one close), what it reports on opening and on a tap, and where its
// parts sit.
#include <gtest/gtest.h>

#include <thread>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/slide/GoodCell.h"
#include "KestrevaneSDK/slide/GoodsView.h"
#include "testing/platform/ui/LayoutCheck.h"
#include "tests/slide/GoodsTestSupport.h"

namespace kestrevane::testing {
namespace {

class GoodsViewTest : public GoodsTest {
protected:
    /// A widget for SKUs a and b, owned by `owner`, opened over the root view.
    std::shared_ptr<GoodsView> open(std::optional<std::string> widgetID = "w1") {
        // The SKUs, the owner and the id are set before `attach`, because attaching is what sends
        // the request to the owner. The layout pass afterwards gives the parts their frames.
        auto widget = GoodsView::create();
        widget->skus = {"a", "b"};
        widget->delegate = owner;
        widget->widgetID = std::move(widgetID);
        widget->attach(rootView());
        rootView()->layoutIfNeeded();
        return widget;
    }

    // Tests that run several cases put a new owner here for each one, so that request numbers
    // start at 0 again.
    std::shared_ptr<RecordingGoodsOwner> owner = std::make_shared<RecordingGoodsOwner>();
};

// What the user sees once the owner's answers (or their absence) have played out.
struct WidgetSeen {
    bool spinning;
    bool backShown;
    bool listShown;
    bool retryShown;
    std::size_t goods;
    std::size_t requests;
    std::size_t timingsReported;
    std::size_t closes;
    bool inTree;

    // Compares all fields, so a field added later is checked in each case without further work.
    bool operator==(const WidgetSeen&) const = default;
};

// GoogleTest prints a mismatch through this operator; without it a failed case would show raw
// bytes in place of the named fields.
std::ostream& operator<<(std::ostream& out, const WidgetSeen& s) {
    return out << "{spinning " << s.spinning << ", back " << s.backShown << ", list " << s.listShown << ", retry "
               << s.retryShown << ", goods " << s.goods << ", requests " << s.requests << ", timings "
               << s.timingsReported << ", closes " << s.closes << ", in tree " << s.inTree << "}";
}

TEST_F(GoodsViewTest, OwnerAnswersDecideWhatTheWidgetShows) {
    using Script = std::function<void(std::shared_ptr<GoodsView>&)>;
    // Builds new items on each call, so cases do not share objects.
    const auto two = [] { return goodsAnswer({goodsItem("a"), goodsItem("b")}); };
    struct Case {
        const char* name;
        Script script;
        WidgetSeen seen;
    };
    // The expected values follow the field order of `WidgetSeen`: spinning, back, list, retry,
    // goods, requests, timings, closes, in tree. The scripts reach `owner` through the fixture, so
    // they answer the owner set for the current round, and they take the widget's pointer by
    // reference so that one of them can free it.
    const std::vector<Case> cases = {
        {"success", [&](auto&) { owner->answer(0, two()); },
         {false, true, true, false, 2, 1, 1, 0, true}},
        {"empty list", [&](auto&) { owner->answer(0, goodsAnswer({})); },
         {false, true, true, false, 0, 1, 1, 0, true}},
        {"refresh, retry, success",
         [&](auto& widget) {
             // A refresh counts as an answer: the spinner stops and the timing is reported. The
             // tap then sends a second request with its own timing, which is why this case ends
             // with two of each.
             owner->answer(0, goodsFailureAnswer(GoodsFailure::refresh));
             EXPECT_FALSE(widget->refreshButtonView->isHidden());
             EXPECT_FALSE(widget->loader->isAnimating());
             widget->refreshButtonView->simulateTap();
             EXPECT_TRUE(widget->loader->isAnimating());
             EXPECT_TRUE(widget->refreshButtonView->isHidden());
             owner->answer(1, two());
         },
         {false, true, true, false, 2, 2, 2, 0, true}},
        {"close", [&](auto&) { owner->answer(0, goodsFailureAnswer(GoodsFailure::close)); },
         {false, false, false, false, 0, 1, 0, 1, false}},
        {"no answer", [&](auto&) {}, {true, false, false, false, 0, 1, 0, 0, true}},
        {"answer after the widget is freed",
         [&](auto& widget) {
             // The root view and the local pointer are the two holders; once both let go the
             // widget is gone while its request is still open. The late answer must find nothing
             // to act on, and the timing is cancelled, not reported.
             widget->removeFromSuperview();
             widget.reset();
             owner->answer(0, two());
         },
         {false, false, false, false, 0, 1, 0, 0, false}},
        {"two answers",
         [&](auto&) {
             // The first answer to a request settles it. The same completion called again neither
             // replaces the one item with two nor closes the widget, so the case ends with 1 item,
             // 1 timing and 0 closes.
             owner->answer(0, goodsAnswer({goodsItem("a")}));
             owner->answer(0, two());
             owner->answer(0, goodsFailureAnswer(GoodsFailure::close));
         },
         {false, true, true, false, 1, 1, 1, 0, true}},
        {"late answer to the earlier request",
         [&](auto& widget) {
             // The newer request makes the older one void: its close answer is ignored and the
             // spinner goes on. Two requests were made, but just the answered second one reports a
             // timing.
             widget->refreshTouch(); // a second request before the first was answered
             owner->answer(0, goodsFailureAnswer(GoodsFailure::close));
             EXPECT_TRUE(widget->loader->isAnimating());
             owner->answer(1, two());
         },
         {false, true, true, false, 2, 2, 1, 0, true}},
        {"answer off the main thread",
         [&](auto& widget) {
             // The join makes sure the answer has been given before the list is read. That the
             // list is still empty shows the widget put the work on the main queue, which `pump()`
             // then runs.
             std::thread([&] { owner->answer(0, two()); }).join();
             EXPECT_EQ(widget->goods.size(), 0u) << "applied only on the main queue";
             pump();
         },
         {false, true, true, false, 2, 1, 1, 0, true}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner = std::make_shared<RecordingGoodsOwner>();
        // Reports add up over the whole test, so each case is measured against the count before
        // it.
        const std::size_t timingsBefore = goodsTimingReports();
        auto widget = open();
        // The script may free the widget, so it is looked up again through a weak pointer that
        // does not keep it alive.
        std::weak_ptr<GoodsView> weakWidget = widget;
        ASSERT_EQ(owner->requests.size(), 1u);
        EXPECT_EQ(owner->requests[0], (std::vector<std::string>{"a", "b"}));
        c.script(widget);
        // Lets the fade finish: the list counts as shown at full opacity, and a closing widget
        // leaves the tree at the end of its fade.
        advance(GoodsView::fadeDuration);

        auto shown = weakWidget.lock();
        // Starts with all fields zero or false, which is the expected look of a widget that was
        // freed.
        WidgetSeen seen{};
        if (shown) {
            seen = {shown->loader->isAnimating(),
                    !shown->backButton->isHidden(),
                    shown->collectionContainer->alpha() == 1,
                    !shown->refreshButtonView->isHidden(),
                    shown->goods.size(),
                    0, 0, 0,
                    shown->superview() == rootView()};
            // A closed widget is still held by the local pointer, so its parts can be read
            // although the user no longer sees them. They are set to false, as the "close" row
            // expects.
            if (shown->isClosing()) seen.spinning = seen.backShown = seen.listShown = seen.retryShown = false;
        }
        seen.requests = owner->requests.size();
        seen.timingsReported = goodsTimingReports() - timingsBefore;
        seen.closes = owner->closed.size();
        EXPECT_EQ(seen, c.seen);
        if (seen.closes) {
            EXPECT_EQ(owner->closed[0], std::optional<std::string>("w1"));
        }
        // A spinning widget is one whose request has no answer yet, so exactly one timing is open
        // in the "no answer" case and none in the others.
        EXPECT_EQ(openGoodsTimings(), c.seen.spinning ? 1u : 0u) << "other timings are completed or cancelled";

        // Closing is what cancels the timing of an unanswered request, so after this no case
        // leaves one open for the next.
        if (shown && !shown->isClosing()) shown->closeTouch();
        advance(GoodsView::fadeDuration);
        EXPECT_EQ(openGoodsTimings(), 0u);
    }
}

TEST_F(GoodsViewTest, TimingRunsFromTheRequestToTheAnswerOnTheClock) {
    // The returned pointer is dropped; the root view keeps the widget alive.
    open();
    advance(0.25);
    owner->answer(0, goodsAnswer({goodsItem("a")}));
    // A quarter of a second on the virtual clock is reported as 250, so the value is in
    // milliseconds. The log shows it at once, while the request travels in real time and has to be
    // waited for.
    EXPECT_EQ(logger->count("sendProfilingData(name:time:)", "n=goods_resources&v=250"), 1u);
    ASSERT_TRUE(waitFor([&] { return !backend.requests("POST", "/profiling/timing").empty(); }));
    EXPECT_EQ(backend.requests("POST", "/profiling/timing")[0].queryValue("n"), "goods_resources");
}

TEST_F(GoodsViewTest, ClosingTellsTheOwnerOnceFadesOutAndLeaves) {
    auto widget = open();
    owner->answer(0, goodsAnswer({goodsItem("a")}));
    advance(GoodsView::fadeDuration);
    EXPECT_EQ(widget->alpha(), 1);

    widget->closeButton->simulateTap();
    // Still inside the fade: the widget is in the tree and its buttons can be tapped. Neither a
    // second tap on the close bar nor one on the back button may tell the owner again.
    advance(0.1);
    widget->closeButton->simulateTap(); // during the fade
    widget->backButton->simulateTap();
    EXPECT_EQ(owner->closed, (std::vector<std::optional<std::string>>{"w1"}));
    EXPECT_EQ(widget->superview(), rootView());
    advance(GoodsView::fadeDuration);
    EXPECT_EQ(widget->superview(), nullptr);
    EXPECT_EQ(widget->alpha(), 0);

    // An answer after closing began changes nothing.
    auto other = open(std::nullopt);
    other->backButton->simulateTap();
    owner->answer(1, goodsAnswer({goodsItem("a")}));
    EXPECT_TRUE(other->goods.empty());
    EXPECT_EQ(owner->closed.back(), std::nullopt);
}

TEST_F(GoodsViewTest, WithoutAnOwnerTheSpinnerTurnsAndOnlyClosingWorks) {
    auto widget = GoodsView::create();
    widget->skus = {"a"};
    widget->attach(rootView());
    EXPECT_TRUE(widget->loader->isAnimating());
    // Without an owner there is nobody to ask, so no timing is opened although the spinner turns.
    EXPECT_EQ(openGoodsTimings(), 0u);
    widget->closeButton->simulateTap();
    advance(GoodsView::fadeDuration);
    EXPECT_EQ(widget->superview(), nullptr);
}

TEST_F(GoodsViewTest, ATapReportsTheItemAndKeepsTheWidgetOpen) {
    auto widget = open();
    auto item = goodsItem("sku-7");
    owner->answer(0, goodsAnswer({goodsItem("a"), item}));
    advance(GoodsView::fadeDuration);
    // Opening the widget already logged events of its own; they are cleared so the log below holds
    // the tap's alone.
    hostLog.clear();

    ASSERT_TRUE(widget->goodsCollectionView->simulateTap(platform::IndexPath::make(1, 0)));
    EXPECT_EQ(hostLog, (std::vector<std::string>{"notification:StoryWidgetEvent"})) << "the host event comes a turn later";
    // The notification is posted during the tap and the host's callback follows with the next run
    // of the main queue, so the two are checked before and after the pump.
    pump();
    EXPECT_EQ(hostLog, (std::vector<std::string>{"notification:StoryWidgetEvent", "event:w-goods-click"}));
    ASSERT_EQ(owner->selected.size(), 1u);
    EXPECT_EQ(owner->selected[0], item);
    EXPECT_FALSE(widget->isClosing());
    EXPECT_EQ(widget->superview(), rootView());
    EXPECT_EQ(owner->closed.size(), 0u);
}

// The widget as the user meets it (loading, with goods, offering a retry): its close bar, its
// cards and its retry button inside the screen and large enough for a finger.
TEST_F(GoodsViewTest, EachStatePassesTheLayoutCheck) {
    struct Case {
        const char* what;
        std::function<void()> answer;
    };
    const std::vector<Case> cases = {
        {"loading", [] {}},
        {"with goods", [&] { owner->answer(0, goodsAnswer({goodsItem("a", "9.99"), goodsItem("b")})); }},
        {"offering a retry", [&] { owner->answer(0, goodsFailureAnswer(GoodsFailure::refresh)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        owner = std::make_shared<RecordingGoodsOwner>();
        auto widget = open();
        c.answer();
        advance(GoodsView::fadeDuration);
        // The window is laid out and checked as a whole, so the widget's place on the screen is
        // judged along with its parts.
        window->layoutIfNeeded();
        const auto problems = checkLayout(*window);
        EXPECT_TRUE(problems.empty()) << describe(problems);
        // Taken out directly, without the closing fade, so that the next state is checked with a
        // single widget on the screen.
        widget->removeFromSuperview();
    }
}

// The statistics payloads, the host's widget data and the notification's story context, with
// and without the story, slide, feed and SKU.
TEST_F(GoodsViewTest, OpenAndClickCarryWhatTheWidgetKnows) {
    struct Case {
        const char* name;
        std::optional<std::string> storyID;
        std::optional<int> slideIndex;
        std::optional<std::int64_t> feedID;
        std::optional<std::string> widgetID;
        std::optional<std::string> sku;
        std::map<std::string, std::string> open;
    };
    // The rows show how missing values are sent: without a story or slide the keys "i" and "si"
    // are left out, while "wi" and "f" are sent empty. Slide 0 is a real index and goes out as
    // "0".
    const std::vector<Case> cases = {
        {"story page", "42", 3, 17, "w1", "sku-1", {{"wi", "w1"}, {"f", "17"}, {"i", "42"}, {"si", "3"}}},
        {"no story, slide or feed", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         {{"wi", ""}, {"f", ""}}},
        {"feed without an id", "42", 0, std::nullopt, "w2", "s", {{"wi", "w2"}, {"f", ""}, {"i", "42"}, {"si", "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round expects exactly one event of a kind, so what the round before left in the
        // backend and the recorders is cleared first.
        backend.clearRequests();
        widgetEvents.clear();
        widgetNotifications.clear();
        auto widget = GoodsView::create();
        widget->skus = {"x"};
        widget->delegate = owner = std::make_shared<RecordingGoodsOwner>();
        widget->widgetID = c.widgetID;
        widget->storyID = c.storyID;
        widget->slideIndex = c.slideIndex;
        widget->storyTitle = "Story";
        widget->storyTags = {"t1", "t2"};
        widget->storyType = StoryType::story;
        widget->cardsCount = 5;
        widget->source = StorySource::favorite;
        // The feed object is given in all rounds and just its id may be missing, so the name
        // "main" is expected even where the feed id is empty.
        auto feed = std::make_shared<FeedStories>();
        feed->id = c.feedID;
        feed->feed = "main";
        widget->feedStories = feed;
        widget->attach(rootView());
        auto item = goodsItem("unused");
        item->setSku(c.sku);
        owner->answer(0, goodsAnswer({item}));
        ASSERT_TRUE(widget->goodsCollectionView->simulateTap(platform::IndexPath::make(0, 0)));
        pump();

        // A click carries what the opening carried plus the item's SKU under "wv", which is an
        // empty string for an item without one.
        auto click = c.open;
        click["wv"] = c.sku.value_or("");
        // `sentEvents` waits until the statistics have gone out, and comparing with a list of one
        // payload also shows that the event was sent once.
        EXPECT_EQ(sentEvents("w-goods-open"), (std::vector<std::map<std::string, std::string>>{c.open}));
        EXPECT_EQ(sentEvents("w-goods-click"), (std::vector<std::map<std::string, std::string>>{click}));

        ASSERT_EQ(widgetEvents.size(), 1u);
        const auto& event = widgetEvents[0];
        EXPECT_EQ(event.name, "w-goods-click");
        ASSERT_TRUE(event.data);
        const auto& data = *event.data;
        // Unlike the statistics, the host's data has all five keys in each case. Missing texts
        // become empty and a missing slide index becomes 0, so a host cannot tell it from the
        // first slide.
        EXPECT_EQ(data.size(), 5u);
        EXPECT_EQ(platform::userInfoValue<std::string>(data, "story_id"), c.storyID.value_or(""));
        EXPECT_EQ(platform::userInfoValue<std::string>(data, "feed_id"), c.feedID ? std::to_string(*c.feedID) : "");
        EXPECT_EQ(platform::userInfoValue<int>(data, "slide_index"), c.slideIndex.value_or(0));
        EXPECT_EQ(platform::userInfoValue<std::string>(data, "widget_id"), c.widgetID.value_or(""));
        EXPECT_EQ(platform::userInfoValue<std::string>(data, "widget_value"), c.sku.value_or(""));
        ASSERT_TRUE(event.slideData && event.slideData->storyData);
        EXPECT_EQ(event.slideData->storyData->id, c.storyID.value_or(""));
        EXPECT_EQ(event.slideData->index, c.slideIndex.value_or(0));

        ASSERT_EQ(widgetNotifications.size(), 1u);
        const auto& story = widgetNotifications[0];
        // The nine keys are the ones read below, the last of them holding the host's data as a
        // nested map. The size check catches a key added or lost.
        EXPECT_EQ(story.size(), 9u);
        EXPECT_EQ(platform::userInfoValue<std::string>(story, "id"), c.storyID.value_or(""));
        EXPECT_EQ(platform::userInfoValue<std::string>(story, "title"), "Story");
        EXPECT_EQ(platform::userInfoValue<std::vector<std::string>>(story, "tags"),
                  (std::vector<std::string>{"t1", "t2"}));
        EXPECT_EQ(platform::userInfoValue<int>(story, "slidesCount"), 5);
        EXPECT_EQ(platform::userInfoValue<int>(story, "index"), c.slideIndex.value_or(0));
        EXPECT_EQ(platform::userInfoValue<std::string>(story, "feed"), "main");
        EXPECT_EQ(platform::userInfoValue<std::string>(story, "source"), "favorite");
        EXPECT_EQ(platform::userInfoValue<std::string>(story, "widgetName"), "w-goods-click");
        EXPECT_TRUE(platform::userInfoValue<platform::UserInfo>(story, "data"));
        widget->closeTouch();
    }
}

// ---- layout --------------------------------------------------------------------------------

TEST_F(GoodsViewTest, ContainerHeightFollowsTheHostsItemSizeAndInsets) {
    // The container is as tall as an item with its top and bottom insets: 300 + 10 + 10 = 320. The
    // items start 10 down, at the top inset, and stand 12 apart.
    Kestrevane::shared().goodsSizeForItem = [] { return platform::Size{120, 300}; };
    Kestrevane::shared().goodsInsetForSection = [] { return platform::EdgeInsets{10, 4, 10, 4}; };
    Kestrevane::shared().goodsMinimumLineSpacingForSection = [] { return 12.0; };
    auto widget = open();
    owner->answer(0, goodsAnswer({goodsItem("a"), goodsItem("b")}));
    rootView()->layoutIfNeeded();
    widget->goodsCollectionView->layoutIfNeeded();

    EXPECT_EQ(widget->collectionContainer->frame().size.height, 320);
    auto first = widget->goodsCollectionView->layoutAttributesForItem(platform::IndexPath::make(0, 0));
    auto second = widget->goodsCollectionView->layoutAttributesForItem(platform::IndexPath::make(1, 0));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->frame.size, (platform::Size{120, 300}));
    EXPECT_EQ(first->frame.origin.y, 10);
    EXPECT_EQ(second->frame.origin.x - first->frame.maxX(), 12);
}

TEST_F(GoodsViewTest, DefaultPanelLeavesTheTopOfTheCardsAboveIt) {
    auto widget = open();
    owner->answer(0, goodsAnswer({goodsItem("a")}));
    rootView()->layoutIfNeeded();
    widget->goodsCollectionView->layoutIfNeeded();
    const auto container = widget->collectionContainer->frame();
    EXPECT_EQ(container.size.height, 224);
    // The container ends exactly where the close bar begins, with no gap and no overlap.
    EXPECT_EQ(container.maxY(), widget->closeButton->frame().origin.y);
    // The first subview is the rearmost. It is 200 tall and starts 24 down, so it ends at 224 with
    // the container, and a card of the full 224 rises 24 above it. The collection view comes last
    // in order to be drawn over it.
    const auto& substrate = widget->collectionContainer->subviews().front();
    EXPECT_EQ(substrate->frame().size.height, 200);
    EXPECT_EQ(substrate->frame().origin.y, 24);
    EXPECT_EQ(widget->collectionContainer->subviews().back(), widget->goodsCollectionView);
    auto item = widget->goodsCollectionView->layoutAttributesForItem(platform::IndexPath::make(0, 0));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->frame, platform::Rect(8, 0, 158, 224));

    // Back to front: back button, container, close bar, spinner, retry button.
    const auto& order = widget->subviews();
    // Fatal, because the lines below index the list up to 4.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], widget->backButton);
    EXPECT_EQ(order[1], widget->collectionContainer);
    EXPECT_EQ(order[2], widget->closeButton);
    EXPECT_EQ(order[3], widget->loader);
    EXPECT_EQ(order[4], widget->refreshButtonView);
    EXPECT_EQ(widget->frame(), rootView()->bounds());
}

TEST_F(GoodsViewTest, CloseBarHeightAndGap) {
    Kestrevane::shared().goodsCloseImage = platform::Image::rendered({44, 44});
    struct Case {
        const char* name;
        double windowInset;
        double bottomStep;
        const char* format;
        double height;
    };
    // The bar's height is the image's 44 plus 12 of padding above and below, so 68. A window inset
    // of 34 makes it 102, but once there is a step the bar stands clear of the edge and stays at
    // 68.
    const std::vector<Case> cases = {
        {"no inset", 0, 0, "V:[closeButton(68.0)]-(0.0)-|", 68},
        {"window inset, no step", 34, 0, "V:[closeButton(102.0)]-(0.0)-|", 102},
        {"a step leaves the inset out", 34, 30, "V:[closeButton(68.0)]-(30.0)-|", 68},
        {"fractions", 0, 12.5, "V:[closeButton(68.0)]-(12.5)-|", 68},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->setSafeAreaInsets({0, 0, c.windowInset, 0});
        auto widget = GoodsView::create();
        widget->bottomStep = c.bottomStep;
        widget->delegate = owner;
        widget->attach(rootView());
        rootView()->layoutIfNeeded();
        EXPECT_EQ(GoodsView::closeButtonFormat(c.height, c.bottomStep), c.format);
        const auto bar = widget->closeButton->frame();
        EXPECT_EQ(bar.size.height, c.height);
        // The step is the gap below the bar: with 30 it ends at 782 of the 812 points.
        EXPECT_EQ(bar.maxY(), 812 - c.bottomStep);
        EXPECT_EQ(bar.size.width, 375);
        // With the content held at the top, the extra height from a window inset lies below the
        // image and does not push it down.
        EXPECT_EQ(widget->closeButton->contentVerticalAlignment(), platform::ContentVerticalAlignment::top);
        EXPECT_EQ(widget->closeButton->contentEdgeInsets(), platform::EdgeInsets::all(12));
        widget->removeFromSuperview();
    }
}

TEST_F(GoodsViewTest, LanguageChangeFlipsTheOpenWidget) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Taken before the widget opens, as the count to return to once the widget is gone.
    const auto observersBefore = center.observerCount(NotificationNames::LayoutDirectionDidChangeNotification);
    auto widget = open();
    owner->answer(0, goodsAnswer({goodsItem("a")}));
    rootView()->layoutIfNeeded();
    widget->goodsCollectionView->layoutIfNeeded();
    EXPECT_EQ(widget->semanticContentAttribute(), platform::SemanticContentAttribute::unspecified);

    // The client posts the change when the settings' language changes.
    Kestrevane::shared().setSettings(Settings("user-1", std::nullopt, false, {}, std::nullopt, std::nullopt, "ar"));
    {
        // The list sits in a block of its own because it holds strong pointers to the widget and
        // its parts. If they lived on, the check further down that the widget was freed would
        // fail.
        std::vector<std::shared_ptr<platform::View>> parts = {widget,
                                                              widget->closeButton,
                                                              widget->backButton,
                                                              widget->collectionContainer,
                                                              widget->goodsCollectionView,
                                                              widget->refreshButtonView};
        // Cells already on the screen have to turn as well, not just ones made after the change,
        // so the visible one joins the list.
        const auto cells = widget->goodsCollectionView->visibleCells();
        EXPECT_EQ(cells.size(), 1u);
        parts.insert(parts.end(), cells.begin(), cells.end());
        for (const auto& view : parts) {
            EXPECT_EQ(view->semanticContentAttribute(), platform::SemanticContentAttribute::forceRightToLeft);
        }
    }

    // A freed widget stops listening.
    std::weak_ptr<GoodsView> weak = widget;
    // The local pointer is dropped while the widget still fades, so the root view is what keeps it
    // until the fade ends. Advancing the clock takes it out of the tree and frees it, and the
    // observer count must then be back at its start.
    widget->closeTouch();
    widget.reset();
    advance(GoodsView::fadeDuration);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(center.observerCount(NotificationNames::LayoutDirectionDidChangeNotification), observersBefore);
}

} // namespace
} // namespace kestrevane::testing
