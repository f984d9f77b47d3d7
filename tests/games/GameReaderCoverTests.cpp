// The game reader's covers and layout against the local backend: what the host is told for
// each failure, the refresh button that starts the game again, and where the container, the
// covers and the close button are laid out on a phone and on a pad.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/reader/ReaderContainer.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/LocalBackend.h"
#include "testing/platform/ui/LayoutCheck.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/games/GameReaderFixture.h"

namespace kestrevane::testing {

namespace {

bool pageWasLoaded(GameReader& reader) {
    if (!reader.webView()) return false;
    for (const auto& load : platform::WebViewDriver::loads(*reader.webView()))
        if (load.kind == platform::WebViewLoad::Kind::fileURL) return true;
    return false;
}

// The frame of `view` in the coordinates of the reader's root view.
platform::Rect frameInRoot(GameReader& reader, const std::shared_ptr<platform::View>& view) {
    return view->convert(view->bounds(), reader.view());
}

} // namespace

// Each failure of a launch or of the game's files tells the host its own text (the same
// whatever the server answered or the transport met), offers the refresh cover and hides the
// progress; the refresh button then starts the game again.
TEST_F(GameReaderTest, EachFailureTellsItsTextAndRefreshStartsAgain) {
    struct Case {
        const char* name;
        std::function<void()> arrange;                // before the reader opens
        std::function<void(GameReader&)> act;         // after it opened (null: the launch fails by itself)
        std::string message;
        std::function<void()> mend;                   // before the refresh button is tapped
    };
    const int closedPort = [] {
        LocalBackend gone;
        return gone.port();
    }();
    const auto serveArchive = [this] {
        backend.route("GET", RouteMatch::exact(archivePathOf("g1")), BackendAnswer::bytes(archiveOf("g1")));
    };
    const std::vector<Case> cases = {
        {"no session when the launch answer arrives", nullptr,
         [](GameReader& reader) {
             NetworkService::shared().setSession(std::nullopt);
             reader.start(Result<SingleGame, NetworkError>::failure(NetworkError::task()));
         },
         "The session was not opened before the game was launched or the project settings were changed.",
         [] { NetworkService::shared().setSession(Session{"sess-games", 3600, std::int64_t{1} << 40}); }},
        {"a launch answer that does not decode",
         [this] { backend.route("POST", RouteMatch::exact("/v2/game/g1/launch"), BackendAnswer::json({{"url", "x"}})); },
         nullptr, "Error receiving game data from the server", [this] { serveGame("g1"); }},
        {"a launch answered 404",
         [this] { backend.route("POST", RouteMatch::exact("/v2/game/g1/launch"), BackendAnswer::empty(404)); },
         nullptr, "Error receiving game data from the server", [this] { serveGame("g1"); }},
        {"another launch failure", nullptr,
         [](GameReader& reader) { reader.start(Result<SingleGame, NetworkError>::failure(NetworkError::serviceKey())); },
         description(NetworkError::serviceKey()), nullptr},
        {"the files on disk do not match",
         [this] {
             Game game("g1");
             game.zipURL = address(archivePathOf("g1"));
             ASSERT_TRUE(writeFileAt(GameFileManager::gameFolderPath(game) + "/index.html", "<html>else</html>"));
         },
         nullptr, "File(s) not found or do not match signatures", [] {}},
        {"the archive cannot be fetched",
         [this] { backend.route("GET", RouteMatch::exact(archivePathOf("g1")), BackendAnswer::empty(404)); },
         nullptr, "Error downloading or unpacking the game", serveArchive},
        {"the archive's server refuses the connection",
         [this, closedPort] {
             serveGame("g1", {{"downloadUrl", "https://127.0.0.1:" + std::to_string(closedPort) + "/files/maze.zip"}});
         },
         nullptr, "Error downloading or unpacking the game", [this] { serveGame("g1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FileManager::defaultManager().removeItem(NSFileManager::sdkCachePath());
        serveGame("g1");
        failures.clear();
        if (c.arrange) c.arrange();
        auto reader = GameReader::create(std::make_shared<Game>("g1"), nullptr, [] {});
        host->present(reader, false);
        if (c.act) {
            ASSERT_TRUE(waitFor([&] { return pageWasLoaded(*reader); }));
            c.act(*reader);
        }
        ASSERT_TRUE(waitFor([&] { return !failures.empty(); }));
        EXPECT_EQ(failures, std::vector<std::string>{c.message});
        EXPECT_FALSE(reader->refreshPalceholderView->isHidden());
        EXPECT_TRUE(std::dynamic_pointer_cast<platform::View>(reader->placeholderProgressView)->isHidden());

        // The refresh button: the game's files go, the cover goes, the game starts again.
        if (c.mend) c.mend();
        const auto launches = hits("/v2/game/g1/launch");
        const auto loads = platform::WebViewDriver::loads(*reader->webView()).size();
        reader->refreshPalceholderButtonView->sendActions(platform::ControlEvent::touchUpInside);
        EXPECT_TRUE(reader->refreshPalceholderView->isHidden());
        EXPECT_FALSE(std::dynamic_pointer_cast<platform::View>(reader->placeholderProgressView)->isHidden());
        EXPECT_FALSE(platform::FileManager::defaultManager().fileExists(
            GameFileManager::nameFolderPath(reader->game->name())));
        ASSERT_TRUE(waitFor([&] { return hits("/v2/game/g1/launch") == launches + 1; }));
        // Every case's game loads on the second start; waiting for it also keeps its download and
        // unpacking from running on into the next case, which clears the folders they write.
        ASSERT_TRUE(waitFor([&] {
            const auto& all = platform::WebViewDriver::loads(*reader->webView());
            return all.size() > loads && all.back().kind == platform::WebViewLoad::Kind::fileURL;
        })) << "the game loads when started again";
        EXPECT_EQ(failures.size(), 1u);
        host->dismiss(false);
        platform::MainQueue::shared().runUntilIdle();
    }
}

// The container takes the preferred 435 × 625 where the screen allows it: the width of a
// narrow phone (the whole height for a full-screen game, the standard margins otherwise), a
// centred card of at most 435 × 625 over a dimmed backdrop on a pad. The covers fill it, the
// refresh button is 50 × 50 in their middle, and the close button is 40 × 40, 8 points in from
// the side the host chose.
TEST_F(GameReaderTest, ContainerCoversAndButtonsAreLaidOutForPhoneAndPad) {
    struct Case {
        const char* name;
        bool pad;
        platform::Rect screen;
        ClosePosition close;
        bool fullScreen;
        platform::Rect container; // in the root view (on a phone)
        double backgroundAlpha;
    };
    const std::vector<Case> cases = {
        {"phone, full screen, close on the right", false, {0, 0, 375, 812}, ClosePosition::right, true, {0, 0, 375, 812}, 1.0},
        {"phone, close on the left", false, {0, 0, 375, 812}, ClosePosition::left, false, {0, 20, 375, 772}, 1.0},
        {"pad", true, {0, 0, 1024, 1366}, ClosePosition::right, true, {}, 0.3},
    };
    // The device and the screen are put back however the test ends.
    struct Restore {
        platform::Rect screen = platform::Screen::main().bounds();
        std::shared_ptr<platform::Window> window;
        ~Restore() {
            platform::DeviceInfo::setCurrent(std::nullopt);
            platform::Screen::main().setBounds(screen);
            window->setFrame(screen);
        }
    } restore{platform::Screen::main().bounds(), window};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = platform::DeviceInfo::current();
        device.idiom = c.pad ? platform::UserInterfaceIdiom::pad : platform::UserInterfaceIdiom::phone;
        device.model = c.pad ? "iPad" : "iPhone";
        platform::DeviceInfo::setCurrent(device);
        platform::Screen::main().setBounds(c.screen);
        window->setFrame(c.screen);
        Kestrevane::shared().closeButtonPosition = c.close;
        serveGame("g1", {{"screenOptions", {{"fullScreen", c.fullScreen}, {"orientation", "portrait"}}}});

        auto reader = openLoadedReader();
        ASSERT_TRUE(reader);
        reader->view()->setFrame(c.screen);
        reader->view()->layoutIfNeeded();
        const auto container = frameInRoot(*reader, reader->readerContainer);
        if (c.pad) {
            // A centred card whatever the game asks, at most the preferred size.
            const auto has = [&](platform::LayoutAttribute attribute, platform::LayoutRelation relation, double constant) {
                return std::any_of(reader->containerConstraints.begin(), reader->containerConstraints.end(), [&](const auto& k) {
                    return k->isActive() && k->firstAttribute() == attribute && k->relation() == relation &&
                           !k->hasSecondItem() && k->constant() == constant;
                });
            };
            EXPECT_TRUE(has(platform::LayoutAttribute::width, platform::LayoutRelation::lessThanOrEqual, 435));
            EXPECT_TRUE(has(platform::LayoutAttribute::height, platform::LayoutRelation::lessThanOrEqual, 625));
            EXPECT_DOUBLE_EQ(container.midX(), c.screen.midX());
            EXPECT_DOUBLE_EQ(container.midY(), c.screen.midY());
        } else {
            EXPECT_EQ(container, c.container);
        }
        EXPECT_EQ(reader->readerContainer->layer()->cornerRadius(), 8);
        EXPECT_TRUE(reader->readerContainer->clipsToBounds());
        ASSERT_TRUE(reader->view()->backgroundColor());
        EXPECT_DOUBLE_EQ(reader->view()->backgroundColor()->a, c.backgroundAlpha);
        for (const auto& cover : {std::static_pointer_cast<platform::View>(reader->webView()), reader->placeholderView,
                                  reader->refreshPalceholderView}) {
            EXPECT_EQ(frameInRoot(*reader, cover), container);
        }
        const auto refresh = frameInRoot(*reader, reader->refreshPalceholderButtonView);
        EXPECT_EQ(refresh.size, (platform::Size{50, 50}));
        EXPECT_DOUBLE_EQ(refresh.midX(), container.midX());
        EXPECT_DOUBLE_EQ(refresh.midY(), container.midY());
        const auto close = frameInRoot(*reader, reader->closeButtonView);
        EXPECT_EQ(close.size, (platform::Size{40, 40}));
        if (c.close == ClosePosition::left) {
            EXPECT_DOUBLE_EQ(close.minX(), container.minX() + 8);
        } else {
            EXPECT_DOUBLE_EQ(close.maxX(), container.maxX() - 8);
        }
        EXPECT_DOUBLE_EQ(close.minY(), container.minY() + (c.pad ? 8 : 20));
        host->dismiss(false);
        platform::MainQueue::shared().runUntilIdle();
    }
}

// The game reader as the user meets it, playing and offering a retry, on a phone and on a pad:
// its close and refresh buttons inside the screen and large enough for a finger.
TEST_F(GameReaderTest, APlayingOrFailedGamePassesTheLayoutCheck) {
    struct Case {
        const char* name;
        bool pad;
        platform::Rect screen;
        ClosePosition close;
        bool failed;
    };
    const std::vector<Case> cases = {
        {"phone, close on the right", false, {0, 0, 375, 812}, ClosePosition::right, false},
        {"phone, close on the left, failed", false, {0, 0, 375, 812}, ClosePosition::left, true},
        {"pad", true, {0, 0, 1024, 1366}, ClosePosition::right, false},
    };
    struct Restore {
        platform::Rect screen = platform::Screen::main().bounds();
        std::shared_ptr<platform::Window> window;
        ~Restore() {
            platform::DeviceInfo::setCurrent(std::nullopt);
            platform::Screen::main().setBounds(screen);
            window->setFrame(screen);
        }
    } restore{platform::Screen::main().bounds(), window};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = platform::DeviceInfo::current();
        device.idiom = c.pad ? platform::UserInterfaceIdiom::pad : platform::UserInterfaceIdiom::phone;
        device.model = c.pad ? "iPad" : "iPhone";
        platform::DeviceInfo::setCurrent(device);
        platform::Screen::main().setBounds(c.screen);
        window->setFrame(c.screen);
        Kestrevane::shared().closeButtonPosition = c.close;
        serveGame("g1", {{"screenOptions", {{"fullScreen", true}, {"orientation", "portrait"}}}});
        auto reader = openLoadedReader();
        ASSERT_TRUE(reader);
        if (c.failed) {
            reader->start(Result<SingleGame, NetworkError>::failure(NetworkError::serviceKey()));
            platform::MainQueue::shared().runUntilIdle();
            EXPECT_FALSE(reader->refreshPalceholderView->isHidden());
        } else {
            post(*reader, "gameLoaded", nullptr);
        }
        window->layoutIfNeeded();
        const auto problems = checkLayout(*window);
        EXPECT_TRUE(problems.empty()) << describe(problems);
        host->dismiss(false);
        platform::MainQueue::shared().runUntilIdle();
    }
}

} // namespace kestrevane::testing
