// Paging between stories: drags forward and back with their whence and close statistics, a
// drag back to where it began, drags beyond either end with and without momentum, the pages
// paused while dragging, one "StoryDidScroll" per scroll event, the start page shown without
// a scroll, jumps to other stories, and reloading the list.
#include <gtest/gtest.h>

#include <algorithm>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/TransitioningDelegate.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "testing/platform/ui/ScrollDriver.h"
#include "tests/reader/ReaderTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::ScrollDriver;

// A host's own presentation: the presented view gets its final frame only once the animation
// begins, after the reader was told it will appear.
class FrameOnAnimationTransition final : public platform::TransitioningDelegate, public platform::AnimatedTransitioning {
public:
    std::shared_ptr<platform::AnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<platform::ViewController>&, const std::shared_ptr<platform::ViewController>&,
        const std::shared_ptr<platform::ViewController>&) override {
        // One object is both delegate and animator. The aliasing constructor hands it out as the
        // animator interface while sharing ownership with the pointer in self, so self must be set
        // before presenting; if it were empty, the result would point here without keeping the
        // object alive.
        return std::shared_ptr<platform::AnimatedTransitioning>(self.lock(), this);
    }
    double transitionDuration(const std::shared_ptr<platform::TransitionContext>&) override { return 0.3; }
    void animateTransition(const std::shared_ptr<platform::TransitionContext>& context) override {
        auto presented = context->viewControllerForKey(platform::TransitionContextKey::to);
        auto container = context->containerView();
        // A transition that cannot run is still completed, as failed, so the presentation is not
        // left waiting for an animation that never starts.
        if (!presented || !container) {
            context->completeTransition(false);
            return;
        }
        auto view = presented->view();
        container->addSubview(view);
        // Only here does the presented view get the width of its window. Pages laid out earlier
        // for another width have to be laid out again, and the pager offset has to follow.
        view->setFrame(context->finalFrame(presented));
        platform::View::animate(0.3, [view] { view->setAlpha(1); }, [context](bool done) { context->completeTransition(done); });
    }
    // Weak, because an owning pointer to itself would keep the object alive forever. The test that
    // creates the object assigns it.
    std::weak_ptr<FrameOnAnimationTransition> self;
};

class ReaderPaging : public ReaderTest {
protected:
    // A finger drag of `pages` pages (negative: back), released with momentum.
    static void flick(Reader& reader, double pages) {
        // The finger moves against the paging direction while the velocity follows it: one page
        // forward is a translation of -200 with velocity 2, one page back is +200 with velocity
        // -2. The second that follows lets the pager settle.
        ScrollDriver::drag(*reader.scrollView(), {-pages * 200, 0}, {pages > 0 ? 2.0 : -2.0, 0});
        advance(1);
    }
    static long count(const std::vector<std::string>& list, const std::string& text) {
        return std::count(list.begin(), list.end(), text);
    }
};

TEST_F(ReaderPaging, DragsForwardAndBackChangePageWithWhenceAndCloseStatisticOfThePageLeft) {
    auto reader = makeReader(3);
    present(reader);
    ASSERT_EQ(reader->storyIndex(), 0);
    EXPECT_TRUE(reader->storyView(0)->isVisible()) << "the first page shows at once";
    advance(1);
    // Counted once the opening has settled, so the row checks below see only what the drags add.
    const auto rowsBefore = readingRows().size();

    flick(*reader, 1);
    EXPECT_EQ(reader->storyIndex(), 1);
    EXPECT_EQ(reader->previosPage, 1);
    EXPECT_EQ(reader->storyView(1)->whence(), "next");
    EXPECT_TRUE(reader->storyView(1)->isVisible());
    EXPECT_FALSE(reader->storyView(0)->isVisible());
    ASSERT_EQ(readingRows().size(), rowsBefore + 1);
    EXPECT_EQ(readingRows().back()[2], 101) << "the row is the story left";

    advance(1);
    flick(*reader, -1);
    EXPECT_EQ(reader->storyIndex(), 0);
    EXPECT_EQ(reader->storyView(0)->whence(), "prev");
    EXPECT_EQ(readingRows().back()[2], 102);

    // The statistics are waited for instead of read at once. Each line must appear exactly once,
    // and c holds the direction in which the page was left: story 101 by going forward, 102 by
    // going back.
    ASSERT_TRUE(waitFor([&] {
        auto events = statEventsNow();
        return count(events, "close i=101 c=next si=0 st=3 f=42") == 1 && count(events, "close i=102 c=prev si=0 st=3 f=42") == 1;
    })) << "each page left sends its close statistic with the direction";
}

