#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "KestrevaneSDK/core/ReaderProtocol.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "testing/platform/ui/OpenedURLRecorder.h"
#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

/// A reader that reports its close when the test calls `finishClose()` (or at once).
class ScriptedReader : public ReaderProtocol {
public:
    explicit ScriptedReader(bool closesAtOnce = true) : closesAtOnce_(closesAtOnce) {}
    bool isOpened() const override { return opened; }
    std::string feed() const override { return "feed"; }
    void closeForAPI(std::function<void()> completion) override {
        ++closeCalls;
        pending_ = std::move(completion);
        if (closesAtOnce_) finishClose();
    }
    void finishClose() {
        opened = false;
        if (auto c = std::exchange(pending_, nullptr)) c();
    }
    void presentController(std::shared_ptr<platform::ViewController>, platform::ModalPresentationStyle style,
                           platform::ModalTransitionStyle transition) override {
        presented.emplace_back(style, transition);
    }
    void closeThenShowSingleFromHost(const std::string& id, std::optional<PanelSettings>) override {
        shownAfterClose = id;
    }
    bool opened = true;
    int closeCalls = 0;
    std::string shownAfterClose;
    std::vector<std::pair<platform::ModalPresentationStyle, platform::ModalTransitionStyle>> presented;

private:
    bool closesAtOnce_;
    std::function<void()> pending_;
};

class ScriptedGameReader : public GameReaderProtocol {
public:
    void closeGame(std::function<void()> complete) override {
        ++closeCalls;
        complete();
    }
    void presentController(std::shared_ptr<platform::ViewController>, platform::ModalPresentationStyle,
                           platform::ModalTransitionStyle) override {}
    int closeCalls = 0;
};

class ScriptedIAMReader : public IAMReaderProtocol {
public:
    void dismissForAPI(std::function<void()> completion) override {
        ++closeCalls;
        completion();
    }
    void presentController(std::shared_ptr<platform::ViewController>, platform::ModalPresentationStyle,
                           platform::ModalTransitionStyle) override {}
    int closeCalls = 0;
};

class ReaderBookkeepingTest : public CoreTest {
protected:
    int closeAndCount() {
        int completions = 0;
        entry().closeReader([&] { ++completions; });
        EXPECT_EQ(completions, 0) << "the readers close on the main queue";
        platform::MainQueue::shared().runUntilIdle();
        return completions;
    }
};

TEST_F(ReaderBookkeepingTest, CloseReaderCompletesExactlyOnce) {
    // Nothing open.
    EXPECT_EQ(closeAndCount(), 1);

    // Only a game reader: it is closed and the completion passed on.
    auto game = std::make_shared<ScriptedGameReader>();
    entry().gameReader = game;
    EXPECT_EQ(closeAndCount(), 1);
    EXPECT_EQ(game->closeCalls, 1);

    // A list reader and a game reader: only the list reader closes.
    auto list = std::make_shared<ScriptedReader>();
    entry().listReader = list;
    EXPECT_EQ(closeAndCount(), 1);
    EXPECT_EQ(list->closeCalls, 1);
    EXPECT_EQ(game->closeCalls, 1);
    EXPECT_TRUE(entry().listReader.expired());

    // A stack reader and a message reader: both close, one completion.
    auto stack = std::make_shared<ScriptedReader>();
    auto iam = std::make_shared<ScriptedIAMReader>();
    entry().stackReader = stack;
    entry().iamReader = iam;
    EXPECT_EQ(closeAndCount(), 1);
    EXPECT_EQ(stack->closeCalls, 1);
    EXPECT_EQ(iam->closeCalls, 1);
    EXPECT_FALSE(entry().stackReader);
    EXPECT_FALSE(entry().iamReader);
}

