// An in-app message on the real engine: its page is a test page (testing/pages/message_layout.html)
// that plays its side of the message bridge with real script, from its load to its close.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMReader.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/TestPages.h"
#include "testing/VideoFixtures.h"
#include "testing/slide/PageTestHost.h"
#include "tests/engine/EnginePagePolicy.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

class EngineMessageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        resetLibraryForPages(api);
        ASSERT_TRUE(openPageSession(api)) << "the session did not open";
        window = platform::Window::create(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        Kestrevane::shared().inAppMessageWillShow = [this] { ++willShow; };
        Kestrevane::shared().inAppMessageDidClose = [this] { ++didClose; };
    }
    void TearDown() override {
        Kestrevane::shared().inAppMessageWillShow = nullptr;
        Kestrevane::shared().inAppMessageDidClose = nullptr;
        if (auto reader = std::dynamic_pointer_cast<IAMReader>(Kestrevane::shared().iamReader)) reader->clean();
        Kestrevane::shared().iamReader = nullptr;
        tearDownLibraryForPages(api);
        EngineTest::TearDown();
    }

    // The message's page as the running reader shows it.
    std::shared_ptr<platform::WebView> page() const {
        auto reader = std::dynamic_pointer_cast<IAMReader>(Kestrevane::shared().iamReader);
        auto content = reader ? reader->contentView() : nullptr;
        return content ? content->webView() : nullptr;
    }

    // Message `id` on screen, its card loaded (a message is shown once: each test shows its own).
    void showMessage(int id = 31, const nlohmann::json& slide = {}) {
        nlohmann::json message = {
            {"id", id},
            {"updated_at", 1},
            {"type", 2},
            {"layout", testPageText("message_layout.html")},
            {"events", {{{"id", 1}, {"name", "purchase"}, {"priority", 1}}}},
            {"slides", {{{"index", 0}, {"html", "<div class=\"card\" style=\"background:#8e44ad\">Welcome</div>"}}}}};
        if (!slide.is_null()) message["slides"] = nlohmann::json::array({slide});
        api.route("GET", "/v2/inappmessaging", BackendAnswer::json({{"messages", {message}}}));
        std::optional<bool> preloaded;
        Kestrevane::shared().preloadInAppMessages(std::nullopt, std::vector<std::string>{"t"},
                                                  [&](Result<bool, KSVError> result) { preloaded = result.isSuccess(); });
        ASSERT_TRUE(waitForEngine([&] { return preloaded.has_value(); }));
        ASSERT_TRUE(*preloaded);
        std::optional<bool> shown;
        Kestrevane::shared().showInAppMessageWith("purchase", false, std::vector<std::string>{"t"},
                                                  [&](bool done) { shown = done; });
        ASSERT_TRUE(waitForEngine([&] { return shown.has_value(); })) << "the message was never shown";
        ASSERT_TRUE(*shown);
        ASSERT_TRUE(page());
    }
    std::shared_ptr<IAMContentView> content() const {
        auto reader = std::dynamic_pointer_cast<IAMReader>(Kestrevane::shared().iamReader);
        return reader ? reader->contentView() : nullptr;
    }

    LocalBackend api;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    int willShow = 0;
    int didClose = 0;
};

TEST_F(EngineMessageTest, AMessagePageShowsItsCardAndClosesTheMessage) {
    // Shown for its event: the page reports itself ready, gets its card, reports it loaded.
    ASSERT_NO_FATAL_FAILURE(showMessage());
    EXPECT_EQ(willShow, 1);
    auto web = page();
    ASSERT_TRUE(web);
    auto seen = evaluate(*web, "window.report")->value;
    EXPECT_EQ(seen["shown"], 1) << seen.dump();
    auto png = snapshot(*web);
    ASSERT_TRUE(png);
    auto pixels = decodePNG(*png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->at(pixels->width / 2, pixels->height / 2), 0x8e44adu);

    // The card's close control closes the message.
    evaluate(*web, "closeMessage()");
    ASSERT_TRUE(waitForEngine([&] { return didClose == 1; })) << "the page's close did not close the message";
}

// A message page cannot take its view to another site, whatever way it tries.
TEST_F(EngineMessageTest, AMessagePageNavigatesNowhere) {
    OtherSite other;
    ASSERT_NO_FATAL_FAILURE(showMessage(32));
    auto web = page();
    expectNoNavigationLeavesThePage(*web, other, api, [&] { return evaluate(*web, "typeof window.report")->value == "object"; });
    EXPECT_EQ(didClose, 0) << "the message is still open";
}

// A message's page plays its video through "vod-asset", from the media cache and the backend.
TEST_F(EngineMessageTest, AMessagePagePlaysItsVideo) {
    std::string why;
    const auto film = filmPath(Film::h264Mp4, &why);
    ASSERT_FALSE(film.empty()) << why;
    std::ifstream in(film, std::ios::binary);
    const std::string movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    api.route("GET", "/media/message.mp4", BackendAnswer::bytes(movie, "video/mp4").withByteRanges());
    const auto address = api.url("/media/message.mp4").absoluteString();
    ASSERT_NO_FATAL_FAILURE(showMessage(34, {{"index", 0},
                                             {"html", "<div class=\"card\">" + filmElement("vod-asset://message.mp4") + "</div>"},
                                             {"resources", {{{"slide_index", 0}, {"type", "video"}, {"purpose", "vod"},
                                                             {"filename", "message.mp4"}, {"url", address},
                                                             {"range_start", 0}, {"range_end", 8191}}}}}));
    EXPECT_TRUE(filmPlaysPast(*page(), 0.5));
}

