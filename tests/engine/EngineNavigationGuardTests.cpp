// The main frame's guard of the engine's pages, fed the engine's reports in every order the
// engine gives them (no page: what the engine reports is played to the guard as it comes).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/web/NavigationAction.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitNavigationGuard.h"

namespace kestrevane::platform {
namespace {

using Leaving = WebKitNavigationGuard::Leaving;

constexpr const char* kPage = "file:///game/index.html";
constexpr const char* kNext = "file:///game/next.html";

// A document is left: the engine's question and the library world's word come in either
// order. The question is refused unless it is the engine's own load's; the delegate hears of a
// navigation of the page once, when both came (so that a load its answer starts never meets
// the page's question still to come).
TEST(EngineNavigationGuardTest, TheQuestionAndTheWordOfALeavingAreAnsweredAlikeInEitherOrder) {
    struct Case {
        const char* what;
        bool ownLoad;
        bool questionFirst;
    };
    const Case cases[] = {
        {"a page's navigation, the word first", false, false},
        {"a page's navigation, the question first", false, true},
        {"the own load, the word first", true, false},
        {"the own load, the question first", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WebKitNavigationGuard guard;
        guard.ownLoadStarting(kPage);
        ASSERT_TRUE(guard.navigationDecided(kPage, "GET", NavigationType::other, false));
        ASSERT_TRUE(guard.mainFrameStarted(kPage));
        ASSERT_TRUE(guard.mainFrameCommitted(kPage));

        const std::string target = c.ownLoad ? kNext : "about:blank";
        if (c.ownLoad) guard.ownLoadStarting(target);
        EXPECT_EQ(guard.navigationDecided(target, "GET", NavigationType::other, false), c.ownLoad);

        Leaving answer{};
        bool asksAtTheWord = false;
        if (c.questionFirst) {
            answer = guard.beforeUnload();
            asksAtTheWord = guard.mainFrameLeaving();
        } else {
            asksAtTheWord = guard.mainFrameLeaving();
            answer = guard.beforeUnload();
        }
        if (c.ownLoad) {
            EXPECT_EQ(answer, Leaving::ownLoad);
            EXPECT_FALSE(asksAtTheWord);
        } else if (c.questionFirst) {
            EXPECT_EQ(answer, Leaving::refused);
            EXPECT_TRUE(asksAtTheWord) << "the delegate hears of it with the word";
        } else {
            EXPECT_EQ(answer, Leaving::pageNavigation) << "the delegate hears of it with the question";
            EXPECT_FALSE(asksAtTheWord);
        }
        if (!c.ownLoad) {
            auto action = guard.takePageNavigation();
            ASSERT_TRUE(action.has_value());
            EXPECT_EQ(action->request.url.absoluteString(), target);
            ASSERT_TRUE(action->targetFrame.has_value());
            EXPECT_TRUE(action->targetFrame->isMainFrame);
        }
        EXPECT_FALSE(guard.takePageNavigation().has_value()) << "asked twice";
        EXPECT_EQ(guard.documentURL(), kPage) << "the page's document is still the one shown";
    }
}

// The delegate lets the view follow the page's navigation (its reload) as soon as the word
// came, before the page's question: that question is still the page's and refused, and the own
// load's own question that follows lets the document go.
TEST(EngineNavigationGuardTest, AQuestionAfterTheWordIsThePagesEvenWithTheOwnLoadOnItsWay) {
    WebKitNavigationGuard guard;
    guard.ownLoadStarting(kPage);
    ASSERT_TRUE(guard.navigationDecided(kPage, "GET", NavigationType::other, false));
    ASSERT_TRUE(guard.mainFrameStarted(kPage));
    ASSERT_TRUE(guard.mainFrameCommitted(kPage));
    EXPECT_FALSE(guard.navigationDecided(kPage, "GET", NavigationType::reload, false));
    EXPECT_FALSE(guard.mainFrameLeaving());
    guard.ownLoadStarting(kPage);
    EXPECT_EQ(guard.beforeUnload(), Leaving::pageNavigation);
    EXPECT_FALSE(guard.mainFrameLeaving()) << "the own load's word";
    EXPECT_EQ(guard.beforeUnload(), Leaving::ownLoad);
}

// The own load's leaving lets the document go once; a question after that, or once its load
// started, or with no own load at all (a frame's own script asking), is refused.
TEST(EngineNavigationGuardTest, OnlyTheOwnLoadsLeavingMayGo) {
    WebKitNavigationGuard guard;
    EXPECT_EQ(guard.beforeUnload(), Leaving::refused) << "a question with no own load on its way";
    guard.ownLoadStarting(kPage);
    EXPECT_EQ(guard.beforeUnload(), Leaving::ownLoad);
    EXPECT_EQ(guard.beforeUnload(), Leaving::refused) << "the own load's leaving went already";
    guard.ownLoadStarting(kNext);
    ASSERT_TRUE(guard.mainFrameStarted(kNext));
    EXPECT_EQ(guard.beforeUnload(), Leaving::refused) << "the own load had started";
    EXPECT_TRUE(guard.mainFrameLeaving()) << "a leaving after the own load started is the page's";
    guard.ownLoadStopped();
    EXPECT_EQ(guard.beforeUnload(), Leaving::refused);
}

} // namespace
} // namespace kestrevane::platform
