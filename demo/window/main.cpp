// The desktop sample host: the home screen of a host application in a window of its own —
// a story list, a banner carousel, buttons for an in-app message, a game and the user's
// stories, and a list whose covers are playing films — against the local backend. It embeds
// the SDK through its public header only.
//
//   kestrevane_demo_window [--screenshots FOLDER]
//
// It prints one line per thing a host hears (the SDK's story, message, banner and game events,
// the editor cell's tap), so a script can follow what the user did, and where its screen's parts
// are once they are laid out (again after the window was resized). The home screen scrolls (a
// drag, a mouse wheel or a touchpad) in a window too short for it. With --screenshots, a file named "request" made in
// FOLDER asks for the picture the window shows: the host removes the file, writes the picture
// to FOLDER/shot-N.png and prints "screenshot PATH". It ends when the window is closed, or on
// SIGTERM or SIGINT.
#include <KestrevaneSDK/KestrevaneSDK.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../DemoServer.h"

using namespace kestrevane;

namespace {

std::atomic<bool> stopAsked{false};
// Whether a message sheet is on screen (between the host hearing it shown and closed).
bool messageOnScreen = false;
// The list of the user's stories while its screen is up.
std::weak_ptr<StoryUGCView> userStories;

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

// A button across the screen, 20 points from either side at any width.
std::shared_ptr<platform::Button> makeButton(const std::string& title, double y, double width) {
    auto button = std::make_shared<platform::Button>(platform::Rect(20, y, width - 40, 44), platform::ButtonType::system);
    button->setTitle(title, platform::ControlState::normal);
    button->setBackgroundColor(platform::Color::rgba(0.9, 0.92, 0.96));
    button->layer()->setCornerRadius(10);
    button->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth);
    return button;
}

// The home screen: its parts in a scroll view that fills the window, so that in a window too
// short for them the lower ones are scrolled to.
class HomeScreen : public platform::ViewController {
public:
    static constexpr double contentHeight = 930;
    std::shared_ptr<platform::ScrollView> content;

    void viewDidLayoutSubviews() override {
        platform::ViewController::viewDidLayoutSubviews();
        if (content) content->setContentSize({view()->bounds().width(), contentHeight});
    }
};

// A button that shows story 1005 by its id: its one slide plays a film in the page.
std::shared_ptr<platform::Button> videoStoryButton(const std::shared_ptr<platform::ViewController>& home, double width) {
    auto button = makeButton("Video story", 710, width);
    std::weak_ptr<platform::ViewController> weak = home;
    button->addTarget(button.get(), [weak](platform::Control&) {
        if (auto presenter = weak.lock())
            Kestrevane::shared().showStory("1005", presenter, std::nullopt, [](bool shown) {
                say(std::string("[host] video story shown ") + (shown ? "true" : "false"));
            });
    }, platform::ControlEvent::touchUpInside);
    return button;
}

// The user's stories, presented over the home screen with a button that closes them.
std::shared_ptr<platform::ViewController> userStoriesScreen() {
    auto screen = std::make_shared<platform::ViewController>();
    screen->view()->setBackgroundColor(platform::Color::white());
    const double width = screen->view()->bounds().width();
    auto list = StoryUGCView::make(platform::Rect(0, 120, width, 140));
    list->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth);
    // The cell that opens the story editor leads the user's stories.
    list->setIsEditorEnabled(true);
    list->setEditorCellDidSelect([] { say("[host] editor cell tapped"); });
    screen->view()->addSubview(list);
    list->setTarget(screen);
    list->create();
    userStories = list;
    auto close = makeButton("Close", 300, width);
    std::weak_ptr<platform::ViewController> weak = screen;
    close->addTarget(close.get(), [weak](platform::Control&) {
        if (auto me = weak.lock()) me->dismiss(true);
    }, platform::ControlEvent::touchUpInside);
    screen->view()->addSubview(close);
    return screen;
}

// The frame, in window points, of the last visible control of the close button's size on the
// window in the tree under `view` (the one drawn on top).
std::optional<platform::Rect> closeButtonFrame(const std::shared_ptr<platform::View>& view, platform::Window& window) {
    if (view->isHidden()) return std::nullopt;
    std::optional<platform::Rect> found;
    if (dynamic_cast<platform::Control*>(view.get()) && view->bounds().width() == 40 && view->bounds().height() == 40) {
        const auto frame = view->convert(view->bounds(), &window);
        if (window.bounds().contains(frame)) found = frame;
    }
    for (const auto& child : view->subviews()) {
        if (auto inside = closeButtonFrame(child, window)) found = inside;
    }
    return found;
}

// Tells when something has stood still in one place for half a second (ten turns of the
// host's loop), once until it moves or goes.
struct StillWatch {
    std::optional<platform::Rect> seen;
    int still = 0;
    bool told = false;