TEST_F(ReaderPaging, DraggingPausesPlayingPagesAndEveryScrollEventIsPosted) {
    auto reader = makeReader(3);
    present(reader);
    auto first = reader->currentPage();
    loadPage(*first);
    int posts = 0;
    // This observer counts every post, the next one only posts that arrive with a changed offset.
    // Equal totals mean no post repeated an offset; a duplicate would raise only the first count.
    auto token = platform::NotificationCenter::defaultCenter().addObserver("StoryDidScroll",
                                                                        [&](const platform::Notification&) { ++posts; });
    int offsets = 0;
    double last = reader->scrollView()->contentOffset().x;
    auto countOffsets = platform::NotificationCenter::defaultCenter().addObserver(
        "StoryDidScroll", [&](const platform::Notification&) {
            if (reader->scrollView()->contentOffset().x != last) ++offsets;
            last = reader->scrollView()->contentOffset().x;
        });
    // The scripts already run while loading are skipped by remembering their number, so the first
    // new one must be the pause caused by the drag.
    const auto before = scripts(*first).size();
    flick(*reader, 1);
    EXPECT_GT(posts, 10);
    EXPECT_EQ(posts, offsets) << "one post per scroll event, each a new offset";
    const auto all = scripts(*first);
    auto fresh = std::vector<std::string>(all.begin() + long(before), all.end());
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh.front(), "story_slide_pause();");
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    platform::NotificationCenter::defaultCenter().removeObserver(countOffsets);
}

TEST_F(ReaderPaging, ADragBackToItsStartResumesTheSamePage) {
    auto reader = makeReader(3);
    present(reader, 1);
    auto page = reader->currentPage();
    loadPage(*page);
    const auto rowsBefore = readingRows().size();
    // Both drags are released without velocity and the second does not move at all. The reader
    // must stay on story 1, add no reading row, and end with a resume to undo the pause made when
    // dragging began.
    ScrollDriver::drag(*reader->scrollView(), {-100, 0}, {0, 0}, 5);
    ScrollDriver::drag(*reader->scrollView(), {0, 0}, {0, 0}, 1);
    advance(1);
    EXPECT_EQ(reader->storyIndex(), 1);
    EXPECT_EQ(readingRows().size(), rowsBefore) << "no page change";
    EXPECT_EQ(scripts(*page).back(), "story_slide_resume();");
}

