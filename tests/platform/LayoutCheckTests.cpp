// The layout check: each kind of fault it names on a small screen, and the screens it lets
// pass.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "testing/platform/ui/LayoutCheck.h"
#include "tests/platform/UiTestSupport.h"

namespace {

using namespace kestrevane::platform;
using kestrevane::testing::checkLayout;
using kestrevane::testing::describe;

class LayoutCheck : public uitest::UiTest {};

// The frame sizes in the table are chosen against the 200 by 200 screen that the loop builds for
// each case. The expected text is searched for inside the problem's own words, so only the
// fragment has to stay the same there.
struct LayoutCase {
    const char* name;
    std::function<void(View& screen)> build;
    // A fragment of the one problem expected; none expected when empty.
    std::string problem;
};

std::shared_ptr<Button> button(const Rect& frame) { return std::make_shared<Button>(frame, ButtonType::custom); }

// The fixed font makes each expected outcome a matter of arithmetic: a frame 50 wide holds ten
// characters, and a frame 12 high holds one line.
std::shared_ptr<Label> label(const Rect& frame, const std::string& text, int lines, LineBreakMode mode) {
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(Font::systemFont(10));  // 5 points a character, lines of 12
    l->setNumberOfLines(lines);
    l->setLineBreakMode(mode);
    return l;
}

TEST_F(LayoutCheck, NamesEachFaultAndPassesSoundScreens) {
    const std::vector<LayoutCase> cases = {
        {"a button well inside", [](View& s) { s.addSubview(button(Rect(10, 10, 44, 44))); }, ""},
        {"a button half off the right edge", [](View& s) { s.addSubview(button(Rect(180, 10, 44, 44))); },
         "outside its window"},
        {"a button of no height", [](View& s) { s.addSubview(button(Rect(10, 10, 180, 0))); }, "only 180x0"},
        {"a button too narrow for a finger", [](View& s) { s.addSubview(button(Rect(10, 10, 12, 44))); },
         "only 12x44"},
        {"a small disabled button takes no taps",
         [](View& s) {
             // At 12 by 12 an enabled button would be reported as too small, so only the disabled
             // state keeps this case quiet.
             auto b = button(Rect(10, 10, 12, 12));
             b->setEnabled(false);
             s.addSubview(b);
         },
         ""},
        {"a small button under a view without touches takes none",
         [](View& s) {
             auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
             // The button itself stays enabled; the check has to look at the views above it to
             // learn that no touch reaches it.
             parent->setUserInteractionEnabled(false);
             parent->addSubview(button(Rect(10, 10, 12, 12)));
             s.addSubview(parent);
         },
         ""},
        {"a hidden button off screen", [](View& s) {
             // The frame starts at 300, wholly past the screen's edge, so it would be reported if
             // hidden views were checked.
             auto b = button(Rect(300, 10, 44, 44));
             b->setHidden(true);
             s.addSubview(b);
         }, ""},
        {"a button scrolled out of a clipping container",
         [](View& s) {
             // The button reaches from 180 to 240, past both the container and the screen. It
             // passes because the container clips, unlike the button placed directly on the screen
             // above.
             auto container = std::make_shared<View>(Rect(0, 0, 200, 100));
             container->setClipsToBounds(true);
             container->addSubview(button(Rect(180, 10, 60, 44)));
             s.addSubview(container);
         },
         ""},
        {"a small view with a tap recogniser",
         [](View& s) {
             // A plain view counts as a touch target only through its recogniser, so the minimum
             // size applies here too. The handler is empty because nothing taps it.
             auto v = std::make_shared<View>(Rect(10, 10, 10, 10));
             v->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([](GestureRecognizer&) {}));
             s.addSubview(v);
         },
         "only 10x10"},
        {"a label too short for one line",
         [](View& s) { s.addSubview(label(Rect(10, 10, 100, 6), "Title", 1, LineBreakMode::byTruncatingTail)); },
         "cannot show one line"},
        {"a long line that truncates", [](View& s) {
             // The text has 19 characters, 95 points in a frame of 50, but tail truncation shows
             // the reader that something was cut. The next case differs only in its line break
             // mode and is a fault.
             s.addSubview(label(Rect(10, 10, 50, 12), "A line far too long", 1, LineBreakMode::byTruncatingTail));
         }, ""},
        {"a long line that is clipped",
         [](View& s) { s.addSubview(label(Rect(10, 10, 50, 12), "A line far too long", 1, LineBreakMode::byClipping)); },
         "cut without truncating"},
        {"wrapped lines that overflow the height",
         [](View& s) {
             // Ten characters fit a line, so the 27 characters wrap to at least three lines, 36
             // points high, in a frame of 24. The line count of 0 sets no limit, which leaves the
             // height as the reason for the cut.
             s.addSubview(label(Rect(10, 10, 50, 24), "one two three four five six", 0, LineBreakMode::byWordWrapping));
         },
         "cut without truncating"},
        {"wrapped lines that fit",
         [](View& s) {
             // The same text at the same width has room for five lines here, so only the height
             // separates this case from the one before.
             s.addSubview(label(Rect(10, 10, 50, 60), "one two three four five six", 0, LineBreakMode::byWordWrapping));
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case keeps one case's views out of the next one's problems.
        View screen(Rect(0, 0, 200, 200));
        c.build(screen);
        const auto problems = checkLayout(screen);
        if (c.problem.empty()) {
            EXPECT_TRUE(problems.empty()) << describe(problems);
        } else {
            // Exactly one problem also shows that a fault is not reported twice or under a second
            // heading. The assertion has to stop the case here, because the next line reads the
            // first element.
            ASSERT_EQ(problems.size(), 1u) << describe(problems);
            EXPECT_NE(problems[0].what.find(c.problem), std::string::npos) << describe(problems);
        }
    }
}

TEST_F(LayoutCheck, NamesTheViewByItsPathAndPlacesItInTheRootsSpace) {
    View screen(Rect(0, 0, 200, 200));
    auto panel = std::make_shared<View>(Rect(20, 30, 100, 100));
    panel->setAccessibilityIdentifier("panel");
    // The button lies inside both its panel and the screen, so its 10 by 10 size is the one fault
    // that gives the check something to name.
    auto close = button(Rect(5, 5, 10, 10));
    close->setAccessibilityIdentifier("close");
    panel->addSubview(close);
    screen.addSubview(panel);
    const auto problems = checkLayout(screen);
    ASSERT_EQ(problems.size(), 1u) << describe(problems);
    // The path runs from the root down to the faulty view, and the identifier is quoted after the
    // type only where one is set; the root has none.
    EXPECT_EQ(problems[0].view, "View > View \"panel\" > Button \"close\"");
    // The panel's origin is added to the button's: 20 + 5 and 30 + 5, with the size unchanged.
    EXPECT_EQ(problems[0].frame, Rect(25, 35, 10, 10));
}

} // namespace
