// The pages a reader holds: made for the story shown and its neighbours when it opens, whatever
// the number of stories; made as paging comes near the next ones; let go of (web view and views)
// as paging leaves them behind; and back, on the slide they were left on, when the user returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/slide/PageTestHost.h"
#include "tests/reader/ReaderTestSupport.h"

namespace kestrevane::testing {
namespace {

class ReaderPageWindow : public ReaderTest {
protected:
    // A reader over `count` stories "101", "102", …, only those in `cached` with their layout
    // document in the cache (the others are covers, as a feed gives them).
    std::shared_ptr<LoggedReader> readerOver(std::size_t count, const std::set<std::size_t>& cached) {
        auto reader = makeReader(0);
        std::vector<std::shared_ptr<Story>> list;
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = std::to_string(101 + i);
            list.push_back(cached.count(i) ? makeStory(id) : Story::decode(pageStoryJSON(id, 3)));
        }
        reader->stories = list;
        return reader;
    }

    // The story indexes of the pages in the pager.
    static std::vector<std::size_t> inPager(const Reader& reader) {
        std::vector<std::size_t> indexes;
        for (const auto& [index, page] : reader.pagerPages()) indexes.push_back(index);
        return indexes;
    }

    // Remembers every web view the reader's pages made; `live()` counts those still alive
    // (held by a page or by anything else).
    struct WebViewWatch {
        std::vector<std::weak_ptr<platform::WebView>> seen;
        void look(const Reader& reader) {
            for (const auto& entry : reader.storyViews()) {
                const auto& page = entry.second;
                if (!page->webView()) continue;
                const bool known = std::any_of(seen.begin(), seen.end(), [&](const auto& weak) {
                    return weak.lock() == page->webView();
                });
                if (!known) seen.push_back(page->webView());
            }
        }
        std::size_t live() const {
            return std::size_t(std::count_if(seen.begin(), seen.end(), [](const auto& weak) { return !weak.expired(); }));
        }
    };
};

// Opening on the middle story makes the page of that story and of its neighbours and nothing
// for the others: the same pages, views, web views and observers for 3 stories as for 10,000.
TEST_F(ReaderPageWindow, OpeningMakesTheSameFewPagesWhateverTheNumberOfStories) {
    struct Case {
        std::size_t stories;
        std::size_t pages;  // the story opened on and its neighbours
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {1000, 3}, {10000, 3}};
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stories << " stories");
        const std::size_t middle = c.stories / 2;
        auto reader = readerOver(c.stories, {middle == 0 ? 0 : middle - 1, middle, middle + 1});
        const auto observersBefore = center.observerCount(NotificationNames::storyUpdate);
        present(reader, static_cast<int>(middle));
        advance(1);

        ASSERT_EQ(reader->storyIndex(), static_cast<std::int64_t>(middle));
        ASSERT_TRUE(reader->currentPage());
        EXPECT_TRUE(reader->currentPage()->isVisible());
        EXPECT_EQ(reader->storyViews().size(), c.pages) << "page objects made";
        EXPECT_EQ(reader->scrollView()->subviews().size(), c.pages) << "pages in the pager";
        std::size_t built = 0, webViews = 0;
        for (const auto& [index, page] : reader->storyViews()) {
            EXPECT_LE(index + 1, middle + 2) << "page " << index;
            EXPECT_GE(index + 1, middle) << "page " << index;
            built += page->viewsBuilt() ? 1 : 0;
            webViews += page->webView() ? 1 : 0;
        }
        EXPECT_EQ(built, c.pages) << "pages whose views were built";
        EXPECT_EQ(webViews, c.pages) << "web views made";
        EXPECT_EQ(center.observerCount(NotificationNames::storyUpdate) - observersBefore, c.pages + 1)
            << "pages observing story updates, and the reader itself";
        EXPECT_DOUBLE_EQ(reader->scrollView()->contentSize().width,
                         reader->view()->bounds().width() * double(c.stories))
            << "the pager still spans every story";

        reader->closeWithButton("click");
        advance(1);
        ASSERT_FALSE(root->presentedViewController());
    }
}

