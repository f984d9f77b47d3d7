// The story page's construction kit: the top panel for every close-button position, the
// button bar and the web view, as constraint tables and as the frames they resolve to on a
// phone with a notch (safe areas 44 at the top, 34 at the bottom) and on an iPad.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "testing/gtest/TestEnvironment.h"

namespace kestrevane {
namespace {

using platform::LayoutConstraint;
using platform::Rect;
using platform::View;

// What a page is to its web view: message handler, navigation and scroll-view delegate.
class StubStoryPage : public platform::ScriptMessageHandler,
                      public platform::NavigationDelegate,
                      public platform::ScrollViewDelegate {
public:
    // The empty body is enough because no message is sent in these tests. They compare the page by
    // identity as handler and delegate, and watch when it is destroyed.
    void userContentController(platform::UserContentController&, const platform::ScriptMessage&) override {}
};

// The settings object, device and screen are process-wide, so each test starts from a reset and
// leaves one behind. Tests that switch to the iPad inside a loop also have to switch back
// themselves, because SetUp runs once per test and not once per table row.
class CurrentStoryCreatorTest : public ::testing::Test {
protected:
    // The reset comes first so that the new settings object and the phone metrics are laid over a
    // clean environment. A new Kestrevane instance keeps a close position, gradient flag or corner
    // radius set by one test from reaching the next.
    void SetUp() override {
        testing::resetTestEnvironment();
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        phoneWithNotch();
    }
    // The window is released before the shared state it was built from is reset.
    void TearDown() override {
        window_.reset();
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        testing::resetTestEnvironment();
    }

    // Besides serving SetUp, this is the way back from iPad(): it restores idiom, model and
    // screen, and replaces window_ with a new one. The insets 44 and 34 explain most offsets in
    // the tables below, for example 52 = 44 + 8 for the top row.
    void phoneWithNotch() {
        platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::phone);
        platform::Device::current().setModel("iPhone");
        platform::Screen::main().configure({375, 812}, 3);
        window_ = platform::Window::create(platform::Screen::main().bounds());
        window_->setSafeAreaInsets({44, 0, 34, 0});
    }
    // Only the idiom and model change; window_ keeps its insets of 44 and 34. The iPad rows
    // nevertheless expect offsets counted from 0, so they show that the insets are left out
    // because of the device and not because the window has none.
    static void iPad() {
        platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::pad);
        platform::Device::current().setModel("iPad");
    }

    // A page-sized view with a timers row and a close button in it.
    struct Panel {
        // The target is not added to window_, so the safe area shows up in the expected texts as
        // part of a constant, as in "target.top + 52", and not through a guide of the view. The
        // member initialisers run before the constructor body, which can therefore add the views
        // at once.
        std::shared_ptr<View> target = View::create(Rect(0, 0, 375, 812));
        std::shared_ptr<TimersView> timers = TimersView::create(3);
        std::shared_ptr<View> close = View::create();
        std::shared_ptr<View> gradient = View::create();
        Panel() {
            // The cast gives the braced list a single element type; with a TimersView pointer
            // among View pointers the loop's list could not be deduced.
            for (const auto& view : {std::static_pointer_cast<View>(timers), close, gradient}) {
                // Without this the view's own zero frame would be turned into constraints that
                // compete with the pins under test.
                view->setTranslatesAutoresizingMaskIntoConstraints(false);
                target->addSubview(view);
            }
        }
        // Items are matched by address. A missing item gives "?", which lets the checks that no
        // constraint names "close" also run over constraints without a second item, such as a
        // fixed height.
        std::string name(const std::shared_ptr<platform::LayoutItem>& item) const {
            if (!item) return "?";
            if (item.get() == target.get()) return "target";
            if (item.get() == timers.get()) return "timers";
            if (item.get() == close.get()) return "close";
            if (item.get() == gradient.get()) return "gradient";
            return "other";
        }
        // "timers.trailing == target.trailing - 8", "close.width == 30".
        std::string describe(const LayoutConstraint& c) const {
            // A relation outside these three makes at() throw, so an unexpected kind fails the
            // test instead of being printed as something else.
            static const std::map<platform::LayoutRelation, std::string> relations{
                {platform::LayoutRelation::equal, " == "},
                {platform::LayoutRelation::greaterThanOrEqual, " >= "},
                {platform::LayoutRelation::lessThanOrEqual, " <= "}};
            std::ostringstream text;
            text << name(c.firstItem()) << "." << platform::attributeName(c.firstAttribute())
                 << relations.at(c.relation());
            // A constraint without a second item is a fixed size, so its text ends with the
            // constant, as in "timers.height == 18".
            if (!c.hasSecondItem()) {
                text << c.constant();
                return text.str();
            }
            text << name(c.secondItem()) << "." << platform::attributeName(c.secondAttribute());
            // A multiplier of 1 and a constant of 0 are left out. A negative constant is printed
            // with its sign turned round, so -8 reads " - 8".
            if (c.multiplier() != 1) text << " * " << c.multiplier();
            if (c.constant() > 0) text << " + " << c.constant();
            if (c.constant() < 0) text << " - " << -c.constant();
            return text.str();
        }
        // The texts keep the order of the constraints, so comparing the result with a list also
        // fixes the order in which pinPanel returns them.
        std::vector<std::string> describe(const CurrentStoryCreator::Constraints& constraints) const {
            std::vector<std::string> texts;
            for (const auto& c : constraints) texts.push_back(describe(*c));
            return texts;
        }
        void layout() const { target->layoutIfNeeded(); }
    };

