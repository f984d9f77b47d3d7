// The game reader's own roads under its page host: where a person's link goes, and how the game
// page comes back when its content process ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/slide/PersonLink.h"
#include "tests/games/GameReaderFixture.h"

namespace kestrevane::testing {
namespace {

using platform::WebViewDriver;

class GameReaderHostTest : public GameReaderTest {};

TEST_F(GameReaderHostTest, APersonsLinkGoesWhereTheGamesLinksGo) {
    serveGame("g1");
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    std::vector<std::string> actions;
    Kestrevane::shared().onActionWith = [&](const std::string& link, ActionType type, std::optional<StoriesType>) {
        actions.push_back(link + (type == ActionType::game ? " game" : " other"));
    };
    // Counted before the tap, so the comparison below shows that the cancelled link started no
    // load.
    const auto loads = WebViewDriver::loads(*reader->webView()).size();
    EXPECT_EQ(personActivatesLink(*reader->webView(), "https://shop.example/g"), platform::NavigationActionPolicy::cancel);
    EXPECT_EQ(actions, std::vector<std::string>{"https://shop.example/g game"});
    EXPECT_EQ(WebViewDriver::loads(*reader->webView()).size(), loads) << "nothing else loaded in the page";
    // The callback refers to the local list of actions and sits in a shared object, so it is
    // cleared before the list goes.
    Kestrevane::shared().onActionWith = nullptr;
}

// The first lost process is answered by a reload with no failure told to the host; the second,
// with no "gameLoaded" in between, brings the refresh cover and one failure.
TEST_F(GameReaderHostTest, ALostGamePageReloadsOnceThenShowsTheRefreshCover) {
    serveGame("g1");
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    // Sets gameLoaded first, so that finding it false after the loss proves the reader reset it.
    post(*reader, "gameLoaded", nullptr);
    ASSERT_TRUE(reader->gameLoaded);
    auto& web = *reader->webView();
    // A copy, so the later counts and the URL are compared with the state before the first loss.
    const auto loads = WebViewDriver::loads(web);

    WebViewDriver::terminateWebContentProcess(web);
    platform::MainQueue::shared().runUntilIdle();
    ASSERT_EQ(WebViewDriver::loads(web).size(), loads.size() + 1) << "the game's index loads again";
    EXPECT_EQ(WebViewDriver::loads(web).back().request.url, loads.back().request.url);
    EXPECT_FALSE(reader->gameLoaded);
    EXPECT_FALSE(reader->placeholderView->isHidden());
    EXPECT_TRUE(reader->refreshPalceholderView->isHidden());
    EXPECT_TRUE(failures.empty());
    // Without moving the mark, the first page's start-up script would satisfy the search below
    // even if the new page got none.
    clearScripts(*reader);
    ASSERT_TRUE(WebViewDriver::finishNavigation(web));
    const auto sent = scripts(*reader);
    EXPECT_NE(std::find(sent.begin(), sent.end(), reader->game->config), sent.end())
        << "the start-up script runs in the new page";

    platform::MainQueue::shared().advance(1);
    WebViewDriver::terminateWebContentProcess(web);
    platform::MainQueue::shared().runUntilIdle();
    // Still one more than at the start: the second loss loaded nothing.
    EXPECT_EQ(WebViewDriver::loads(web).size(), loads.size() + 1);
    EXPECT_FALSE(reader->refreshPalceholderView->isHidden());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures.front().find("web content process ended"), std::string::npos) << failures.front();
}

} // namespace
} // namespace kestrevane::testing