TEST_F(ReaderBookkeepingTest, CloseReaderWaitsForEveryReader) {
    auto single = std::make_shared<ScriptedReader>(false);
    auto onboarding = std::make_shared<ScriptedReader>(false);
    entry().singleReader = single;
    entry().onboardingReader = onboarding;
    entry().showSingleReader = true;
    int completions = 0;
    entry().closeReader([&] { ++completions; });
    EXPECT_FALSE(entry().showSingleReader);
    platform::MainQueue::shared().runUntilIdle();
    single->finishClose();
    EXPECT_EQ(completions, 0);
    onboarding->finishClose();
    EXPECT_EQ(completions, 1);
}

TEST_F(ReaderBookkeepingTest, LogOutReplacesSettingsOnceAfterTheReadersClosed) {
    start(Settings("user", std::string("sig"), false, {"a"}, std::nullopt, std::nullopt, std::string("en")));
    entry().singleReader = std::make_shared<ScriptedReader>();
    entry().stackReader = std::make_shared<ScriptedReader>();
    int completions = 0;
    entry().logOut(std::vector<std::string>{"ok", "not ok"}, Settings::Table{{"p", "v"}}, std::nullopt,
                   [&] { ++completions; });
    platform::MainQueue::shared().runUntilIdle();
    auto settings = entry().settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->userID, "");
    EXPECT_FALSE(settings->sign);
    EXPECT_FALSE(settings->lang());
    EXPECT_EQ(settings->tags(), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(entry().localPlaceholders(), (Settings::Table{{"p", "v"}}));
    EXPECT_EQ(completions, 0);
    platform::MainQueue::shared().advance(0.2);
    EXPECT_EQ(completions, 1);
}

TEST_F(ReaderBookkeepingTest, PresentReplacesUnsupportedStylesBelowVersion13) {
    using Style = platform::ModalPresentationStyle;
    using Transition = platform::ModalTransitionStyle;
    auto logger = recordLogs();
    auto reader = std::make_shared<ScriptedReader>();
    entry().singleReader = reader;
    auto controller = std::make_shared<platform::ViewController>();

    auto version = [](const std::string& text) {
        auto info = platform::DeviceInfo::current();
        info.systemName = "iOS";
        info.systemVersion = text;
        platform::DeviceInfo::setCurrent(info);
    };
    version("15.2");
    entry().present(controller, Style::popover, Transition::partialCurl);
    version("12.4");
    entry().present(controller, Style::popover, Transition::partialCurl);
    entry().present(controller, Style::fullScreen, Transition::crossDissolve);
    platform::DeviceInfo::setCurrent(std::nullopt);

    using Shown = std::pair<Style, Transition>;
    EXPECT_EQ(reader->presented, (std::vector<Shown>{{Style::popover, Transition::partialCurl},
                                                     {Style::overCurrentContext, Transition::coverVertical},
                                                     {Style::fullScreen, Transition::crossDissolve}}));
    EXPECT_EQ(logger->records.size(), 2u);
}

TEST_F(ReaderBookkeepingTest, ClearMemoryReleasesKeptReadersOnly) {
    auto single = std::make_shared<ScriptedReader>();
    entry().singleReader = single;
    auto game = std::make_shared<ScriptedGameReader>();
    entry().gameReader = game;
    EXPECT_TRUE(entry().isReaderOpen());
    entry().clearMemory();
    EXPECT_FALSE(entry().isReaderOpen());
    EXPECT_TRUE(entry().isGameOpen());
    EXPECT_TRUE(single->opened);
}