TEST_F(ReaderPaging, DragsBeyondAnEnd) {
    struct Case {
        const char* name;
        bool momentum;
        bool overScrollToClose;
        bool disableClose;
        bool closes;
    };
    // Closing needs all three conditions together: momentum at release, over-scroll closing
    // switched on, and a last story that does not disable closing. Each of the other rows takes
    // away one of them.
    const Case cases[] = {
        {"with momentum", true, true, false, true},
        {"with momentum, over-scroll closing off", true, false, false, false},
        {"with momentum, story may not close", true, true, true, false},
        {"without momentum", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Close posts collect across the cases, so they are cleared to let each case expect
        // exactly one or none.
        closePosts.clear();
        entry().overScrollToClose = c.overScrollToClose;
        auto reader = makeReader(2);
        // The last story is swapped before presenting, so the page opened at index 1 is made from
        // the story that forbids closing.
        if (c.disableClose) reader->stories->back() = makeStory("102", 3, {{"disable_close", true}});
        present(reader, 1);
        auto page = reader->currentPage();
        loadPage(*page);
        auto resumes = [&] { return count(scripts(*page), "story_slide_resume();"); };
        const long before = resumes();
        ScrollDriver::drag(*reader->scrollView(), {-60, 0}, {c.momentum ? 2.0 : 0.0, 0});
        // Without momentum two separate resumes are expected: the count is one higher right after
        // the drag, still one higher at 0.05 s, and two higher at 0.15 s.
        if (!c.momentum) {
            // The last story: resumed by the page change at once, and at the end 0.1 s later.
            EXPECT_EQ(resumes(), before + 1);
            advance(0.05);
            EXPECT_EQ(resumes(), before + 1) << "not before 0.1 s";
            advance(0.1);
            EXPECT_EQ(resumes(), before + 2);
        }
        advance(1);
        EXPECT_EQ(closePosts.size(), c.closes ? 1u : 0u);
        EXPECT_EQ(reader->isOpened(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(platform::userInfoValue<std::string>(closePosts[0].userInfo, "action"), "swipe");
        }
        // A reader that stayed open is closed by button, so the next case can present its own from
        // the same root.
        if (reader->isOpened()) reader->closeWithButton("click");
        advance(1);
    }
}

TEST_F(ReaderPaging, AStartPageThatNeedsNoScrollShowsAtOnceAndAFarOneAfterTheScroll) {
    auto single = makeReader(1);
    single->startIndex = 2;
    single->show(root, "101", StorySource::single, std::nullopt);
    // A hundredth of a second is far too short for a transition to finish, so finding slide 2 here
    // shows that the start slide does not wait for one.
    advance(0.01);
    EXPECT_EQ(single->storyView(0)->cardIndex(), 2) << "a one-story reader starts on its start slide";
    advance(1);
    EXPECT_TRUE(single->currentPage()->isVisible());
    single->closeWithButton("click");
    advance(1);

    auto reader = makeReader(4);
    reader->show(root, "104", StorySource::list, std::nullopt);
    // Halfway through the presentation the page for story 104, at index 3, already exists but must
    // not count as visible; it becomes so only after the pager has reached it.
    advance(platform::ViewController::defaultTransitionDuration / 2);
    EXPECT_FALSE(reader->storyView(3)->isVisible()) << "shown when the scroll ends";
    advance(1);
    EXPECT_EQ(reader->storyIndex(), 3);
    EXPECT_TRUE(reader->storyView(3)->isVisible());
}

// A width change while the pager moves (a rotation during a move to the next story, or while a
// swipe coasts) lays the pages out again: the pager lands on the story it was heading for and
// makes its page change, instead of going back to the story it was leaving.
TEST_F(ReaderPaging, AWidthChangeWhileThePagerMovesLandsWhereItWasHeading) {
    for (const bool swipe : {false, true}) {
        SCOPED_TRACE(swipe ? "a swipe coasting" : "a move to the next story");
        auto reader = makeReader(3);
        present(reader);
        advance(1);
        ASSERT_EQ(reader->storyIndex(), 0);
        if (swipe) {
            ScrollDriver::drag(*reader->scrollView(), {-200, 0}, {2.0, 0});
        } else {
            reader->moveToStory(true);
        }
        // A motion target proves the pager is still moving when the width changes. Without this
        // check a pager already at rest would let the test pass without trying the case.
        ASSERT_TRUE(reader->scrollView()->motionTarget()) << "still moving";
        const platform::Rect frame = reader->view()->frame();
        reader->view()->setFrame(platform::Rect(frame.origin.x, frame.origin.y, frame.width() + 15, frame.height()));
        // Layout is forced now, in the middle of the motion, instead of whenever the next pass
        // would come.
        reader->view()->layoutIfNeeded();
        advance(1);
        EXPECT_EQ(reader->storyIndex(), 1);
        ASSERT_TRUE(reader->currentPage());
        EXPECT_EQ(reader->currentPage()->currentStory()->serverID(), "102");
        // The offset must be one page of the new width. An offset kept from the old layout would
        // be 15 points short and show a strip of the first story.
        EXPECT_EQ(reader->scrollView()->contentOffset().x, frame.width() + 15);
        EXPECT_TRUE(reader->storyView(1)->isVisible());
        reader->closeWithButton("click");
        advance(1);
    }
}

// The reader's view is made at the screen's size, but the host's window may be narrower or
// wider than the screen: the pages follow the width the reader is given, and the story opened on
// is the one shown, whichever presentation brings the reader in.
TEST_F(ReaderPaging, TheStoryOpenedOnIsShownWhateverTheWindowsWidth) {
    const double screen = platform::Screen::main().bounds().width();
    // Three widths with two presentations each give six passes. The built-in transition and the
    // host's differ in when the reader's view gets its final frame, and both must end in the same
    // layout.
    for (const double width : {screen - 15, screen, screen + 15}) {
        for (const bool hostTransition : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "window " << width << " pt, screen " << screen << " pt"
                                              << (hostTransition ? ", host's transition" : ", built-in transition"));
            // Each pass has its own window and home controller instead of the fixture's root,
            // because the window's width is what varies.
            auto hostWindow = platform::Window::create(platform::Rect(0, 0, width, 812));
            auto home = std::make_shared<platform::ViewController>();
            hostWindow->setRootViewController(home);
            hostWindow->makeKeyAndVisible();
            auto transition = std::make_shared<FrameOnAnimationTransition>();
            transition->self = transition;
            auto reader = makeReader(3);
            if (hostTransition) reader->setTransitioningDelegate(transition);
            reader->show(home, "102", StorySource::list, std::nullopt);
            advance(1);

            EXPECT_EQ(reader->storyIndex(), 1);
            ASSERT_TRUE(reader->currentPage());
            EXPECT_EQ(reader->currentPage()->currentStory()->serverID(), "102");
            EXPECT_TRUE(reader->storyView(1)->isVisible());
            EXPECT_FALSE(reader->storyView(0)->isVisible());
            // Centre and bounds: the page transition may transform the pages beside the current one.
            for (const auto& [i, made] : reader->storyViews()) {
                const auto& page = *made;
                EXPECT_EQ(page.bounds().size, (platform::Size{width, 812})) << "page " << i;
                // Page i is centred at (i + 0.5) widths, so in a window 390 wide page 0 sits at
                // 195 and page 1 at 585.
                EXPECT_EQ(page.center().x, width * (double(i) + 0.5)) << "page " << i;
            }
            EXPECT_EQ(reader->scrollView()->contentOffset().x, width) << "the pager shows the second page whole";

            reader->closeWithButton("click");
            advance(1);
            // Nothing may remain presented before this window and its controller go out of scope.
            ASSERT_FALSE(home->presentedViewController());
        }
    }
}

TEST_F(ReaderPaging, OnlyTheCurrentPageAndItsNeighboursMakeWebViewsAndPagingMovesThatWindow) {
    auto reader = makeReader(6);
    const auto withWebViews = [&] {
        std::vector<int> made;
        for (const auto& [i, page] : reader->storyViews())
            if (page->webView()) made.push_back(int(i));
        return made;
    };
    reader->show(root, "103", StorySource::list, std::nullopt);
    // Checked before any time is advanced, so the three web views must come from the call to show
    // itself and not from later work.
    EXPECT_EQ(withWebViews(), (std::vector<int>{1, 2, 3})) << "asked for as the reader appears, before any report";
    advance(1.5);
    ASSERT_EQ(reader->storyIndex(), 2);
    EXPECT_EQ(withWebViews(), (std::vector<int>{1, 2, 3})) << "the content cache's reports make no more";

    ScrollDriver::drag(*reader->scrollView(), {-200, 0}, {2.0, 0});
    advance(1);
    ASSERT_EQ(reader->storyIndex(), 3);
    // Moving from story 2 to 3 shifts the window by one: page 4 gains a web view, page 1 loses its
    // own, and pages 2 and 3 keep theirs.
    EXPECT_EQ(withWebViews(), (std::vector<int>{2, 3, 4}))
        << "the page after the new one is made ready, the one left behind lets its web view go";

    // The jump goes from index 3 to 0, past pages that never become current. Story 0 has no
    // neighbour before it, so only two pages hold web views afterwards.
    reader->openStory(101, 0);
    advance(1);
    ASSERT_EQ(reader->storyIndex(), 0);
    EXPECT_EQ(withWebViews(), (std::vector<int>{0, 1})) << "a jump readies the first page and its neighbour only";
}

// A reader of a thousand stories builds the views of the page it opens on and of those beside
// it, no others; paging builds the next one as it comes near.
TEST_F(ReaderPaging, AThousandStoriesBuildViewsOnlyNearTheCurrentPage) {
    auto reader = makeReader(1000);
    // A page counts as built once it has a container, which tells page objects that merely exist
    // from those with views.
    const auto built = [&] {
        std::vector<int> pages;
        for (const auto& [i, page] : reader->storyViews())
            if (page->container()) pages.push_back(int(i));
        return pages;
    };
    reader->show(root, "600", StorySource::list, std::nullopt);
    advance(1.5);
    // Story identifiers start at 101, so story 600 is at index 499.
    ASSERT_EQ(reader->storyIndex(), 499);
    EXPECT_EQ(built(), (std::vector<int>{498, 499, 500}));
    EXPECT_TRUE(reader->storyView(499)->isVisible());
    EXPECT_FALSE(reader->storyView(0)) << "no page for a story far from the one shown";

    ScrollDriver::drag(*reader->scrollView(), {-200, 0}, {2.0, 0});
    advance(1);
    ASSERT_EQ(reader->storyIndex(), 500);
    EXPECT_EQ(built(), (std::vector<int>{499, 500, 501}));
}

TEST_F(ReaderPaging, JumpsToStories) {
    auto reader = makeReader(3);
    present(reader);
    advance(1);
    const auto rows = readingRows().size();
    // Asking for the story and slide already shown must change nothing, so no reading row is
    // written for it.
    reader->openStory(101, 0);
    EXPECT_EQ(readingRows().size(), rows) << "the story and slide shown: nothing";
    reader->openStory(103, 1);
    // Checked without advancing time: a jump changes the story index, the slide and the reading
    // rows before openStory returns.
    EXPECT_EQ(reader->storyIndex(), 2);
    EXPECT_EQ(reader->currentPage()->cardIndex(), 1);
    ASSERT_EQ(readingRows().size(), rows + 1);
    EXPECT_EQ(readingRows().back()[0], 2) << "a jump to another story records event 2";
    EXPECT_FALSE(reader->storyView(0)->isVisible());
    log.clear();
    // No story in the list has this identifier, so the request goes to the owner with the story
    // and slide unchanged. The log was cleared just above, so this call must be the only entry.
    reader->openStory(999, 4);
    EXPECT_EQ(log, (std::vector<std::string>{"owner.showStory(999, 4)"}));
}

TEST_F(ReaderPaging, ReloadKeepsTheShownStoryAndAnEmptyListClosesWithoutReport) {
    auto reader = makeReader(3);
    present(reader, 2);
    ASSERT_EQ(reader->storyIndex(), 2);
    // A copy, because reload replaces the reader's list and the later steps still need the
    // original stories.
    auto list = *reader->stories;
    // Stories are matched by identity, not position: 103 was shown at index 2 and is now first, so
    // the index becomes 0 and the offset follows it.
    reader->reload({list[2], list[0]});
    EXPECT_EQ(reader->storyIndex(), 0) << "story 103 moved to the front";
    EXPECT_EQ(reader->currentPage()->currentStory()->serverID(), "103");
    EXPECT_EQ(reader->scrollView()->contentOffset().x, 0);
    EXPECT_TRUE(reader->currentPage()->isVisible());

    // Story 103 is no longer in the list, so the reader shows what is at the nearest valid index,
    // here story 102 at 0.
    reader->reload({list[1]});
    EXPECT_EQ(reader->storyIndex(), 0) << "gone: the nearest index";
    EXPECT_EQ(reader->currentPage()->currentStory()->serverID(), "102");

    // With no story left to show the reader closes itself, and unlike a close by button or swipe
    // it must not post a close notification.
    reader->reload({});
    advance(1);
    EXPECT_TRUE(closePosts.empty());
    EXPECT_FALSE(reader->isOpened());
}

} // namespace
} // namespace kestrevane::testing