    void reset() {
        seen.reset();
        still = 0;
        told = false;
    }
    // Whether `frame` has just come to rest (to be told now).
    bool cameToRest(const std::optional<platform::Rect>& frame) {
        if (told) return false;
        still = frame && seen && *frame == *seen ? still + 1 : 0;
        seen = frame;
        if (!frame || still < 10) return false;
        told = true;
        return true;
    }
};

std::string pointText(const platform::Rect& frame) {
    return std::to_string(int(frame.midX())) + " " + std::to_string(int(frame.midY()));
}

std::string frameText(const platform::Rect& frame) {
    return std::to_string(int(std::lround(frame.minX()))) + " " + std::to_string(int(std::lround(frame.minY()))) + " " +
           std::to_string(int(std::lround(frame.width()))) + " " + std::to_string(int(std::lround(frame.height())));
}

// How many covers of `list` show a picture of their film now.
std::size_t playingCovers(StoryView& list) {
    std::size_t playing = 0;
    std::vector<std::shared_ptr<platform::Layer>> layers{list.layer()};
    while (!layers.empty()) {
        auto layer = layers.back();
        layers.pop_back();
        if (auto video = std::dynamic_pointer_cast<KSVVideoPlayerLayer>(layer);
            video && video->displayedFrame() && video->displayedFrame()->picture)
            ++playing;
        for (const auto& sublayer : layer->sublayers()) layers.push_back(sublayer);
    }
    return playing;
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
    sdk.ksvBannerEvent = [](const KSVEvent::KSVBanner& event) {
        if (const auto* click = std::get_if<KSVEvent::KSVBanner::ClickOnButton>(&event.value))
            say("[host] clickOnBanner " + click->bannerData.id.value_or("?") + " " + click->link);
    };
    sdk.gameEvent = [](const KSVEvent::Game& event) {
        if (const auto* start = std::get_if<KSVEvent::Game::StartGame>(&event.value))
            say("[host] startGame " + start->gameData.gameID.value_or("?"));
        if (const auto* close = std::get_if<KSVEvent::Game::CloseGame>(&event.value))
            say("[host] closeGame " + close->gameData.gameID.value_or("?"));
    };
    // A request failure's text is always the same; its status code says why.
    sdk.failureEvent = [](const KSVEvent::Failure& failure) {
        say("[host] failure " + failure.message +
            (failure.statusCode ? " (status " + std::to_string(*failure.statusCode) + ")" : std::string()));
    };
    sdk.initWith(server.info["key"], std::nullopt,
                 Settings("demo-user", std::nullopt, false, {"sport"}, std::nullopt, std::nullopt, "en"));
    sdk.allowUGC = true;

    // The home screen, on a phone's screen of the window's size.
    const double width = 390, height = 844;
    platform::Screen::main().configure({width, height}, platform::Screen::main().scale());
    auto window = platform::Window::create(platform::Rect(0, 0, width, height));
    auto homeScreen = std::make_shared<HomeScreen>();
    window->setRootViewController(homeScreen);
    auto root = homeScreen->view();
    root->setBackgroundColor(platform::Color::white());
    auto content = std::make_shared<platform::ScrollView>(root->bounds());
    content->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth | platform::AutoresizingMask::flexibleHeight);
    content->setContentSize({width, HomeScreen::contentHeight});
    root->addSubview(content);
    homeScreen->content = content;

    auto list = StoryView::make(platform::Rect(0, 40, width, 140), "default", false);
    list->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth);
    content->addSubview(list);
    list->setTarget(homeScreen);
    list->create();

    auto carousel = KSVBannersView::create("7", KSVBannersAppearance{true, 16, 8, 16}, platform::Rect(0, 200, width, 300));
    carousel->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth);
    carousel->setOnActionWith([](const std::string& link) { say("[host] bannerAction " + link); });
    carousel->setBannersDidScroll([](int index) { say("[host] bannerCentred " + std::to_string(index)); });
    content->addSubview(carousel);
    carousel->create();

    // Message 17, the spring sale's sheet, by its id: it comes up at every tap (a message shown
    // for an event waits out its frequency limit).
    auto message = makeButton("In-app message: spring sale", 530, width);
    message->addTarget(message.get(), [&sdk](platform::Control&) {
        sdk.showInAppMessageWith(std::string("17"), false,
                                 [](bool shown) { say(std::string("[host] message shown ") + (shown ? "true" : "false")); });
    }, platform::ControlEvent::touchUpInside);
    auto game = makeButton("Play game 42", 590, width);
    game->addTarget(game.get(), [](platform::Control&) {
        KestrevaneAPI::shared().gamesAPI().openGame("42", std::nullopt,
                                                    [](bool shown) { say(std::string("[host] game shown ") + (shown ? "true" : "false")); });
    }, platform::ControlEvent::touchUpInside);
    auto mine = makeButton("My stories", 650, width);
    std::weak_ptr<platform::ViewController> weakHome = homeScreen;
    mine->addTarget(mine.get(), [weakHome](platform::Control&) {
        if (auto presenter = weakHome.lock()) presenter->present(userStoriesScreen(), true);
    }, platform::ControlEvent::touchUpInside);
    for (const auto& button : {message, game, mine}) content->addSubview(button);
    content->addSubview(videoStoryButton(homeScreen, width));

    // Below the buttons, a list whose covers are short films playing.
    auto videoCovers = StoryView::make(platform::Rect(0, 770, width, 150), "covers", false);
    videoCovers->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth);
    content->addSubview(videoCovers);
    videoCovers->setTarget(homeScreen);
    videoCovers->create();

    auto opened = platform::DesktopWindow::open(window, "Kestrevane");
    if (opened.isFailure()) {
        say("The window did not open: " + opened.error().message);
        return EXIT_FAILURE;
    }
    auto desktop = opened.value();
    say("window open " + std::to_string(int(width)) + " x " + std::to_string(int(height)));

    auto& queue = platform::MainQueue::shared();
    int written = 0;
    std::uint64_t announcedFrames = 0;
    bool coversTold = false;
    platform::Size laidOut = window->bounds().size;
    // Where things rest once they stand still, for a script that taps them: the message sheet
    // (or pop-up), the close button of a screen over the home screen (a pop-up's, a game's),
    // the user's stories, the home screen's scroll.
    StillWatch messageAt, closeAt, userStoriesAt, scrolledTo;
    bool userStoriesTold = false;
    bool videoCoversTold = false;
    double toldScroll = 0;
    bool homeCovered = false;
    while (!desktop->isClosed() && !stopAsked) {
        queue.runFor(0.05);
        // The window was resized: the screen laid itself out again; where its parts are now.
        if (window->bounds().size != laidOut) {
            laidOut = window->bounds().size;
            window->layoutIfNeeded();
            say("window resized " + std::to_string(int(laidOut.width)) + " x " + std::to_string(int(laidOut.height)));
            say("home laid out: list " + frameText(list->convert(list->bounds(), window.get())) + ", carousel " +
                frameText(carousel->convert(carousel->bounds(), window.get())) + ", message button " +
                frameText(message->convert(message->bounds(), window.get())));
            if (auto shown = homeScreen->presentedViewController())
                say("presented screen " + frameText(shown->view()->convert(shown->view()->bounds(), window.get())));
            coversTold = false;
            userStoriesTold = false;
            messageAt.reset();
            closeAt.reset();
        }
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
        // The video covers once each shows a picture of its film, where they are in window points.
        if (!videoCoversTold && playingCovers(*videoCovers) > 0 && playingCovers(*videoCovers) == videoCovers->content.size()) {
            videoCoversTold = true;
            say("video covers playing " + std::to_string(videoCovers->content.size()) + " at " +
                frameText(videoCovers->convert(videoCovers->bounds(), window.get())));
        }
        auto presented = homeScreen->presentedViewController();
        // What covered the home screen has gone (a reader, a game, a message, the user's stories).
        if (presented) {
            homeCovered = true;
        } else if (homeCovered) {
            homeCovered = false;
            say("home screen on top");
        }
        if (!messageOnScreen) {
            messageAt.reset();
        } else {
            std::optional<platform::Rect> frame;
            if (presented) frame = presented->view()->convert(presented->view()->bounds(), window.get());
            if (messageAt.cameToRest(frame)) say("message at " + frameText(*frame));
        }
        if (!presented) {
            closeAt.reset();
        } else {
            const auto frame = closeButtonFrame(window, *window);
            if (closeAt.cameToRest(frame)) say("close button at " + pointText(*frame));
        }
        // The user's stories once their list shows them.
        auto mine = userStories.lock();
        if (!mine || !mine->window()) {
            userStoriesTold = false;
            userStoriesAt.reset();
        } else if (!userStoriesTold && !mine->content.empty() && mine->collectionView &&
                   userStoriesAt.cameToRest(mine->convert(mine->bounds(), window.get()))) {
            // An editor cell, when there is one, comes before the stories.
            const int items = mine->collectionView->numberOfItems(0);
            const int first = std::max(0, items - static_cast<int>(mine->content.size()));
            if (first > 0) {
                if (auto editor = mine->collectionView->cellForItem({0, 0}))
                    say("editor cell at " + pointText(editor->convert(editor->bounds(), window.get())));
            }
            for (std::size_t i = 0; i < mine->content.size(); ++i) {
                auto cell = mine->collectionView->cellForItem({0, first + static_cast<int>(i)});
                if (!cell) continue;
                say("user story " + std::to_string(i + 1) + " story " + mine->content[i]->serverID() + " at " +
                    pointText(cell->convert(cell->bounds(), window.get())));
                userStoriesTold = true;
            }
        }
        // The home screen scrolled (in a window too short for it): how far, once it rests.
        const double scrolled = content->contentOffset().y;
        if (scrolledTo.seen && scrolledTo.seen->origin.y != scrolled) scrolledTo.told = false;
        if (scrolled != toldScroll && scrolledTo.cameToRest(platform::Rect(0, scrolled, 0, 0))) {
            toldScroll = scrolled;
            say("home scrolled to " + std::to_string(int(std::lround(scrolled))));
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