TEST_F(ReaderBookkeepingTest, ClearCacheRunsEveryStepAndPostsCacheCleared) {
    start(std::nullopt);
    std::vector<std::string> steps;
    auto assets = std::make_shared<StoryAssetDownloadsStub>();
    assets->onCancelDownloads = [&] { steps.push_back("assets"); };
    auto games = std::make_shared<GamesStub>();
    games->onCancelTasks = [&] { steps.push_back("games"); };
    auto banners = std::make_shared<BannersStub>();
    banners->onClearCache = [&] { steps.push_back("banners"); };
    ScopedService<StoryAssetDownloads> registeredAssets{assets};
    ScopedService<Games> registeredGames{games};
    auto index = std::make_shared<FileCacheIndexStub>();
    index->onReset = [&] { steps.push_back("lru"); };
    ScopedService<FileCacheIndex> registeredIndex{index};
    ScopedService<Banners> registeredBanners{banners};
    NotificationRecorder recorder({"CacheCleared"}, &steps);
    std::string folder = platform::FileManager::cachesDirectory() + "/Kestrevane";
    std::filesystem::create_directories(folder + "/LRUCache");

    entry().clearCache();
    EXPECT_EQ(steps, (std::vector<std::string>{"assets", "games", "lru", "notification:CacheCleared", "banners"}));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(platform::UserDefaults::standard().object("KSV_assets_data"),
              platform::PlistValue(platform::PlistValue::Dictionary{}));
    entry().clearCache();  // no folder: still announced
    EXPECT_EQ(recorder.count("CacheCleared"), 2u);
}

TEST_F(ReaderBookkeepingTest, UnfavoriteNotificationsOnlyOnSuccess) {
    NotificationRecorder recorder({"remoteUnFavorites", "favoritesUpdate"});
    bool succeed = false;
    std::vector<std::string> timingKeys;
    auto stories = std::make_shared<StoryRequestsStub>();
    stories->onRemoveFromFavorite = [&](const std::string&, auto complete) { complete(succeed); };
    stories->onRemoveAllFavorites = [&](const std::string& key, auto complete) {
        timingKeys.push_back(key);
        complete(succeed);
    };
    auto profiling = std::make_shared<ProfilingStub>();
    profiling->onStartRemoveAllFavoritesTiming = [] { return std::string("remove_all_1"); };
    ScopedService<StoryRequests> registeredStories{stories};
    ScopedService<Profiling> registeredProfiling{profiling};
    entry().removeFromFavorite("42");
    entry().removeAllFavorites();
    EXPECT_TRUE(recorder.posts.empty());

    succeed = true;
    entry().removeFromFavorite("42");
    entry().removeAllFavorites();
    ASSERT_EQ(recorder.posts.size(), 4u);
    EXPECT_EQ(recorder.posts[0].name, "remoteUnFavorites");
    EXPECT_EQ(platform::userInfoValue<std::string>(recorder.posts[0].userInfo, "id"), "42");
    EXPECT_EQ(recorder.posts[1].name, "favoritesUpdate");
    EXPECT_TRUE(recorder.posts[2].userInfo.empty());
    EXPECT_EQ(timingKeys, (std::vector<std::string>{"remove_all_1", "remove_all_1"}));
}

TEST_F(ReaderBookkeepingTest, ReaderDelegateReportsTheReaderKind) {
    auto onboarding = std::make_shared<ScriptedReader>();
    auto single = std::make_shared<ScriptedReader>();
    entry().onboardingReader = onboarding;
    entry().singleReader = single;
    std::vector<std::string> kinds;
    entry().onActionWith = [&](const std::string& link, ActionType, std::optional<StoriesType> type) {
        kinds.push_back(link + ":" + (type->isOnboarding() ? "onboarding:" + *type->feed()
                                                           : type->isSingle() ? "single" : "list"));
    };
    entry().readerOpenLink(onboarding, ActionType::button, "a");
    entry().readerOpenLink(single, ActionType::swipe, "b");
    entry().readerOpenLink(std::make_shared<ScriptedReader>(), ActionType::button, "c");
    EXPECT_EQ(kinds, (std::vector<std::string>{"a:onboarding:feed", "b:single", "c:list"}));

    entry().readerDidClose(single);
    EXPECT_FALSE(entry().singleReader);
    EXPECT_TRUE(entry().onboardingReader);
}

