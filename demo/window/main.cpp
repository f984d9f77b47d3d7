// The desktop sample host: the home screen of a host application in a window of its own —
// a story list, a banner carousel and buttons for an in-app message, a game and the user's
// stories — against the local backend. It embeds the SDK through its public header only.
//
//   kestrevane_demo_window [--screenshots FOLDER]
//
// It prints one line per thing a host hears (the SDK's story, message and game events), so a
// script can follow what the user did. With --screenshots, a file named "request" made in
// FOLDER asks for the picture the window shows: the host removes the file, writes the picture
// to FOLDER/shot-N.png and prints "screenshot PATH". It ends when the window is closed, or on
// SIGTERM or SIGINT.
#include <KestrevaneSDK/KestrevaneSDK.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "../DemoServer.h"

using namespace kestrevane;

namespace {

std::atomic<bool> stopAsked{false};
// Whether a message sheet is on screen (between the host hearing it shown and closed).
bool messageOnScreen = false;

void say(const std::string& text) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

std::string storyID(const std::optional<StoryData>& story) {
    return story && story->id ? *story->id : "?";
}

// What the host hears of stories, one line each.
void hearStories(const KSVEvent::Story& event) {
    std::visit([](const auto& value) {
        using Kind = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Kind, KSVEvent::Story::StoriesLoaded>) {
            say("[host] storiesLoaded " + std::to_string(value.stories.size()));
        } else if constexpr (std::is_same_v<Kind, KSVEvent::Story::ClickOnStory>) {
            say("[host] clickOnStory " + storyID(value.storyData) + " index " + std::to_string(value.index));
        } else if constexpr (std::is_same_v<Kind, KSVEvent::Story::ShowStory>) {
            say("[host] showStory " + storyID(value.storyData));
        } else if constexpr (std::is_same_v<Kind, KSVEvent::Story::ShowSlide>) {
            say("[host] showSlide " + storyID(value.slideData.storyData) + " slide " +
                std::to_string(value.slideData.index));
        } else if constexpr (std::is_same_v<Kind, KSVEvent::Story::CloseStory>) {
            say("[host] closeStory " + storyID(value.slideData.storyData) + " slide " +
                std::to_string(value.slideData.index));
        }
    }, event.value);
}

std::shared_ptr<platform::Button> makeButton(const std::string& title, double y) {
    auto button = std::make_shared<platform::Button>(platform::Rect(20, y, 350, 44), platform::ButtonType::system);
    button->setTitle(title, platform::ControlState::normal);
    button->setBackgroundColor(platform::Color::rgba(0.9, 0.92, 0.96));
    button->layer()->setCornerRadius(10);
    return button;
}

// The user's stories, presented over the home screen with a button that closes them.
std::shared_ptr<platform::ViewController> userStoriesScreen() {
    auto screen = std::make_shared<platform::ViewController>();
    screen->view()->setBackgroundColor(platform::Color::white());
    auto list = StoryUGCView::make(platform::Rect(0, 120, 390, 140));
    screen->view()->addSubview(list);
    list->setTarget(screen);
    list->create();
    auto close = makeButton("Close", 300);
    std::weak_ptr<platform::ViewController> weak = screen;
    close->addTarget(close.get(), [weak](platform::Control&) {
        if (auto me = weak.lock()) me->dismiss(true);
    }, platform::ControlEvent::touchUpInside);
    screen->view()->addSubview(close);
    return screen;
}

