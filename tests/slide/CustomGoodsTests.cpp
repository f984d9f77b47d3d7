// The host's own goods view inside the library's controller: what the view learns, what a
// presentation and a chosen product report, and how closing reaches the presenter.
#include <gtest/gtest.h>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/slide/CustomGoodsController.h"
#include "KestrevaneSDK/slide/CustomGoodsView.h"
#include "tests/slide/GoodsTestSupport.h"

namespace kestrevane::testing {
namespace {

/// A host goods view that records the library's calls; `keepsSKUs` false overrides
/// `setSKUItems` without calling the base.
class HostGoodsView final : public CustomGoodsView {
public:
    // The call is logged before the switch is looked at, so the log shows that the library
    // delivered the list even when the view does not keep it.
    void setSKUItems(const std::vector<std::string>& skus) override {
        calls.push_back("skus:" + std::to_string(skus.size()));
        if (keepsSKUs) CustomGoodsView::setSKUItems(skus);
    }
    // The width is cut to a whole number for a short log entry, "frame:375"; the full frame goes
    // to the base and is compared separately.
    void setReaderFrame(const platform::Rect& frame) override {
        calls.push_back("frame:" + std::to_string(static_cast<int>(frame.size.width)));
        CustomGoodsView::setReaderFrame(frame);
    }
    // One log for both setters, so the tests can also see that the products arrive before the
    // frame.
    std::vector<std::string> calls;
    bool keepsSKUs = true;
};

/// A presenter: dismisses the controller when asked to close, as the readers do.
class RecordingGoodsPresenter final : public CustomGoodsControllerDelegate {
public:
    // Recorded first, then dismissed with animation, so the controller is still presented until
    // the tests advance the time by the transition.
    void customGoodsControllerDidClose(const std::shared_ptr<CustomGoodsController>& controller) override {
        closed.push_back(controller);
        controller->dismiss(true);
    }
    // Strong references: a controller stays alive while it is listed here, so a test that wants it
    // gone has to clear the list too.
    std::vector<std::shared_ptr<CustomGoodsController>> closed;
};

class CustomGoodsTest : public GoodsTest {
protected:
    // The host's view is handed over through the shared settings, and after the base set-up has
    // run. Controllers made later in the test find it there.
    void SetUp() override {
        GoodsTest::SetUp();
        Kestrevane::shared().goodsView = hostView;
    }

    /// A controller filled as the story reader fills it, presented over the root controller.
    std::shared_ptr<CustomGoodsController> present(std::vector<std::string> skus, bool storyContext = true) {
        // Without a story context the story fields, the feed id and the source keep their
        // defaults, while the widget id and the feed name are still set. The fields are filled
        // before prepareForPresentation() and the presentation, and the time is advanced at the
        // end so that callers get a controller whose transition is over.
        auto controller = std::make_shared<CustomGoodsController>();
        controller->delegate = presenter;
        controller->skus = std::move(skus);
        controller->readerFrame = rootView()->frame();
        controller->widgetID = "w1";
        auto feed = std::make_shared<FeedStories>();
        feed->feed = "main";
        controller->feedStories = feed;
        if (storyContext) {
            feed->id = 17;
            controller->storyID = "42";
            controller->slideIndex = 2;
            controller->storyTitle = "Story";
            controller->storyTags = {"t"};
            controller->storyType = StoryType::story;
            controller->cardsCount = 4;
            controller->source = StorySource::list;
        }
        controller->prepareForPresentation();
        rootController->present(controller, true);
        advance(platform::ViewController::defaultTransitionDuration);
        return controller;
    }