TEST_F(ReaderBookkeepingTest, WithoutAHostHandlerLinksAreOpenedByTheApplicationUnlessUnsafe) {
    auto logger = recordLogs({KSVLogLevel::reader});
    auto reader = std::make_shared<ScriptedReader>();
    struct Case {
        const char* link;
        bool opened;
    };
    const Case cases[] = {
        {"myapp://promo/1", true},
        {"https://example.test/sale?x=1", true},
        {"tel:+15550100", true},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"data:text/html,hi", false},
        {"file:///etc/passwd", false},
        {"vbscript:msgbox", false},
        {"not a link", false},
        {"", false},
    };
    std::size_t refused = 0;
    for (const auto& c : cases) {
        const auto before = platform::OpenedURLRecorder::shared().openedURLs().size();
        entry().readerOpenLink(reader, ActionType::button, c.link);
        EXPECT_EQ(platform::OpenedURLRecorder::shared().openedURLs().size(), before + (c.opened ? 1 : 0)) << c.link;
        if (c.opened) {
            EXPECT_EQ(platform::OpenedURLRecorder::shared().openedURLs().back().url, c.link);
        } else {
            ++refused;
        }
    }
    EXPECT_EQ(logger->records.size(), refused) << "every refusal is logged";
}

TEST_F(ReaderBookkeepingTest, AStoryAskedForInsideAReaderIsLoadedThenShownByThatReader) {
    std::vector<std::string> loads;
    bool loadsSucceed = false;
    auto stories = std::make_shared<StoryRequestsStub>();
    ScopedService<StoryRequests> registered{stories};
    stories->onLoadSingleForReader = [&](const std::string& id, std::function<void(bool)> complete) {
        loads.push_back(id);
        complete(loadsSucceed);
    };
    auto reader = std::make_shared<ScriptedReader>();
    const PanelSettings panel{true, false, true};

    entry().readerShowStory(reader, 1234, 3, panel);
    EXPECT_EQ(entry().startCardIndex, 0) << "the slide index was for the story that did not load";
    EXPECT_EQ(reader->shownAfterClose, "") << "a story that did not load leaves the reader as it is";

    loadsSucceed = true;
    entry().readerShowStory(reader, 5678, 0, panel);
    EXPECT_EQ(loads, (std::vector<std::string>{"1234", "5678"}));
    EXPECT_EQ(reader->shownAfterClose, "5678");
    EXPECT_EQ(entry().startCardIndex, 0);
}

TEST_F(ReaderBookkeepingTest, ASingleStoryFromAReaderIsShownOverTheTopController) {
    struct Shown {
        std::string id;
        std::shared_ptr<platform::ViewController> target;
        bool once;
        std::optional<PanelSettings> panel;
    };
    std::vector<Shown> shown;
    auto presenter = std::make_shared<ReaderPresenterStub>();
    ScopedService<ReaderPresenter> registered{presenter};
    presenter->onShowSingleStory = [&](const std::string& id, std::shared_ptr<platform::ViewController> target,
                                       bool once, std::optional<PanelSettings> panel, std::function<void(bool)> complete) {
        shown.push_back({id, target, once, panel});
        if (complete) complete(true);
    };
    // No key window: nothing to show it over.
    entry().openSingleStoryFromReader(42, std::nullopt);
    EXPECT_TRUE(shown.empty());

    auto root = std::make_shared<platform::ViewController>();
    auto window = platform::Window::create(platform::Screen::main().bounds());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    entry().openSingleStoryFromReader(42, PanelSettings{false, true, false});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, "42");
    EXPECT_EQ(shown[0].target, root);
    EXPECT_FALSE(shown[0].once);
    EXPECT_EQ(shown[0].panel, (PanelSettings{false, true, false}));
}

TEST_F(ReaderBookkeepingTest, GoodsRequestWithoutHostLookupStillCompletes) {
    int completions = 0;
    entry().readerGetGoodsObject({"sku"}, [&](Result<GoodsObjects, GoodsFailure> result) {
        ++completions;
        EXPECT_TRUE(result.isFailure());
        EXPECT_EQ(result.error(), GoodsFailure::close);
    });
    EXPECT_EQ(completions, 1);
}

