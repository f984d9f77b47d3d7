// Presenting the reader and controllers over it: where the reader is presented from and with
// which transition, the refusals, controllers presented over the reader (or over its game
// reader) with the page paused and resumed around them, popovers anchored on a pad, and the
// mirrored pager of a right-to-left layout.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/GameReaderProtocol.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/PopoverPresentationController.h"
#include "testing/platform/ui/LayoutCheck.h"
#include "tests/reader/ReaderTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::ModalPresentationStyle;
using platform::ModalTransitionStyle;

// A game reader as the entry object sees it.
class OpenGame : public platform::ViewController, public GameReaderProtocol {
public:
    // Runs `complete` on both paths: the dismissal takes it along when something presents this
    // controller, and without a presenter it runs at once, so whoever closes the game is not left
    // waiting.
    void closeGame(std::function<void()> complete) override {
        if (auto presenter = presentingViewController())
            presenter->dismiss(false, std::move(complete));
        else
            complete();
    }
    // Ignores the style and transition and presents over the game itself, animated, so a test
    // finds the controller as the game's presentedViewController() once the transition has ended.
    void presentController(std::shared_ptr<platform::ViewController> controller, ModalPresentationStyle,
                           ModalTransitionStyle) override {
        present(controller, true);
    }
};

class ReaderPresenting : public ReaderTest {};

TEST_F(ReaderPresenting, ShowsFromTheTopControllerWithTheStyleTransitionAndNeverTwice) {
    struct Case {
        PresentationStyle style;
        ModalTransitionStyle transition;
    };
    // Only crossDissolve brings a transition of its own; zoom is expected with coverVertical, as
    // modal is. The presentation style of the reader stays overFullScreen in all three cases.
    for (const Case c : {Case{PresentationStyle::crossDissolve, ModalTransitionStyle::crossDissolve},
                         Case{PresentationStyle::modal, ModalTransitionStyle::coverVertical},
                         Case{PresentationStyle::zoom, ModalTransitionStyle::coverVertical}}) {
        SCOPED_TRACE(rawValue(c.style));
        // The style is not an argument of show: the reader takes it from the entry object, so it
        // has to be set there before the reader is presented.
        entry().presentationStyle = c.style;
        auto reader = makeReader(2);
        present(reader, 1);
        EXPECT_EQ(root->presentedViewController(), reader);
        EXPECT_EQ(reader->modalPresentationStyle(), ModalPresentationStyle::overFullScreen);
        EXPECT_EQ(reader->modalTransitionStyle(), c.transition);
        EXPECT_TRUE(reader->modalPresentationCapturesStatusBarAppearance());
        EXPECT_TRUE(reader->isOpened());
        EXPECT_EQ(log.front(), "owner.willShow");

        // The top controller is now a reader: a second one is not presented.
        auto second = makeReader(1);
        second->show(root, "101", StorySource::list, std::nullopt);
        advance(1);
        EXPECT_EQ(second->presentingViewController(), nullptr);
        EXPECT_FALSE(second->isOpened());
        // The next round needs a root that presents nothing and an empty log; otherwise its show
        // would be refused like the second reader's, or front() would read an old line.
        reader->closeWithButton("click");
        advance(1);
        log.clear();
    }

    auto unknown = makeReader(2);
    unknown->show(root, "999", StorySource::list, std::nullopt);
    advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr) << "an id not among the stories presents nothing";

    // The top-most controller presents, not the target.
    auto host = std::make_shared<platform::ViewController>();
    // host stays over root until the end of the test and serves three times: as the top
    // controller, as a free target, and as what makes root a busy target.
    root->present(host, false);
    advance(1);
    auto over = makeReader(1);
    over->show(root, "101", StorySource::list, std::nullopt);
    advance(1);
    EXPECT_EQ(host->presentedViewController(), over);
    over->closeWithButton("click");
    advance(1);

    // Without a top controller (the key window has no root) the target presents, unless it
    // presents something already.
    auto empty = platform::Window::create(window->frame());
    // The new window has no root controller and stays key from here on, so both shows below have
    // no top controller to use and fall back to the target they are given.
    empty->makeKeyWindow();
    auto fromTarget = makeReader(1);
    fromTarget->show(host, "101", StorySource::list, std::nullopt);
    advance(1);
    EXPECT_EQ(host->presentedViewController(), fromTarget);
    fromTarget->closeWithButton("click");
    advance(1);
    auto refused = makeReader(1);
    refused->show(root, "101", StorySource::list, std::nullopt);
    advance(1);
    EXPECT_EQ(root->presentedViewController(), host) << "the target presents something already";
    EXPECT_FALSE(refused->isOpened());
}