// A message page that reloads its own document stays the message's: the new document reports
// itself ready and shows its card again.
TEST_F(EngineMessageTest, AMessagePageThatReloadsItselfShowsItsCardAgain) {
    ASSERT_NO_FATAL_FAILURE(showMessage(35));
    auto view = content();
    auto web = page();
    evaluate(*web, "window.before = true; setTimeout(function () { location.reload(); }, 0)");
    ASSERT_TRUE(waitForEngine([&] {
        return view->slideLoaded() && evaluate(*web, "!window.before && window.report && window.report.shown")->value == 1;
    })) << "the reloaded page did not show its card";
    EXPECT_FALSE(view->refreshPlaceholder()->isShowing());
    EXPECT_EQ(didClose, 0);
}

// A message page whose content process ends (a hang the engine ends) loads again and shows its
// card; ended again soon after, it keeps the refresh overlay.
TEST_F(EngineMessageTest, AKilledMessagePageReloadsOnceThenWaitsForTheRefreshButton) {
    ASSERT_NO_FATAL_FAILURE(showMessage(33));
    auto view = content();
    auto web = page();
    evaluate(*web, "window.before = true");
    endContentProcess(*web);
    ASSERT_TRUE(waitForEngine([&] {
        return view->slideLoaded() && evaluate(*web, "!window.before && window.report && window.report.shown")->value == 1;
    })) << "the page did not come back with its card";
    EXPECT_FALSE(view->refreshPlaceholder()->isShowing());

    endContentProcess(*web);
    ASSERT_TRUE(waitForEngine([&] { return view->refreshPlaceholder()->isShowing(); }))
        << "a second loss soon after did not show the refresh overlay";
}

// The host closes the readers while a story the message's page opened is over the message:
// the story goes, then the message, whenever the close comes (the story still coming on screen,
// on screen, its page playing); the host hears the message close once and its completion once,
// and the library holds no message reader.
TEST_F(EngineMessageTest, TheHostsCloseTakesTheStoryOverTheMessageThenTheMessage) {
    auto story = pageStoryJSON("401", 2);
    story["layout"] = testPageText("story_layout.html");
    story["script"] = "<script></script>";
    api.route("GET", "/v2/story/401", BackendAnswer::json(story));
    enum class When { storyComing, storyOnScreen, storyPlaying };
    const struct {
        const char* what;
        When when;
    } cases[] = {
        {"the story still coming on screen", When::storyComing},
        {"the story on screen", When::storyOnScreen},
        {"the story's page playing", When::storyPlaying},
    };
    int slidesShown = 0;
    Kestrevane::shared().storiesEvent = [&](const KSVEvent::Story& event) {
        if (std::holds_alternative<KSVEvent::Story::ShowSlide>(event.value)) ++slidesShown;
    };
    int id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        didClose = 0;
        slidesShown = 0;
        ASSERT_NO_FATAL_FAILURE(showMessage(id++));
        auto message = std::dynamic_pointer_cast<IAMReader>(Kestrevane::shared().iamReader);
        ASSERT_TRUE(message);
        // The page asks for the story, as its script does when the user taps a link to it.
        evaluate(*page(), "post('showSingleStory', JSON.stringify({ id: 401, slide: 0 }))");
        ASSERT_TRUE(waitForEngine([&] { return message->storyReader() && message->presentedViewController(); }))
            << "the story never came over the message";
        auto reader = message->storyReader();
        if (c.when != When::storyComing) {
            ASSERT_TRUE(waitForEngine([&] { return !reader->isBeingPresented(); }));
        }
        if (c.when == When::storyPlaying) {
            ASSERT_TRUE(waitForEngine([&] { return slidesShown > 0; })) << "the story's page never started";
        }
        std::weak_ptr<IAMReader> weakMessage = message;
        std::weak_ptr<Reader> weakStory = reader;
        message.reset();
        reader.reset();

        int completions = 0;
        Kestrevane::shared().closeReader([&] { ++completions; });
        ASSERT_TRUE(waitForEngine([&] { return completions == 1 && !root->presentedViewController(); }))
            << "the message stayed on screen";
        waitForEngine([&] { return didClose > 1; }, 0.5);
        EXPECT_EQ(didClose, 1) << "the host hears the message close once";
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(Kestrevane::shared().iamReader) << "the library holds no message reader";
        EXPECT_TRUE(waitForEngine([&] { return weakMessage.expired() && weakStory.expired(); }))
            << "the message and the story reader are let go of";
    }
    Kestrevane::shared().storiesEvent = [](const KSVEvent::Story&) {};
}

} // namespace
} // namespace kestrevane::testing