TEST_F(ReaderBookkeepingTest, OperationsWithoutTheirServiceCompleteOnce) {
    // The story, stack feed and banner services are registered in the test process; this case
    // is about their absence.
    ScopedService<StoryRequests> noStories{nullptr};
    ScopedService<StackFeeds> noStackFeeds{nullptr};
    ScopedService<Banners> noBanners{nullptr};
    start(userSettings("u"));
    int widget = 0, single = 0, onboarding = 0, stack = 0, stackReader = 0, iam = 0, banners = 0;
    entry().getWidgetStories([&](auto stories) {
        ++widget;
        EXPECT_FALSE(stories);
    });
    entry().showSingle("1", nullptr, std::shared_ptr<KestrevaneDelegate>(), std::nullopt, [&](bool s) {
        ++single;
        EXPECT_FALSE(s);
    });
    entry().showOnboardings("o", 1, nullptr, std::nullopt, std::shared_ptr<KestrevaneDelegate>(), std::nullopt,
                            [&](bool) { ++onboarding; });
    entry().getStackFeed(std::nullopt, [&](auto result) {
        ++stack;
        EXPECT_TRUE(result.isFailure());
    });
    entry().showInAppMessageWith("1", true, [&](bool) { ++iam; });
    entry().preloadBanners("place", [&](auto result) {
        ++banners;
        EXPECT_TRUE(result.isFailure());
    });
    network().setSettings(std::nullopt);
    entry().showStackReader(StackFeedObject{}, std::nullopt, [&](bool) { ++stackReader; });
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(widget + single + onboarding + stack + stackReader + iam + banners, 7);
}

struct WidgetImage {
    std::string url;
};
struct WidgetStoryModel {
    std::string id, title;
    std::vector<WidgetImage> image;
    std::string backgroundColor;
    const std::string& serverID() const { return id; }
};

TEST_F(ReaderBookkeepingTest, WidgetRecordsFromStories) {
    std::vector<WidgetStoryModel> feed = {{"1", "One", {{"https://x/1.png"}, {"https://x/1b.png"}}, "#FF0000"},
                                          {"2", "Two", {}, ""},
                                          {"3", "Three", {{"https://x/3.png"}}, "#00FF00"}};
    std::vector<WidgetStory> records;
    for (const auto& story : feed) records.push_back(WidgetStory::from(story));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].image(), "https://x/1.png");
    EXPECT_EQ(records[1].id(), "2");
    EXPECT_EQ(records[1].image(), "");
    EXPECT_EQ(records[2].color(), "#00FF00");
}

TEST_F(ReaderBookkeepingTest, WidgetStoriesKeepTheLastListOnFailure) {
    std::optional<std::vector<WidgetStory>> answer;
    auto stories = std::make_shared<StoryRequestsStub>();
    stories->onLoadWidgetStories = [&](const auto&, auto complete) { complete(answer); };
    ScopedService<StoryRequests> registered{stories};
    entry().getWidgetStories([](auto stories) { EXPECT_FALSE(stories); });  // no settings
    start(userSettings("u"));
    answer = std::vector<WidgetStory>{};
    entry().getWidgetStories([](auto stories) { EXPECT_TRUE(stories && stories->empty()); });
    EXPECT_TRUE(entry().widgetStories.empty());
    answer = std::vector<WidgetStory>{WidgetStory::from(WidgetStoryModel{"9", "Nine", {}, ""})};
    entry().getWidgetStories([](auto stories) { EXPECT_EQ(stories->size(), 1u); });
    answer = std::nullopt;
    entry().getWidgetStories([](auto stories) { EXPECT_FALSE(stories); });
    ASSERT_EQ(entry().widgetStories.size(), 1u);
    EXPECT_EQ(entry().widgetStories[0].id(), "9");
}

} // namespace
} // namespace kestrevane::testing