TEST_F(ReaderPresenting, ControllersOverTheReaderPauseAndResumeThePageWithoutClosingIt) {
    auto reader = makeReader(2);
    // Empty means that the completion never ran, which differs from a refusal. Nothing is advanced
    // before the check, so the refusal has to arrive within the call.
    std::optional<bool> notOpened;
    reader->presentController(std::make_shared<platform::ViewController>(), ModalPresentationStyle::overFullScreen,
                              ModalTransitionStyle::coverVertical, [&](bool ok) { notOpened = ok; });
    EXPECT_EQ(notOpened, false) << "a reader that is not opened presents nothing";

    present(reader);
    auto page = reader->currentPage();
    loadPage(*page);
    log.clear();
    auto sheet = std::make_shared<platform::ViewController>();
    std::optional<bool> shown;
    reader->presentController(sheet, ModalPresentationStyle::overFullScreen, ModalTransitionStyle::coverVertical,
                              [&](bool ok) { shown = ok; });
    advance(1);
    EXPECT_EQ(shown, true);
    EXPECT_EQ(reader->presentedController(), sheet);
    EXPECT_TRUE(page->controllerShowing());
    EXPECT_EQ(scripts(*page).back(), "story_slide_pause();");

    // While it presents, another controller is refused and nothing changes.
    std::optional<bool> refused;
    reader->presentController(std::make_shared<platform::ViewController>(), ModalPresentationStyle::overFullScreen,
                              ModalTransitionStyle::coverVertical, [&](bool ok) { refused = ok; });
    advance(1);
    EXPECT_EQ(refused, false);
    EXPECT_EQ(reader->presentedController(), sheet);

    // The sheet is dismissed directly and the reader is not told by the test; the page still has
    // to resume once the transition ends.
    sheet->dismiss(true);
    advance(1);
    EXPECT_EQ(reader->presentedController(), nullptr);
    EXPECT_FALSE(page->controllerShowing());
    EXPECT_EQ(scripts(*page).back(), "story_slide_resume();");
    EXPECT_TRUE(log.empty()) << "the owner hears nothing: no new show, no close";
    EXPECT_TRUE(reader->isOpened());
}

TEST_F(ReaderPresenting, OverAGameTheGameReaderPresents) {
    auto reader = makeReader(1);
    present(reader);
    auto game = std::make_shared<OpenGame>();
    // OpenGame is both a view controller and a GameReaderProtocol, so after this the reader
    // returns it from gameReader(). The null completion is allowed: nobody waits for the outcome
    // here.
    reader->presentController(game, ModalPresentationStyle::fullScreen, ModalTransitionStyle::coverVertical, nullptr);
    advance(1);
    EXPECT_EQ(reader->gameReader(), game);

    auto host = std::make_shared<platform::ViewController>();
    std::optional<bool> shown;
    // Asked of the reader, which presents the game already and could only refuse; the request goes
    // on to OpenGame::presentController, and the completion still reports true.
    reader->presentController(host, ModalPresentationStyle::overFullScreen, ModalTransitionStyle::coverVertical,
                              [&](bool ok) { shown = ok; });
    advance(1);
    EXPECT_EQ(shown, true);
    EXPECT_EQ(game->presentedViewController(), host);
    EXPECT_EQ(reader->presentedController(), game) << "the reader's own state is unchanged";

    // Closing the reader closes the game with it.
    reader->closeWithButton("click");
    advance(2);
    EXPECT_EQ(reader->gameReader(), nullptr);
    EXPECT_FALSE(reader->isOpened());
}