    // Replaced by each phoneWithNotch() call and dropped in TearDown.
    std::shared_ptr<platform::Window> window_;
};

// Each row is checked twice: as texts, which show how the views are tied together, and as frames,
// which show that those ties resolve to the intended places. The texts alone would miss a
// conflict, and the frames alone would accept a different set of ties with the same result.
TEST_F(CurrentStoryCreatorTest, PinPanelConstraintsByPosition) {
    // These two come first in the result whenever a close button is passed, and are absent when it
    // is null.
    const std::vector<std::string> closeSize{"close.width == 30", "close.height == 30"};
    // The row's top is the safe area plus a margin: 44 + 8 = 52. With 8 kept free on both sides
    // its width is 375 - 16 = 359.
    const std::vector<std::string> fullWidthTimers{"timers.height == 18", "timers.top == target.top + 52",
                                                   "timers.leading == target.leading + 8",
                                                   "timers.trailing == target.trailing - 8"};
    // Works on a copy of closeSize, so the shared list stays at two entries however many layouts
    // are built. The result has eight entries: two sizes and the six given.
    auto withClose = [&](std::vector<std::string> six) {
        auto all = closeSize;
        all.insert(all.end(), six.begin(), six.end());
        return all;
    };
    // The parameter is a copy, and here it hides nothing but a name: two pins for the button
    // followed by the four of the full-width row make the six that withClose expects.
    auto fullWidthAnd = [&](std::vector<std::string> close) {
        close.insert(close.end(), fullWidthTimers.begin(), fullWidthTimers.end());
        return withClose(close);
    };
    // Here the row hangs on the button. The button spans 52 to 82, so its centre is 67 and a row
    // 18 high starts at 67 - 9 = 58. It begins at 8 + 30 + 4 = 42 and ends at 375 - 8 = 367, which
    // leaves 325.
    const std::vector<std::string> topLeft = withClose(
        {"close.top == target.top + 52", "close.leading == target.leading + 8", "timers.height == 18",
         "timers.centerY == close.centerY", "timers.leading == close.trailing + 4",
         "timers.trailing == target.trailing - 8"});
    // The mirrored case: the button starts at 375 - 8 - 30 = 337, and the row runs from 8 to 337 -
    // 4 = 333, again 325 wide. The gap of 4 is written on the button's leading edge this time.
    const std::vector<std::string> topRight = withClose(
        {"close.top == target.top + 52", "close.leading == timers.trailing + 4",
         "close.trailing == target.trailing - 8", "timers.height == 18", "timers.centerY == close.centerY",
         "timers.leading == target.leading + 8"});
    // Below the row the dependency turns round: the row is pinned to the target and the button to
    // the row, at 52 + 18 + 4 = 74.
    const std::vector<std::string> underLeft =
        fullWidthAnd({"close.top == timers.bottom + 4", "close.leading == target.leading + 8"});
    const std::vector<std::string> underRight =
        fullWidthAnd({"close.top == timers.bottom + 4", "close.trailing == target.trailing - 8"});

    // When withClose is false, pinPanel gets a null button. The panel still owns one, and its
    // expected frame is Rect() because nothing may pin it.
    struct Case {
        int position;
        bool withClose;
        std::vector<std::string> constraints;
        Rect close;
        Rect timers;
    };
    const Rect closeTopLeft(8, 52, 30, 30), closeTopRight(337, 52, 30, 30);
    const Rect closeUnderLeft(8, 74, 30, 30), closeUnderRight(337, 74, 30, 30);
    const Rect timersBesideClose(42, 58, 325, 18), timersBeforeClose(8, 58, 325, 18), timersFull(8, 52, 359, 18);
    // Positions 4 to 7 repeat the layouts of 0 to 3. The two rows without a button use positions
    // with different layouts, 0 and 6, and expect the same four constraints, so the position has
    // no effect there.
    const std::vector<Case> cases{
        {0, true, topLeft, closeTopLeft, timersBesideClose},
        {4, true, topLeft, closeTopLeft, timersBesideClose},
        {1, true, topRight, closeTopRight, timersBeforeClose},
        {5, true, topRight, closeTopRight, timersBeforeClose},
        {2, true, underLeft, closeUnderLeft, timersFull},
        {6, true, underLeft, closeUnderLeft, timersFull},
        {3, true, underRight, closeUnderRight, timersFull},
        {7, true, underRight, closeUnderRight, timersFull},
        {8, true, topRight, closeTopRight, timersBeforeClose},   // unknown: the default layout
        {-1, true, topRight, closeTopRight, timersBeforeClose},
        {0, false, fullWidthTimers, Rect(), timersFull},
        {6, false, fullWidthTimers, Rect(), timersFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position << (c.withClose ? "" : " without close"));
        // A new panel for each row keeps the constraints activated for one position from mixing
        // with those of the next.
        Panel panel;
        auto constraints = CurrentStoryCreator::pinPanel(panel.target, panel.timers,
                                                         c.withClose ? panel.close : nullptr, c.position);
        EXPECT_EQ(panel.describe(constraints), c.constraints);
        // pinPanel only builds the constraints; switching them on is left to the caller. This must
        // be checked before the activation below, after which it would no longer hold.
        for (const auto& constraint : constraints) EXPECT_FALSE(constraint->isActive());
        LayoutConstraint::activate(constraints);
        panel.layout();
        EXPECT_EQ(panel.timers->frame(), c.timers);
        EXPECT_EQ(panel.close->frame(), c.close);
    }
}

