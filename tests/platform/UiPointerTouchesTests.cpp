// A desktop pointer as a finger: presses, drags and releases reach the recognizers and
// controls a finger would, and typed keys reach the focused text field.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/LongPressGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TextField.h"
#include "KestrevaneSDK/platform/web/WebEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/window/PointerTouches.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

using UiPointerTouches = UiTest;

// A screen with a content view that takes taps and vertical drags, and a button on it.
struct Screenful {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> content;
    std::shared_ptr<Control> button;
    int contentTaps = 0;
    int buttonTaps = 0;
    int pansBegun = 0;
    int pansEnded = 0;
};

std::shared_ptr<Screenful> makeScreenful(const std::shared_ptr<Window>& window) {
    auto screen = std::make_shared<Screenful>();
    screen->window = window;
    screen->content = std::make_shared<View>(Rect(0, 0, 375, 600));
    window->addSubview(screen->content);
    screen->button = std::make_shared<Control>(Rect(20, 20, 100, 40));
    screen->content->addSubview(screen->button);
    Screenful* raw = screen.get();
    screen->content->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([raw](GestureRecognizer& r) {
        if (r.state() == GestureState::ended) ++raw->contentTaps;
    }));
    screen->content->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([raw](GestureRecognizer& r) {
        if (r.state() == GestureState::began) ++raw->pansBegun;
        if (r.state() == GestureState::ended) ++raw->pansEnded;
    }));
    screen->button->addTarget(raw, [raw](Control&) { ++raw->buttonTaps; }, ControlEvent::touchUpInside);
    return screen;
}