// Paging forward through the stories keeps pages (and live web views) for the story shown and
// its neighbours only; paging back brings the pages left behind back near.
TEST_F(ReaderPageWindow, PagingKeepsLivePagesForTheShownStoryAndItsNeighboursOnly) {
    constexpr std::size_t kStories = 7;
    std::set<std::size_t> all;
    for (std::size_t i = 0; i < kStories; ++i) all.insert(i);
    auto reader = readerOver(kStories, all);
    present(reader, 0);
    WebViewWatch watch;
    const auto expectWindow = [&](std::size_t shown) {
        SCOPED_TRACE(::testing::Message() << "story " << shown);
        ASSERT_EQ(reader->storyIndex(), static_cast<std::int64_t>(shown));
        std::vector<std::size_t> near;
        for (std::size_t i = shown == 0 ? 0 : shown - 1; i <= std::min(shown + 1, kStories - 1); ++i) near.push_back(i);
        EXPECT_EQ(inPager(*reader), near);
        watch.look(*reader);
        EXPECT_EQ(watch.live(), near.size()) << "live web views";
        for (const auto& [index, page] : reader->storyViews()) {
            const bool isNear = std::find(near.begin(), near.end(), index) != near.end();
            EXPECT_EQ(bool(page->webView()), isNear) << "page " << index;
            EXPECT_EQ(page->viewsBuilt(), isNear) << "page " << index;
            EXPECT_EQ(page->superview() == reader->scrollView(), isNear) << "page " << index;
            EXPECT_EQ(page->isVisible(), index == shown) << "page " << index;
            if (!isNear) {
                EXPECT_FALSE(page->placeholder()) << "page " << index << " keeps no overlay";
                EXPECT_FALSE(page->timersView()) << "page " << index << " keeps no progress bars";
            }
        }
    };
    expectWindow(0);
    for (std::size_t shown = 1; shown < kStories; ++shown) {
        reader->moveToStory(true);
        advance(1);
        expectWindow(shown);
    }
    EXPECT_EQ(watch.seen.size(), kStories) << "one web view per story passed";
    for (std::size_t shown = kStories - 1; shown-- > 0;) {
        reader->moveToStory(false);
        advance(1);
        expectWindow(shown);
    }
    reader->closeWithButton("click");
    advance(1);
}

// A page let go of keeps its story, its slide position and its observers; coming back near,
// it loads its layout document in a new web view and shows the slide it was left on.
TEST_F(ReaderPageWindow, APageComesBackOnTheSlideItWasLeftOn) {
    auto reader = readerOver(4, {0, 1, 2, 3});
    present(reader, 0);
    auto first = reader->currentPage();
    ASSERT_TRUE(first && first->webView());
    loadPage(*first);
    first->showNextSlide(0, true);
    ASSERT_EQ(first->cardIndex(), 1);
    std::weak_ptr<platform::WebView> firstWebView = first->webView();

    reader->moveToStory(true);
    advance(1);
    reader->moveToStory(true);
    advance(1);
    ASSERT_EQ(reader->storyIndex(), 2);
    EXPECT_EQ(reader->storyView(0), first) << "the page object stays";
    EXPECT_FALSE(first->webView());
    EXPECT_TRUE(firstWebView.expired()) << "its web view is gone";
    EXPECT_FALSE(first->viewsBuilt());
    EXPECT_EQ(first->cardIndex(), 1);
    EXPECT_FALSE(first->layoutLoaded());
    EXPECT_FALSE(first->slideLoaded());

    reader->moveToStory(false);
    advance(1);
    ASSERT_EQ(reader->storyIndex(), 1);
    ASSERT_TRUE(first->webView()) << "near again: a new web view";
    EXPECT_TRUE(first->viewsBuilt());
    EXPECT_EQ(platform::WebViewDriver::loads(*first->webView()).size(), 1u) << "the layout document loads again";
    platform::WebViewDriver::finishNavigation(*first->webView());
    first->layoutRenderReady();
    const auto shown = scripts(*first);
    EXPECT_NE(std::find(shown.begin(), shown.end(), SlideScripts::showSlide("<p>slide 1</p>")), shown.end())
        << "the slide it was left on is pushed";
    EXPECT_EQ(std::find(shown.begin(), shown.end(), SlideScripts::showSlide("<p>slide 0</p>")), shown.end());

    reader->moveToStory(false);
    advance(1);
    ASSERT_EQ(reader->storyIndex(), 0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->cardIndex(), 1);
    reader->closeWithButton("click");
    advance(1);
}

// A story updated elsewhere (a like in another reader) while its page is not made: the page,
// made when paging reaches the story, shows the update as a page made from the start would.
TEST_F(ReaderPageWindow, AStoryUpdatedBeforeItsPageIsMadeShowsTheUpdate) {
    auto reader = readerOver(1000, {0, 1, 499, 500, 501});
    present(reader, 500);
    ASSERT_FALSE(reader->storyView(0));
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(NotificationNames::storyUpdate, {{"id", std::string("101")}, {"like", 1}});
    center.post(NotificationNames::storyUpdate, {{"id", std::string("101")}});
    center.post(NotificationNames::storyUpdate, {{"id", std::string("102")}, {"like", -1}});
    EXPECT_EQ((*reader->stories)[0]->likes, 0) << "nothing made for it yet";

    reader->openStory(101, 0);
    advance(1);
    ASSERT_EQ(reader->storyIndex(), 0);
    EXPECT_EQ(reader->currentPage()->currentStory()->likes, 1) << "the last like given, not lost by a later update";
    ASSERT_TRUE(reader->storyView(1));
    EXPECT_EQ(reader->storyView(1)->currentStory()->likes, -1);
    EXPECT_EQ((*reader->stories)[2]->likes, 0) << "a story not updated is left as it was";
    reader->closeWithButton("click");
    advance(1);
}

} // namespace
} // namespace kestrevane::testing