// Goes one level above pinPanel: layoutTopPanel takes the position from the shared settings and
// the views from a map by name, and its constraints are expected to be active already when it
// returns.
TEST_F(CurrentStoryCreatorTest, TopPanelFollowsTheEntryObjectAndTheStory) {
    struct Case {
        ClosePosition position;
        bool gradientEnabled;
        bool closeDisabled;
        bool ipad;
        Rect timers;
        Rect close;  // zero: the close button got no constraint
        // The gradient covers the full width, 50 high, from the safe top: y is 44 on the phone and
        // 0 on the iPad. Rect() means it was left unpinned.
        Rect gradient;
    };
    // The third row puts the button under the timers but disables it, and the timers keep their
    // full-width place. In the last row the inset drops out on the iPad, so the timers start at 0
    // + 8 = 8 and the button at 8 + 18 + 4 = 30.
    const Case cases[] = {
        {ClosePosition::right, true, false, false, Rect(8, 58, 325, 18), Rect(337, 52, 30, 30), Rect(0, 44, 375, 50)},
        {ClosePosition::left, false, false, false, Rect(42, 58, 325, 18), Rect(8, 52, 30, 30), Rect()},
        {ClosePosition::bottomRight, true, true, false, Rect(8, 52, 359, 18), Rect(), Rect(0, 44, 375, 50)},
        {ClosePosition::bottomLeft, true, false, true, Rect(8, 8, 359, 18), Rect(8, 30, 30, 30), Rect(0, 0, 375, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << rawValue(c.position) << ", gradient "
                                          << c.gradientEnabled << ", close disabled " << c.closeDisabled
                                          << ", iPad " << c.ipad);
        // The device and both settings have to be in place before layoutTopPanel runs, since the
        // constants are fixed when the constraints are made.
        if (c.ipad) iPad();
        Kestrevane::shared().closeButtonPosition = c.position;
        Kestrevane::shared().timerGradientEnable = c.gradientEnabled;
        Panel panel;
        // The keys are the contract with layoutTopPanel. The close button is in the map even when
        // it is disabled, so the flag alone has to keep it out of the layout.
        CurrentStoryCreator::Views views{{"targetView", panel.target}, {"timersView", panel.timers},
                                         {"closeButton", panel.close}};
        // The gradient view is a subview of the target in any case; what changes is whether the
        // map offers it and whether the setting is on.
        if (c.gradientEnabled) views["gradient"] = panel.gradient;
        CurrentStoryCreator::layoutTopPanel(views, c.closeDisabled);
        panel.layout();

        EXPECT_EQ(panel.timers->frame(), c.timers);
        EXPECT_EQ(panel.close->frame(), c.close);
        EXPECT_EQ(panel.gradient->frame(), c.gradient);
        // Looks at both ends of each constraint, because the timers row could be tied to a
        // disabled button as the second item without the button's own frame giving it away.
        for (const auto& constraint : panel.target->constraints()) {
            EXPECT_TRUE(constraint->isActive());
            if (c.closeDisabled) {
                EXPECT_NE(panel.name(constraint->firstItem()), "close");
                EXPECT_NE(panel.name(constraint->secondItem()), "close");
            }
            if (!c.gradientEnabled) {
                EXPECT_NE(panel.name(constraint->firstItem()), "gradient");
            }
        }
        if (c.closeDisabled) {
            // A fixed width or height sits on the button itself and not on the target, so the loop
            // above would not see it.
            EXPECT_TRUE(panel.close->constraints().empty());
        }
        if (!c.gradientEnabled) {
            EXPECT_TRUE(panel.gradient->constraints().empty());
        }
        // Undoes iPad() for the next row. The checks in this loop are non-fatal, so a failed row
        // still gets here.
        phoneWithNotch();
    }
}

// The first call has no target and the second no close button although it is not disabled. Both
// must return normally, and the counts are taken after the two calls together, so a constraint
// left by the first call would show as a surplus.
TEST_F(CurrentStoryCreatorTest, TopPanelWithoutItsViewsMakesNoConstraintAndDoesNotStop) {
    Panel panel;
    CurrentStoryCreator::layoutTopPanel({{"timersView", panel.timers}}, false);
    CurrentStoryCreator::layoutTopPanel({{"targetView", panel.target}, {"timersView", panel.timers}}, false);
    // The timers row alone (its height sits on the row itself); no gradient view to pin.
    EXPECT_EQ(panel.target->constraints().size(), 3u);
    // One height constraint, not two: the first call, which was also given this row, added nothing
    // to it. With the three on the target, top, leading and trailing, this makes the four of the
    // full-width layout.
    EXPECT_EQ(panel.timers->constraints().size(), 1u);
    EXPECT_TRUE(panel.close->constraints().empty());
    EXPECT_TRUE(panel.gradient->constraints().empty());
}

// createButtonStacks is not told the bar's height. The web view stops short of the bottom by the
// given room, and the bar fills what lies between it and the safe area, so the two calls have to
// agree.
TEST_F(CurrentStoryCreatorTest, ButtonBarSitsUnderTheWebViewAsHighAsTheRoomKeptForIt) {
    struct Case {
        double bottomHeight;
        bool ipad;
        Rect webView;
        Rect bar;
    };
    // For 40 on the phone the web view is 812 - 44 - 34 - 40 = 694 high and ends at 738, where the
    // bar starts. With no room the bar stays in place with a height of 0. On the iPad both insets
    // fall away, so 30 gives a web view 782 high.
    const Case cases[] = {
        {40, false, Rect(0, 44, 375, 812 - 44 - 34 - 40), Rect(0, 812 - 34 - 40, 375, 40)},
        {0, false, Rect(0, 44, 375, 812 - 44 - 34), Rect(0, 812 - 34, 375, 0)},
        {30, true, Rect(0, 0, 375, 812 - 30), Rect(0, 812 - 30, 375, 30)},
        {0, true, Rect(0, 0, 375, 812), Rect(0, 812, 375, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bottom height " << c.bottomHeight << ", iPad " << c.ipad);
        if (c.ipad) iPad();
        auto container = View::create(Rect(0, 0, 375, 812));
        // Kept in a local because the web view does not own its page.
        auto page = std::make_shared<StubStoryPage>();
        auto webView = CurrentStoryCreator::createWebView(container, {"storyLoaded"}, page,
                                                          std::make_shared<AssetsSchemeHandler>([] {}),
                                                          std::make_shared<VODAssetsSchemeHandler>(), c.bottomHeight);
        // The web view must exist first, since the bar hangs on its bottom edge. The call returns
        // the two stacks and not the bar, which is why the bar is fetched from the container
        // below.
        auto [left, right] = CurrentStoryCreator::createButtonStacks(container, webView);
        // Fatal on purpose: the next line reads the second subview and would run past the end if
        // the bar were missing.
        ASSERT_EQ(container->subviews().size(), 2u);
        auto bar = container->subviews()[1];
        container->layoutIfNeeded();
        // Laying out the container gives the bar its frame; the stacks are placed by the bar's own
        // pass, which therefore comes second.
        bar->layoutIfNeeded();

        EXPECT_EQ(webView->frame(), c.webView);
        EXPECT_EQ(bar->frame(), c.bar);
        EXPECT_EQ(bar->backgroundColor(), platform::Color::black());
        EXPECT_FALSE(bar->translatesAutoresizingMaskIntoConstraints());
        // The stacks sit at the bar's two ends, as high as the bar (their widths are their
        // buttons' business).
        EXPECT_EQ(left->frame().minX(), 0);
        // Stack frames are in the bar's coordinates. The bar starts at 0 and is 375 wide, so its
        // right end has the same number as the container's.
        EXPECT_EQ(right->frame().maxX(), 375);
        EXPECT_EQ(left->frame().height(), c.bar.size.height);
        EXPECT_EQ(right->frame().height(), c.bar.size.height);
        for (const auto& stack : {left, right}) {
            EXPECT_EQ(stack->superview(), bar);
            EXPECT_FALSE(stack->translatesAutoresizingMaskIntoConstraints());
            EXPECT_EQ(stack->axis(), platform::LayoutAxis::horizontal);
            EXPECT_EQ(stack->alignment(), platform::StackAlignment::fill);
            EXPECT_EQ(stack->distribution(), platform::StackDistribution::fillEqually);
            EXPECT_EQ(stack->spacing(), 0);
        }
        phoneWithNotch();
    }
}

// Uses a plain view for the web view, so that the container holds no constraints but those made by
// createButtonStacks.
TEST_F(CurrentStoryCreatorTest, ButtonBarConstraints) {
    auto container = View::create(Rect(0, 0, 375, 812));
    auto webView = View::create();
    webView->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(webView);
    auto [left, right] = CurrentStoryCreator::createButtonStacks(container, webView);
    auto bar = container->subviews()[1];

    // Keyed by address as layout items, the type in which a constraint hands back its two ends.
    std::map<const platform::LayoutItem*, std::string> names{
        {container.get(), "container"}, {bar.get(), "bar"}, {webView.get(), "webView"},
        {left.get(), "left"},           {right.get(), "right"}};
    // Unlike Panel::describe, this writes the constant even when it is 0, so each text has the
    // same shape and the list below spells out " + 0".
    auto describe = [&](const LayoutConstraint& c) {
        auto name = [&](const std::shared_ptr<platform::LayoutItem>& item) {
            auto it = names.find(item.get());
            return it == names.end() ? std::string("?") : it->second;
        };
        std::ostringstream text;
        text << name(c.firstItem()) << "." << platform::attributeName(c.firstAttribute())
             << (c.relation() == platform::LayoutRelation::equal ? " == " : " >= ") << name(c.secondItem()) << "."
             << platform::attributeName(c.secondAttribute()) << " + " << c.constant();
        return text.str();
    };
    std::vector<std::string> texts;
    // The constraints are spread over two owners: the four that place the bar belong to the
    // container, and the seven that place the stacks belong to the bar.
    for (const auto& view : {container, bar}) {
        for (const auto& c : view->constraints()) texts.push_back(describe(*c));
    }
    // Both lists are sorted, so the order of creation is left open here, in contrast to the
    // pinPanel test.
    std::sort(texts.begin(), texts.end());
    // Trailing and bottom pins name the outer view first, which keeps their constants positive:
    // container.bottom == bar.bottom + 34 puts the bar's end at 812 - 34 = 778. The one inequality
    // keeps the stacks at least 8 apart and leaves their widths open.
    std::vector<std::string> expected{
        "bar.leading == container.leading + 0",   "container.trailing == bar.trailing + 0",
        "container.bottom == bar.bottom + 34",     "bar.top == webView.bottom + 0",
        "left.leading == bar.leading + 0",         "right.leading >= left.trailing + 8",
        "bar.trailing == right.trailing + 0",      "left.top == bar.top + 0",
        "bar.bottom == left.bottom + 0",           "right.top == bar.top + 0",
        "bar.bottom == right.bottom + 0",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
}

TEST_F(CurrentStoryCreatorTest, WebViewConfigurationAndLook) {
    // Set before the web view is created, because the radius is expected on its layer straight
    // after creation.
    Kestrevane::shared().readerCornerRadius = 12;
    auto container = View::create(Rect(0, 0, 375, 812));
    auto page = std::make_shared<StubStoryPage>();
    auto assets = std::make_shared<AssetsSchemeHandler>([] {});
    auto vod = std::make_shared<VODAssetsSchemeHandler>();
    const std::vector<std::string> names{"storyRenderReady", "storyLoaded", "updateTimeline"};
    auto webView = CurrentStoryCreator::createWebView(container, names, page, assets, vod, 40);

    EXPECT_EQ(webView->superview(), container);
    const auto& configuration = webView->configuration();
    // Compares the whole list, so the order of registration counts as well as the names.
    EXPECT_EQ(configuration.userContentController()->handlerNames(), names);
    for (const auto& name : names) EXPECT_EQ(configuration.userContentController()->handler(name), page);
    EXPECT_TRUE(configuration.userContentController()->userScripts().empty());
    EXPECT_EQ(configuration.preferences().value("allowFileAccessFromFileURLs"), true);
    EXPECT_TRUE(configuration.allowsInlineMediaPlayback());
    EXPECT_EQ(configuration.mediaTypesRequiringUserActionForPlayback(), platform::AudiovisualMediaTypes::none);
    EXPECT_EQ(configuration.urlSchemeHandler("story-asset"), assets);
    EXPECT_EQ(configuration.urlSchemeHandler("vod-asset"), vod);
    EXPECT_EQ(configuration.registeredURLSchemes(), (std::vector<std::string>{"story-asset", "vod-asset"}));
    EXPECT_EQ(webView->navigationDelegate(), page);
    // The same object serves as message handler, navigation delegate and scroll-view delegate, so
    // each of the three links matters for the lifetime check at the end.
    EXPECT_EQ(webView->scrollView()->delegate(), page);
    EXPECT_FALSE(webView->scrollView()->isScrollEnabled());
    EXPECT_EQ(webView->scrollView()->contentInsetAdjustmentBehavior(), platform::ContentInsetAdjustmentBehavior::never);
    EXPECT_FALSE(webView->translatesAutoresizingMaskIntoConstraints());
    EXPECT_FALSE(webView->isOpaque());
    EXPECT_EQ(webView->backgroundColor(), platform::Color::black());
    EXPECT_EQ(webView->layer()->cornerRadius(), 12);
    EXPECT_TRUE(webView->layer()->masksToBounds());
#ifdef NDEBUG
    // NDEBUG is read when this test is compiled, so the test and the library have to be built in
    // the same mode for the expectation to match.
    EXPECT_FALSE(webView->isInspectable()) << "a release build is closed to the web inspector";
#else
    EXPECT_TRUE(webView->isInspectable());
#endif

    // The page is not kept alive by its web view.
    std::weak_ptr<StubStoryPage> weakPage = page;
    // Drops the test's own reference while the web view still exists. If the content controller or
    // either delegate link held the page strongly, the weak pointer would not expire.
    page.reset();
    EXPECT_TRUE(weakPage.expired());

    // An empty name list is valid and registers nothing. The page here is a temporary that is gone
    // after this statement, which the web view has to tolerate.
    auto bare = CurrentStoryCreator::createWebView(container, {}, std::make_shared<StubStoryPage>(), assets, vod, 0);
    EXPECT_TRUE(bare->configuration().userContentController()->handlerNames().empty());
}

} // namespace
} // namespace kestrevane