TEST_F(UiPointerTouches, PressDragAndReleaseReachWhatAFingerWould) {
    struct Case {
        std::string name;
        Point press;
        std::vector<Point> moves;
        Point release;
        int contentTaps, buttonTaps, pansBegun, pansEnded;
    };
    const std::vector<Case> cases = {
        {"tap on the button taps it, not the view behind", {60, 40}, {}, {61, 41}, 0, 1, 0, 0},
        {"tap beside the button taps the content", {200, 300}, {}, {200, 300}, 1, 0, 0, 0},
        {"a drag from the button drags the content", {60, 40}, {{60, 60}, {60, 200}}, {60, 200}, 0, 0, 1, 1},
        {"a drag on the content is a pan, not a tap", {200, 100}, {{200, 130}, {200, 400}}, {200, 400}, 0, 0, 1, 1},
        {"a press outside every view reaches nothing", {200, 700}, {{200, 720}}, {200, 720}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow();
        window->makeKeyAndVisible();
        auto screen = makeScreenful(window);
        PointerTouches pointer(window);
        pointer.pressed(c.press);
        EXPECT_TRUE(pointer.isDown());
        for (const auto& point : c.moves) {
            advance(0.02);
            pointer.moved(point);
        }
        advance(0.02);
        pointer.released(c.release);
        advance(0.5);
        EXPECT_FALSE(pointer.isDown());
        EXPECT_EQ(screen->contentTaps, c.contentTaps);
        EXPECT_EQ(screen->buttonTaps, c.buttonTaps);
        EXPECT_EQ(screen->pansBegun, c.pansBegun);
        EXPECT_EQ(screen->pansEnded, c.pansEnded);
        resetUIForTesting();
    }
}

// A pager three pages wide filling `window`.
std::shared_ptr<ScrollView> addPager(Window& window) {
    auto pager = std::make_shared<ScrollView>(window.bounds());
    pager->setPagingEnabled(true);
    pager->setContentSize({window.bounds().width() * 3, window.bounds().height()});
    window.addSubview(pager);
    return pager;
}

// A pager no code has asked for its recognizer still follows the pointer, as a finger drags
// any scroll view. A release where the last move was, right after it, keeps the flick's speed
// (the toolkit reports no move between them); one after the pointer rested there has none.
// Where the toolkit gives the pointer's own times, they time the touch: a flick whose events
// are all handled late (a busy loop, a frame drawn between the last move and the release)
// keeps the speed the pointer had, and a release the events show came after a rest has none,
// however soon it is handled.
TEST_F(UiPointerTouches, DragsAndFlicksTurnAPagersPage) {
    struct Case {
        std::string name;
        std::vector<Point> moves; // from a press at 300, 400; the pointer made one every 20 ms
        double rest;              // the pointer's seconds from the last move to the release, there
        // Untimed events are handled as they come; timed ones carry the pointer's times and are
        // handled this many seconds apart.
        std::optional<double> handledApart;
        double page;              // where the pager rests
    };
    const std::vector<Case> cases = {
        {"a long drag to the left", {{280, 400}, {200, 400}, {120, 400}, {60, 400}}, 0.5, std::nullopt, 1},
        {"a short quick flick to the left", {{290, 400}, {240, 400}}, 0.01, std::nullopt, 1},
        {"a short quick flick to the right, at the first page", {{310, 400}, {360, 400}}, 0.01, std::nullopt, 0},
        {"a short drag that rests before the release", {{290, 400}, {240, 400}}, 0.5, std::nullopt, 0},
        {"a vertical drag leaves the pager", {{300, 420}, {300, 600}}, 0.01, std::nullopt, 0},
        {"a short flick whose release is handled late", {{290, 400}, {240, 400}}, 0.01, 0.3, 1},
        {"a short flick handled all at once", {{290, 400}, {240, 400}}, 0.01, 0, 1},
        {"a short drag that rested, handled at once", {{290, 400}, {240, 400}}, 0.5, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow();
        window->makeKeyAndVisible();
        const double width = window->bounds().width();
        auto pager = addPager(*window);
        PointerTouches pointer(window);
        double time = 1000; // the toolkit's own scale
        auto stamp = [&]() -> std::optional<double> {
            if (!c.handledApart) return std::nullopt;
            return time;
        };
        // The clock moves by the time between the pointer's events, or by how late each comes.
        auto handle = [&](double sincePrevious) {
            time += sincePrevious;
            advance(c.handledApart.value_or(sincePrevious));
        };
        pointer.pressed({300, 400}, stamp());
        for (const auto& point : c.moves) {
            handle(0.02);
            pointer.moved(point, stamp());
        }
        handle(c.rest);
        pointer.released(c.moves.back(), stamp());
        advance(2);
        EXPECT_DOUBLE_EQ(pager->contentOffset().x, c.page * width);
        resetUIForTesting();
    }
}

// An engine that keeps the taps its page got.
struct TapRecordingEngine final : WebEngine {
    std::vector<Point>* taps;
    explicit TapRecordingEngine(std::vector<Point>* into) : taps(into) {}
    void tap(WebView&, double x, double y) override { taps->push_back({x, y}); }
};

// A tap on a web view reaches its page, at the page's own point; a drag (one that comes back
// included), or a release off the page, does not.
TEST_F(UiPointerTouches, ATapOnAWebViewReachesItsPage) {
    std::vector<Point> taps;
    WebEngine::setFactory([&taps] { return std::make_shared<TapRecordingEngine>(&taps); });
    struct Case {
        std::string name;
        std::vector<Point> points; // press, moves, release
        std::vector<Point> taps;
        bool pagesTakeTheirOwnInput = false;
    };
    const std::vector<Case> cases = {
        {"a tap", {{300, 400}, {300, 400}}, {{280, 300}}},
        {"a tap that wobbles a little", {{100, 150}, {102, 151}, {103, 151}}, {{83, 51}}},
        {"a drag", {{300, 400}, {200, 400}, {100, 400}}, {}},
        {"a drag back to where it began", {{300, 400}, {300, 300}, {300, 400}}, {}},
        {"released off the page", {{300, 104}, {300, 96}}, {}},
        {"a tap where pages take their own input", {{300, 400}, {300, 400}}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        taps.clear();
        auto window = makeWindow();
        window->makeKeyAndVisible();
        auto web = WebView::create(Rect(20, 100, 320, 500), WebViewConfiguration());
        window->addSubview(web);
        PointerTouches pointer(window);
        pointer.setPagesTakeTheirOwnInput(c.pagesTakeTheirOwnInput);
        pointer.pressed(c.points.front());
        for (std::size_t i = 1; i + 1 < c.points.size(); ++i) {
            advance(0.02);
            pointer.moved(c.points[i]);
        }
        advance(0.02);
        pointer.released(c.points.back());
        EXPECT_EQ(taps, c.taps);
        resetUIForTesting();
    }
    WebEngine::setFactory({});
}

// A page that sees the touch itself must know when a recognizer took it from the view under
// it (a long press on a slide pauses it; the page gets no click for it); a recognizer that
// lets the view keep its touches does not take it.
TEST_F(UiPointerTouches, ARecognizedLongPressTakesTheTouchFromTheViewUnderIt) {
    for (const bool cancels : {true, false}) {
        SCOPED_TRACE(cancels ? "cancels touches in the view" : "leaves the view its touches");
        auto window = makeWindow();
        window->makeKeyAndVisible();
        auto web = WebView::create(Rect(20, 100, 320, 500), WebViewConfiguration());
        window->addSubview(web);
        int pressed = 0;
        auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& r) {
            if (r.state() == GestureState::began) ++pressed;
        });
        press->setMinimumPressDuration(0.2);
        press->setCancelsTouchesInView(cancels);
        web->addGestureRecognizer(press);
        PointerTouches pointer(window);
        EXPECT_FALSE(pointer.isTaken()) << "no touch is down";
        pointer.pressed({100, 300});
        advance(0.1);
        EXPECT_FALSE(pointer.isTaken()) << "not yet a long press";
        advance(0.2);
        EXPECT_EQ(pressed, 1);
        EXPECT_EQ(pointer.isTaken(), cancels);
        pointer.released({100, 300});
        EXPECT_FALSE(pointer.isTaken()) << "the touch is lifted";
        resetUIForTesting();
    }
}

TEST_F(UiPointerTouches, CancelAndStrayEventsLeaveNothingRecognized) {
    auto window = makeWindow();
    window->makeKeyAndVisible();
    auto screen = makeScreenful(window);
    PointerTouches pointer(window);
    pointer.moved({10, 10});
    pointer.released({60, 40});
    EXPECT_EQ(screen->buttonTaps, 0) << "a release with no press";

    pointer.pressed({60, 40});
    pointer.cancelled();
    pointer.released({60, 40});
    advance(0.5);
    EXPECT_EQ(screen->buttonTaps, 0);
    EXPECT_EQ(screen->contentTaps, 0);

    screen->button->setEnabled(false);
    pointer.pressed({60, 40});
    pointer.released({60, 40});
    advance(0.5);
    EXPECT_EQ(screen->buttonTaps, 0) << "a disabled control is not tapped";

    // With nothing to take a drag, a finger lifted off the control cancels its tap.
    auto bare = std::make_shared<Control>(Rect(20, 300, 100, 40));
    int bareTaps = 0;
    bare->addTarget(&bareTaps, [&bareTaps](Control&) { ++bareTaps; }, ControlEvent::touchUpInside);
    window->addSubview(bare);
    pointer.pressed({60, 320});
    pointer.moved({200, 320});
    pointer.released({200, 320});
    EXPECT_EQ(bareTaps, 0) << "released outside";
    pointer.pressed({60, 320});
    pointer.moved({200, 320});
    pointer.released({110, 330});
    EXPECT_EQ(bareTaps, 1) << "dragged back inside before the release";

    std::weak_ptr<Window> gone = window;
    PointerTouches orphan(gone);
    window.reset();
    screen.reset();
    resetUIForTesting();
    orphan.pressed({60, 40});
    orphan.released({60, 40});
    EXPECT_FALSE(orphan.isDown()) << "a window gone takes no touches";
}

// A mouse wheel scrolls the innermost scroll view under the pointer that scrolls vertically,
// within its content; one at its end, or one that scrolls only sideways, leaves the scroll to the
// scroll view around it.
TEST_F(UiPointerTouches, AWheelScrollsTheInnermostScrollViewThatScrollsThatWay) {
    auto window = makeWindow();
    window->makeKeyAndVisible();
    // A page taller than the window: a strip that scrolls sideways, and a box that scrolls
    // down, 100 points, inside it.
    auto page = std::make_shared<ScrollView>(Rect(0, 0, 375, 600));
    page->setContentSize({375, 1000});
    window->addSubview(page);
    auto strip = std::make_shared<ScrollView>(Rect(0, 0, 375, 100));
    strip->setContentSize({2000, 100});
    page->addSubview(strip);
    auto box = std::make_shared<ScrollView>(Rect(0, 200, 375, 100));
    box->setContentSize({375, 200});
    page->addSubview(box);
    PointerTouches pointer(window);
    // Over the box: where it shows now, the page scrolled as it is.
    const Point overBox{-1, -1};
    struct Step {
        const char* what;
        Point at;
        double delta;
        bool moves;
        double page, box;  // vertical offsets after the step
    };
    const Step steps[] = {
        {"over the page", {100, 400}, 48, true, 48, 0},
        {"over the strip, which only scrolls sideways", {100, 50}, 48, true, 96, 0},
        {"over the box", overBox, 60, true, 96, 60},
        {"over the box, to its end", overBox, 60, true, 96, 100},
        {"over the box at its end: the page", overBox, 60, true, 156, 100},
        {"past the page's end", {100, 400}, 1000, true, 400, 100},
        {"at the page's end", {100, 400}, 48, false, 400, 100},
        {"back up over the page", {100, 400}, -100, true, 300, 100},
        {"no distance", {100, 400}, 0, false, 300, 100},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const Point at = step.at == overBox ? Point{100, 250 - page->contentOffset().y} : step.at;
        EXPECT_EQ(pointer.scrolled(at, step.delta), step.moves);
        EXPECT_DOUBLE_EQ(page->contentOffset().y, step.page);
        EXPECT_DOUBLE_EQ(box->contentOffset().y, step.box);
        EXPECT_DOUBLE_EQ(strip->contentOffset().x, 0) << "a wheel leaves sideways scrolling to a drag";
    }
    pointer.pressed({100, 400});
    EXPECT_FALSE(pointer.scrolled({100, 400}, 48)) << "nothing while a finger is down";
    pointer.released({100, 400});
    EXPECT_DOUBLE_EQ(page->contentOffset().y, 300);
}

TEST_F(UiPointerTouches, KeysGoToTheFocusedTextField) {
    auto window = makeWindow();
    window->makeKeyAndVisible();
    auto field = std::make_shared<TextField>(Rect(20, 100, 200, 40));
    window->addSubview(field);
    PointerTouches pointer(window);
    EXPECT_FALSE(pointer.typed("x")) << "nothing has focus";
    EXPECT_FALSE(pointer.backspace());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(pointer.typed("a"));
    EXPECT_TRUE(pointer.typed("\xC3\xA9"));
    EXPECT_TRUE(pointer.typed("b"));
    EXPECT_TRUE(pointer.backspace());
    EXPECT_EQ(field->text(), "a\xC3\xA9");
}

} // namespace
} // namespace kestrevane::platform::uitest