    // Both are held by the fixture, so they outlive the controllers a test creates and drops.
    // GoogleTest builds a new fixture for each test, which starts the logs empty.
    std::shared_ptr<HostGoodsView> hostView = std::make_shared<HostGoodsView>();
    std::shared_ptr<RecordingGoodsPresenter> presenter = std::make_shared<RecordingGoodsPresenter>();
};

// The same host view passes from the first controller to the second. Its log grows across both,
// while the opening events are counted at the very end.
TEST_F(CustomGoodsTest, TwoPresentationsShareTheHostViewAndEachReportsOneOpening) {
    auto first = present({"a", "b"});
    EXPECT_EQ(first->modalPresentationStyle(), platform::ModalPresentationStyle::overFullScreen);
    EXPECT_EQ(first->modalTransitionStyle(), platform::ModalTransitionStyle::crossDissolve);
    EXPECT_EQ(first->view(), hostView);
    EXPECT_EQ(hostView->calls, (std::vector<std::string>{"skus:2", "frame:375"}));
    EXPECT_EQ(hostView->skus(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(hostView->readerFrame(), rootView()->frame());
    EXPECT_TRUE(hostView->subviews().empty()) << "the library adds nothing to the host's view";

    // Appearing again (something shown over it and gone) is the same presentation.
    first->beginAppearanceTransition(false, false);
    // Completes the disappearance; the pair below then brings the view back. Were an opening
    // reported on each appearance, the final count would be three instead of two.
    first->endAppearanceTransition();
    first->beginAppearanceTransition(true, false);
    first->endAppearanceTransition();

    // The request travels from the view through its controller to the presenter, which dismisses.
    // The time has to be advanced before the root controller is free for the second presentation.
    hostView->close();
    advance(platform::ViewController::defaultTransitionDuration);
    EXPECT_EQ(rootController->presentedViewController(), nullptr);

    // From here the override no longer calls the base, so skus() still answers with "a" and "b"
    // although the log shows that a list of one arrived.
    hostView->keepsSKUs = false;
    auto second = present({"c"});
    EXPECT_EQ(second->view(), hostView);
    EXPECT_EQ(hostView->calls, (std::vector<std::string>{"skus:2", "frame:375", "skus:1", "frame:375"}));
    EXPECT_EQ(hostView->skus(), (std::vector<std::string>{"a", "b"})) << "an override without the base keeps the old list";

    // The values come from present(): story 42, slide 2, widget w1 and feed id 17. Both
    // presentations use the same context, so two equal entries are expected.
    const std::map<std::string, std::string> open{{"i", "42"}, {"si", "2"}, {"wi", "w1"}, {"f", "17"}};
    EXPECT_EQ(sentEvents("w-goods-open"), (std::vector<std::map<std::string, std::string>>{open, open}));
}

// Three requests are made without advancing the time, two through the view and one on the
// controller, so the later ones arrive while the dismissal is still running. One report is
// expected for them together.
TEST_F(CustomGoodsTest, CloseTellsThePresenterOnceAndOnlyWhileShown) {
    auto controller = present({"a"});
    hostView->close();
    hostView->close();
    controller->close();
    ASSERT_EQ(presenter->closed.size(), 1u);
    EXPECT_EQ(presenter->closed[0], controller);
    advance(platform::ViewController::defaultTransitionDuration);
    EXPECT_EQ(rootController->presentedViewController(), nullptr);

    // Once its controller is gone the host view's calls do nothing.
    presenter->closed.clear();
    // With the presenter's list cleared just above, this drops the last reference the test holds.
    // The host view lives on in the fixture and can still be called.
    controller.reset();
    hostView->goodsItemClick("a");
    hostView->close();
    // Runs queued work first, so a report that was merely delayed would be caught by the checks
    // below.
    pump();
    EXPECT_TRUE(presenter->closed.empty());
    EXPECT_TRUE(hostLog.empty());
    EXPECT_TRUE(sentEvents("w-goods-click").empty());

    // A view that was never shown has no one to tell.
    CustomGoodsView().close();
}

// A choice is reported on three paths: the widget event, the notification and the statistics event
// sent to the backend. None of them may close the screen.
TEST_F(CustomGoodsTest, AChosenProductIsReportedOnceAndTheScreenStays) {
    struct Case {
        const char* name;
        bool storyContext;
        std::map<std::string, std::string> click;
        std::string storyID;
        int index;
        std::string source;
    };
    // For a game the missing values are sent as empty strings and their keys stay. The slide index
    // differs by path: "si" is empty in the sent event, while slide_index in the widget data is 0.
    const std::vector<Case> cases = {
        {"from a story", true, {{"i", "42"}, {"si", "2"}, {"wi", "w1"}, {"wv", "sku-9"}, {"f", "17"}}, "42", 2, "list"},
        {"from a game", false, {{"i", ""}, {"si", ""}, {"wi", "w1"}, {"wv", "sku-9"}, {"f", ""}}, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The four logs belong to the fixture and run on through the loop, so they are emptied
        // before each case; otherwise the exact counts below would include the case before.
        backend.clearRequests();
        hostLog.clear();
        widgetEvents.clear();
        widgetNotifications.clear();
        auto controller = present({"sku-9"}, c.storyContext);
        hostView->goodsItemClick("sku-9");
        // Checked before pump(): the notification arrives within the click itself, whereas the
        // event callback is queued and follows once the queue has run.
        EXPECT_EQ(hostLog, (std::vector<std::string>{"notification:StoryWidgetEvent"}));
        pump();
        EXPECT_EQ(hostLog, (std::vector<std::string>{"notification:StoryWidgetEvent", "event:w-goods-click"}));
        EXPECT_EQ(sentEvents("w-goods-click"), (std::vector<std::map<std::string, std::string>>{c.click}));
        EXPECT_EQ(rootController->presentedViewController(), controller);
        EXPECT_TRUE(presenter->closed.empty());

        ASSERT_EQ(widgetEvents.size(), 1u);
        ASSERT_TRUE(widgetEvents[0].data);
        const auto& data = *widgetEvents[0].data;
        EXPECT_EQ(platform::userInfoValue<std::string>(data, "story_id"), c.storyID);
        EXPECT_EQ(platform::userInfoValue<int>(data, "slide_index"), c.index);
        // The expected feed id is taken from the case's event fields, so both paths must carry the
        // same value: "17" for the story and an empty string for the game.
        EXPECT_EQ(platform::userInfoValue<std::string>(data, "feed_id"), c.click.at("f"));
        EXPECT_EQ(platform::userInfoValue<std::string>(data, "widget_value"), "sku-9");
        // Compares two booleans, so it fails both when a story is missing and when the game case
        // carries one.
        EXPECT_EQ(widgetEvents[0].slideData.has_value() && widgetEvents[0].slideData->storyData.has_value(),
                  c.storyContext) << "without a story type the slide data carries no story";
        ASSERT_EQ(widgetNotifications.size(), 1u);
        EXPECT_EQ(platform::userInfoValue<std::string>(widgetNotifications[0], "source"), c.source);
        EXPECT_EQ(platform::userInfoValue<std::string>(widgetNotifications[0], "feed"), "main");

        // Frees the root controller for the next case. The close is recorded by the presenter, so
        // its list is emptied afterwards, or the check that nothing was closed would fail in the
        // second round.
        hostView->close();
        advance(platform::ViewController::defaultTransitionDuration);
        presenter->closed.clear();
    }
}

} // namespace
} // namespace kestrevane::testing