// The frame, in window points, of the last visible control of the close button's size in the
// tree under `view` (the one drawn on top).
std::optional<platform::Rect> closeButtonFrame(const std::shared_ptr<platform::View>& view, platform::Window& window) {
    if (view->isHidden()) return std::nullopt;
    std::optional<platform::Rect> found;
    if (dynamic_cast<platform::Control*>(view.get()) && view->bounds().width() == 40 && view->bounds().height() == 40) {
        found = view->convert(view->bounds(), &window);
    }
    for (const auto& child : view->subviews()) {
        if (auto inside = closeButtonFrame(child, window)) found = inside;
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> screenshots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) screenshots = argv[++i];
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGTERM, [](int) { stopAsked = true; });
    ::signal(SIGINT, [](int) { stopAsked = true; });

    demo::Server server;
    // A person taps the story pages here: they do not tap themselves.
    if (!server.start(KESTREVANE_LOCAL_BACKEND, "--people-tap")) {
        say("The local backend did not start.");
        return EXIT_FAILURE;
    }
    const auto home = std::filesystem::canonical("/proc/self/exe").parent_path() / "demo-window-home";
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::filesystem::create_directories(home);
    platform::FileManager::setCachesRoot((home / "caches").string());
    platform::UserDefaults::setStandardFilePath((home / "defaults.json").string());
    platform::AppInfo app;
    app.name = "Kestrevane Window Demo";
    app.bundleIdentifier = "com.example.kestrevane.window";
    app.version = "1.0";
    app.build = "100";
    platform::AppInfo::setCurrent(app);
    NetworkService::shared().setCABundlePath(server.info["ca"]);
    platform::ReachabilityMonitor::setFactory([] { return std::make_shared<demo::ConnectedMonitor>(); });

    Kestrevane& sdk = Kestrevane::shared();
    sdk.storiesEvent = hearStories;
    sdk.inAppMessagesEvent = [](const KSVEvent::IAMessage& event) {
        if (const auto* show = std::get_if<KSVEvent::IAMessage::Show>(&event.value)) {
            messageOnScreen = true;
            say("[host] showMessage " + show->iamData.id.value_or("?"));
        } else if (const auto* close = std::get_if<KSVEvent::IAMessage::Close>(&event.value)) {
            messageOnScreen = false;
            say("[host] closeMessage " + close->iamData.id.value_or("?"));
        }
    };
    sdk.gameEvent = [](const KSVEvent::Game& event) {
        if (std::holds_alternative<KSVEvent::Game::StartGame>(event.value)) say("[host] startGame");
        if (std::holds_alternative<KSVEvent::Game::CloseGame>(event.value)) say("[host] closeGame");
    };
    sdk.failureEvent = [](const KSVEvent::Failure& failure) { say("[host] failure " + failure.message); };
    sdk.initWith(server.info["key"], std::nullopt,
                 Settings("demo-user", std::nullopt, false, {"sport"}, std::nullopt, std::nullopt, "en"));
    sdk.allowUGC = true;

    // The home screen.
    auto window = platform::Window::create(platform::Rect(0, 0, 390, 844));
    auto homeScreen = std::make_shared<platform::ViewController>();
    window->setRootViewController(homeScreen);
    auto root = homeScreen->view();
    root->setBackgroundColor(platform::Color::white());

    auto list = StoryView::make(platform::Rect(0, 40, 390, 140), "default", false);
    root->addSubview(list);
    list->setTarget(homeScreen);
    list->create();

    auto carousel = KSVBannersView::create("7", KSVBannersAppearance{true, 16, 8, 16}, platform::Rect(0, 200, 390, 300));
    root->addSubview(carousel);
    carousel->create();

    auto message = makeButton("In-app message: purchase", 530);
    message->addTarget(message.get(), [&sdk](platform::Control&) {
        sdk.showInAppMessageWith(std::string("purchase"), false, std::nullopt,
                                 [](bool shown) { say(std::string("[host] message shown ") + (shown ? "true" : "false")); });
    }, platform::ControlEvent::touchUpInside);
    auto game = makeButton("Play game 42", 590);
    game->addTarget(game.get(), [](platform::Control&) {
        KestrevaneAPI::shared().gamesAPI().openGame("42", std::nullopt,
                                                    [](bool shown) { say(std::string("[host] game shown ") + (shown ? "true" : "false")); });
    }, platform::ControlEvent::touchUpInside);
    auto mine = makeButton("My stories", 650);
    std::weak_ptr<platform::ViewController> weakHome = homeScreen;
    mine->addTarget(mine.get(), [weakHome](platform::Control&) {
        if (auto presenter = weakHome.lock()) presenter->present(userStoriesScreen(), true);
    }, platform::ControlEvent::touchUpInside);
    for (const auto& button : {message, game, mine}) root->addSubview(button);

    auto opened = platform::DesktopWindow::open(window, "Kestrevane");
    if (opened.isFailure()) {
        say("The window did not open: " + opened.error().message);
        return EXIT_FAILURE;
    }
    auto desktop = opened.value();
    say("window open 390 x 844");

    auto& queue = platform::MainQueue::shared();
    int written = 0;
    std::uint64_t announcedFrames = 0;
    bool coversTold = false;
    // Where a message sheet's close button is once the sheet stands still (half a second in
    // one place), for a script that taps it.
    std::optional<platform::Rect> closeSeen;
    int closeStill = 0;
    bool closeTold = false;
    while (!desktop->isClosed() && !stopAsked) {
        queue.runFor(0.05);
        // Where the covers are once the list shows them, in window points, for a script that
        // taps them.
        if (!coversTold && !list->content.empty() && list->collectionView) {
            for (std::size_t i = 0; i < list->content.size(); ++i) {
                auto cell = list->collectionView->cellForItem({0, static_cast<int>(i)});
                if (!cell) continue;
                const auto frame = cell->convert(cell->bounds(), window.get());
                say("cover " + std::to_string(i + 1) + " story " + list->content[i]->serverID() + " at " +
                    std::to_string(int(frame.midX())) + " " + std::to_string(int(frame.midY())));
                coversTold = true;
            }
        }
        if (!messageOnScreen) {
            closeSeen.reset();
            closeStill = 0;
            closeTold = false;
        } else if (!closeTold) {
            const auto frame = closeButtonFrame(window, *window);
            closeStill = frame && closeSeen && *frame == *closeSeen ? closeStill + 1 : 0;
            closeSeen = frame;
            if (frame && closeStill >= 10) {
                say("message close at " + std::to_string(int(frame->midX())) + " " + std::to_string(int(frame->midY())));
                closeTold = true;
            }
        }
        if (announcedFrames == 0 && desktop->framesDrawn() > 0) {
            announcedFrames = desktop->framesDrawn();
            const auto origin = desktop->contentOrigin();
            say("content at " + std::to_string(int(origin.x)) + " " + std::to_string(int(origin.y)));
            say("first frame drawn");
        }
        if (screenshots && std::filesystem::remove(*screenshots / "request", ignored)) {
            ++written;
            const auto path = *screenshots / ("shot-" + std::to_string(written) + ".png");
            say(desktop->writeScreenshot(path.string()) ? "screenshot " + path.string()
                                                        : "screenshot failed " + path.string());
        }
    }
    say("window closed");
    desktop.reset();
    return EXIT_SUCCESS;
}