TEST_F(ReaderPresenting, OnAPadPopoversAreAnchoredAtTheReadersCentre) {
    platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::pad);
    platform::Device::current().setModel("iPad");
    auto reader = makeReader(1);
    present(reader);
    auto popover = std::make_shared<platform::ViewController>();
    std::optional<bool> shown;
    reader->presentController(popover, ModalPresentationStyle::popover, ModalTransitionStyle::coverVertical,
                              [&](bool ok) { shown = ok; });
    advance(1);
    EXPECT_EQ(shown, true);
    auto anchor = popover->popoverPresentationController()->sourceView();
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->superview(), reader->view());
    const auto b = reader->view()->bounds();
    // The anchor is a 2 by 2 view with its origin, not its middle, at the centre: in bounds of 400
    // by 800 its frame is (200, 400, 2, 2).
    EXPECT_EQ(anchor->frame(), platform::Rect(b.width() / 2, b.height() / 2, 2, 2));

    // Later pop-overs, refused or shown, share that anchor: none adds a view to the reader.
    const auto views = reader->view()->subviews().size();
    // The first popover is still up, so these three are refused; had a refused call made an anchor
    // first, the view count would grow by one a round.
    for (int round = 0; round < 3; ++round) {
        auto refused = std::make_shared<platform::ViewController>();
        reader->presentController(refused, ModalPresentationStyle::popover, ModalTransitionStyle::coverVertical,
                                  [](bool) {});
    }
    // While the reader presents something, dismiss takes down the popover and not the reader,
    // which therefore can present the next one.
    reader->dismiss(false);
    advance(1);
    auto next = std::make_shared<platform::ViewController>();
    // Still true from the first popover; without the reset the check below would pass even if the
    // second completion never ran.
    shown.reset();
    reader->presentController(next, ModalPresentationStyle::popover, ModalTransitionStyle::coverVertical,
                              [&](bool ok) { shown = ok; });
    advance(1);
    EXPECT_EQ(shown, true);
    EXPECT_EQ(next->popoverPresentationController()->sourceView(), anchor);
    EXPECT_EQ(reader->view()->subviews().size(), views);
}

// The reader on a playing slide, as the user meets it, on a phone and on a pad, left to right
// and right to left: every button inside the screen and large enough for a finger.
TEST_F(ReaderPresenting, AReaderOnASlidePassesTheLayoutCheck) {
    struct Case {
        const char* what;
        bool pad;
        bool rightToLeft;
    };
    const Case cases[] = {{"phone", false, false}, {"phone, right to left", false, true}, {"pad", true, false}};
    const nlohmann::json every = {
        {"like_functional", true}, {"favorite_functional", true}, {"share_functional", true}, {"has_audio", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pad) {
            platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::pad);
            platform::Device::current().setModel("iPad");
        }
        platform::Application::shared().setUserInterfaceLayoutDirection(
            c.rightToLeft ? platform::UserInterfaceLayoutDirection::rightToLeft
                          : platform::UserInterfaceLayoutDirection::leftToRight);
        entry().panelSettings = PanelSettings{true, true, true};
        auto reader = makeReader(2);
        // Replaces the stories makeReader gave, which carry no flags. It has to happen before
        // present, which looks the story up in this list.
        reader->stories = std::vector<std::shared_ptr<Story>>{makeStory("101", 3, every), makeStory("102", 3, every)};
        present(reader);
        auto page = reader->currentPage();
        ASSERT_TRUE(page);
        loadPage(*page);
        window->layoutIfNeeded();
        const auto problems = checkLayout(*window);
        EXPECT_TRUE(problems.empty()) << describe(problems);
        // With nothing presented over it, the reader itself goes. Then the device is a phone
        // again, which the next case relies on, as only pad cases set it.
        reader->dismiss(false);
        advance(1);
        platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::phone);
        platform::Device::current().setModel("iPhone");
    }
    platform::Application::shared().setUserInterfaceLayoutDirection(platform::UserInterfaceLayoutDirection::leftToRight);
}

TEST_F(ReaderPresenting, RightToLeftPagerPutsTheFirstStoryRightMost) {
    platform::Application::shared().setUserInterfaceLayoutDirection(platform::UserInterfaceLayoutDirection::rightToLeft);
    auto reader = makeReader(3);
    present(reader, 1);
    // Converting to a null view gives window coordinates, so pages are compared by where they
    // appear and not by their place in the scroll content.
    auto onScreen = [&](std::size_t i) {
        auto page = reader->storyView(i);
        return page->convert(page->bounds(), static_cast<const platform::View*>(nullptr)).minX();
    };
    // Shown at index 1, story 1 starts at x = 0, so story 0 has a positive x and lies off to the
    // right, and story 2 a negative one off to the left.
    EXPECT_GT(onScreen(0), onScreen(1));
    EXPECT_GT(onScreen(1), onScreen(2));
    EXPECT_NEAR(onScreen(1), 0, 1e-9) << "the current story fills the screen";
}

} // namespace
} // namespace kestrevane::testing
