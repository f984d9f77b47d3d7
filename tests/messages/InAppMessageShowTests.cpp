// Showing messages: the checks by id and for an event, the choice among candidates, the
// reader's frames per kind, and what the host hears in which order as a message comes and goes.
#include <gtest/gtest.h>

#include <utility>

#include "KestrevaneSDK/core/GameReaderProtocol.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMManager.h"
#include "KestrevaneSDK/messages/IAMReader.h"
#include "KestrevaneSDK/messages/InAppMessageService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/UIColor.h"
#include "testing/platform/ui/LayoutCheck.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/messages/IAMManagerTestAccess.h"
#include "tests/messages/MessageShowTestSupport.h"

namespace kestrevane::testing {
namespace {

TEST_F(InAppMessageShowTest, EachKindTakesItsFrameBackdropAndCloseControl) {
    struct Case {
        const char* what;
        nlohmann::json fields;
        bool ipad;
        platform::Rect frame;
        std::optional<double> backdrop;
        const char* control;  // "handle", "button" or "none"
    };
    const double sheetHeight = 375 / 0.8;
    const double popUpHeight = 343 / 0.8;
    const Case cases[] = {
        {"sheet", {{"type", 1}}, false, {0, 812 - sheetHeight, 375, sheetHeight}, 0.35, "handle"},
        {"sheet, iPad", {{"type", 1}}, true, {(768 - 420) / 2.0, 1024 - 32 - 525, 420, 525}, 0.35, "handle"},
        {"sheet, server ratio and backdrop",
         {{"type", 1}, {"appearance", {{"content_ratio", 1.5}, {"backdrop", {{"alpha", 0.6}}}}}},
         false, {0, 812 - 250, 375, 250}, 0.6, "handle"},
        // On the container's centre, not the safe area's (44 above, 34 below).
        {"pop-up", {{"type", 2}}, false, {16, (812 - popUpHeight) / 2, 343, popUpHeight}, 0.35, "button"},
        {"pop-up that would cross the top margin when centred moves inside it",
         {{"type", 2}, {"appearance", {{"content_ratio", 0.4921875}}}}, false, {16, 44 + 16, 343, 343 / 0.4921875},
         0.3, "none"},
        {"pop-up, iPad", {{"type", 2}}, true, {(768 - 420) / 2.0, (1024 - 525) / 2.0, 420, 525}, 0.35, "button"},
        {"pop-up too tall yields to the margins",
         {{"type", 2}, {"appearance", {{"content_ratio", 0.2}, {"close_button_position", 1}}}}, false,
         {16, 44 + 16, 343, 812 - 44 - 34 - 32}, 0.3, "button"},
        {"pop-up without close position", {{"type", 2}, {"appearance", {{"close_button_position", 0}}}}, false,
         {16, (812 - 343 / 1.33) / 2, 343, 343 / 1.33}, 0.3, "none"},
        {"full screen", {{"type", 3}}, false, {0, 0, 375, 812}, std::nullopt, "button"},
        {"closing forbidden", {{"type", 1}, {"disable_close", true}}, false, {0, 812 - sheetHeight, 375, sheetHeight},
         0.35, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ipad) {
            platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::pad);
            platform::Device::current().setModel("iPad");
            platform::Screen::main().configure({768, 1024}, 2);
            window->setFrame({0, 0, 768, 1024});
            window->setSafeAreaInsets({0, 0, 0, 0});
        }
        preloadMessages(nlohmann::json::array({showMessageJSON(17, c.fields)}));
        ASSERT_EQ(showID("17"), true);
        auto reader = currentReader();
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->view()->frame(), c.frame);
        auto controller = std::dynamic_pointer_cast<IAMPresentationController>(reader->presentationController());
        ASSERT_TRUE(controller);
        if (c.backdrop) {
            ASSERT_TRUE(controller->dimmView());
            EXPECT_EQ(controller->dimmView()->backgroundColor(), platform::Color::rgba(0, 0, 0, *c.backdrop));
            EXPECT_EQ(controller->dimmView()->frame(), window->bounds());
        } else {
            EXPECT_FALSE(controller->dimmView());
        }
        const std::string control = c.control;
        if (control == "handle") {
            ASSERT_TRUE(reader->closeControl());
            EXPECT_EQ(reader->closeControl()->frame().size, (platform::Size{32, 4}));
            EXPECT_EQ(reader->closeControl()->backgroundColor(), UIColor::colorWithRGBA("#D3D3D3"));
        } else if (control == "button") {
            ASSERT_TRUE(std::dynamic_pointer_cast<CustomIconButton>(reader->closeControl()));
        } else {
            EXPECT_FALSE(reader->closeControl());
        }
        reader->dismissForAPI({});
        settle();
        EXPECT_FALSE(Kestrevane::shared().iamReader);
        platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::phone);
        platform::Device::current().setModel("iPhone");
        platform::Screen::main().configure({375, 812}, 3);
        window->setFrame({0, 0, 375, 812});
        window->setSafeAreaInsets({44, 0, 34, 0});
    }
}

// The screen turns (a phone rotated, a desktop window resized with it): a message on screen
// takes its place and size on the new screen, its page as tall as the sheet or card around it.
TEST_F(InAppMessageShowTest, AMessageOnScreenLaysItselfOutWhenTheScreenTurns) {
    struct Case {
        const char* what;
        int type;
        platform::Rect frame; // on a 520 x 700 screen
    };
    const Case cases[] = {
        {"sheet", 1, {0, 700 - 520 / 0.8, 520, 520 / 0.8}},
        {"pop-up", 2, {16, 44 + 16, 488, 700 - 44 - 34 - 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        preloadMessages(nlohmann::json::array({showMessageJSON(17, {{"type", c.type}})}));
        ASSERT_EQ(showID("17"), true);
        auto reader = currentReader();
        ASSERT_TRUE(reader);
        platform::Screen::main().configure({520, 700}, 3);
        window->setFrame({0, 0, 520, 700});
        window->layoutIfNeeded();
        EXPECT_EQ(reader->view()->frame(), c.frame);
        const auto width = c.type == 1 ? 520.0 : 488.0;
        EXPECT_EQ(reader->contentView()->frame().size, (platform::Size{width, width / 0.8}));
        reader->dismissForAPI({});
        settle();
        platform::Screen::main().configure({375, 812}, 3);
        window->setFrame({0, 0, 375, 812});
    }
}

// Each presentation as the user meets it: its close control inside the screen and large
// enough for a finger, nothing reaching outside the window.
TEST_F(InAppMessageShowTest, EachKindPassesTheLayoutCheck) {
    const std::pair<const char*, nlohmann::json> cases[] = {
        {"sheet", {{"type", 1}}},
        {"pop-up", {{"type", 2}}},
        {"pop-up, close button on the other side", {{"type", 2}, {"appearance", {{"close_button_position", 1}}}}},
        {"full screen", {{"type", 3}}},
    };
    for (const auto& [what, fields] : cases) {
        SCOPED_TRACE(what);
        preloadMessages(nlohmann::json::array({showMessageJSON(17, fields)}));
        ASSERT_EQ(showID("17"), true);
        auto reader = currentReader();
        ASSERT_TRUE(reader);
        window->layoutIfNeeded();
        const auto problems = checkLayout(*window);
        EXPECT_TRUE(problems.empty()) << describe(problems);
        reader->dismissForAPI({});
        reader.reset();
        settle();
    }
}

// What the host hears, in order, as a message comes on screen and goes by each way of closing.
TEST_F(InAppMessageShowTest, ShowAndCloseOrders) {
    struct Case {
        const char* what;
        std::function<void(IAMReader&)> close;
    };
    const Case cases[] = {
        {"close button",
         [](IAMReader& r) {
             std::dynamic_pointer_cast<CustomIconButton>(r.closeControl())->sendActions(platform::ControlEvent::touchUpInside);
         }},
        {"page", [](IAMReader& r) {
             platform::WebViewDriver::postScriptMessage(*r.contentView()->webView(), "closeStory",
                                                        nlohmann::json({{"reason", "done"}}).dump());
         }},
        {"backdrop", [](IAMReader& r) {
             std::dynamic_pointer_cast<IAMPresentationController>(r.presentationController())->handleTap();
         }},
        {"entry object", [](IAMReader&) { Kestrevane::shared().closeReader([] {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        preloadMessages(nlohmann::json::array({showMessageJSON(17, {{"type", 2}, {"frequency_limit", 0}})}));
        ASSERT_EQ(showID("17"), true);
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"willShow", "done:true", "iam:show:17"}));
        auto reader = currentReader();
        ASSERT_TRUE(reader);
        std::weak_ptr<IAMReader> weakReader = reader;
        std::weak_ptr<IAMContentView> weakView = reader->contentView();
        journal.clear();
        c.close(*reader);
        reader.reset();
        settle();
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"didClose", "iam:close:17"}));
        EXPECT_FALSE(Kestrevane::shared().iamReader);
        EXPECT_TRUE(weakReader.expired()) << "the reader is freed";
        EXPECT_TRUE(weakView.expired()) << "its content view is freed";
        EXPECT_FALSE(root->presentedViewController());
        journal.clear();
    }
}

TEST_F(InAppMessageShowTest, ChecksByIDAndEvent) {
    preloadMessages(nlohmann::json::array({showMessageJSON(17), showMessageJSON(18, {{"slides", nlohmann::json::array()}})}));
    const std::string readerOpen = InAppMessageService::readerOpenText;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<std::optional<bool>(InAppMessageShowTest&)> show;
        std::string text;
    };
    const Case cases[] = {
        {"a game is open, by id", [] { Kestrevane::shared().gameReader = std::make_shared<OpenGameStandIn>(); },
         [](InAppMessageShowTest& t) { return t.showID("17"); }, readerOpen},
        {"a game is open, by event", [] { Kestrevane::shared().gameReader = std::make_shared<OpenGameStandIn>(); },
         [](InAppMessageShowTest& t) { return t.showEvent("purchase"); }, readerOpen},
        {"only preloaded, not listed", [] {}, [](InAppMessageShowTest& t) { return t.showID("99", true); },
         InAppMessageService::onlyPreloadedByIDText},
        {"only preloaded, not ready", [] {}, [](InAppMessageShowTest& t) { return t.showID("18", true); },
         InAppMessageService::onlyPreloadedByIDText},
        {"only preloaded, event nobody subscribes to", [] {},
         [](InAppMessageShowTest& t) { return t.showEvent("signup", true); },
         InAppMessageService::onlyPreloadedByEventText},
        {"event nobody subscribes to", [] {}, [](InAppMessageShowTest& t) { return t.showEvent("signup"); },
         InAppMessageService::noCandidateText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        c.arrange();
        EXPECT_EQ(c.show(*this), false);
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"done:false", "event:inAppMessageFailure:" + c.text}))
            << "the event is queued, the completion answers at once";
        EXPECT_FALSE(Kestrevane::shared().iamReader);
        Kestrevane::shared().gameReader = nullptr;
    }
}

TEST_F(InAppMessageShowTest, ARefusedPresentationLeavesNothingBehind) {
    preloadMessages(nlohmann::json::array({showMessageJSON(17)}));
    // The host's own presentation is still on its way: the platform refuses another.
    auto modal = std::make_shared<platform::ViewController>();
    root->present(modal, true);
    EXPECT_EQ(showID("17"), false);
    EXPECT_FALSE(Kestrevane::shared().iamReader) << "an unshown reader is not recorded";
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"done:false"});
}

// Priority decides (ties keep the list's order); a message whose rules forbid it now is no
// candidate; the server's limits are asked only when the chosen one has them.
TEST_F(InAppMessageShowTest, AnEventShowsTheBestCandidate) {
    auto subscribed = [](int priority) { return nlohmann::json{{{"id", 1}, {"name", "purchase"}, {"priority", priority}}}; };
    struct Case {
        const char* what;
        nlohmann::json messages;
        std::optional<nlohmann::json> limits;
        std::string shown;
    };
    const Case cases[] = {
        {"priority", {showMessageJSON(1, {{"events", subscribed(5)}}), showMessageJSON(2, {{"events", subscribed(9)}})},
         std::nullopt, "2"},
        {"tie", {showMessageJSON(3, {{"events", subscribed(4)}}), showMessageJSON(4, {{"events", subscribed(4)}})},
         std::nullopt, "3"},
        {"window over", {showMessageJSON(5, {{"events", subscribed(9)}, {"display_to", 10}}),
                         showMessageJSON(6, {{"events", subscribed(1)}})},
         std::nullopt, "6"},
        {"limits", {showMessageJSON(7, {{"events", subscribed(9)}, {"has_limit", true}}),
                    showMessageJSON(8, {{"events", subscribed(5)}})},
         nlohmann::json::array({{{"messageId", 7}, {"canOpen", false}, {"expire", 0}},
                                {{"messageId", 8}, {"canOpen", true}, {"expire", 0}}}),
         "8"},
        {"limits only for the chosen", {showMessageJSON(9, {{"events", subscribed(9)}}),
                                        showMessageJSON(10, {{"events", subscribed(5)}, {"has_limit", true}})},
         std::nullopt, "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend().clearRequests();
        if (c.limits) backend().route("GET", "/v2/inappmessaging/message-limit", BackendAnswer::json(*c.limits));
        preloadMessages(c.messages);
        ASSERT_EQ(showEvent("purchase"), true);
        EXPECT_EQ(journal.entries(), (std::vector<std::string>{"willShow", "done:true", "iam:show:" + c.shown}));
        EXPECT_EQ(hits("/v2/inappmessaging/message-limit"), c.limits ? 1u : 0u);
        currentReader()->dismissForAPI({});
        settle();
    }
}

// Not preloaded for the tags: one preload for the call, then the choice; a failed one answers
// with its own text. Tags are a set.
TEST_F(InAppMessageShowTest, AnEventPreloadsItsTagsOnce) {
    backend().route("GET", "/v2/inappmessaging",
                    BackendAnswer::json({{"messages", nlohmann::json::array({showMessageJSON(17)})}}));
    EXPECT_EQ(showEvent("purchase"), true);
    EXPECT_EQ(hits("/v2/inappmessaging"), 1u);
    // The page reports its slide loaded on screen: the show counts.
    auto page = currentReader()->contentView()->webView();
    platform::WebViewDriver::postScriptMessage(*page, "storyRenderReady", nullptr);
    platform::WebViewDriver::postScriptMessage(*page, "storyLoaded", nullptr);
    platform::MainQueue::shared().runUntilIdle();
    currentReader()->dismissForAPI({});
    settle();
    journal.clear();
    // Shown once only (no frequency limit): the next call finds no candidate, without a new preload.
    EXPECT_EQ(run([&](auto done) {
                  Kestrevane::shared().showInAppMessageWith("purchase", false, std::vector<std::string>{"t", "t"}, done);
              }),
              false);
    EXPECT_EQ(hits("/v2/inappmessaging"), 1u);

    IAMManagerTestAccess::reset();
    platform::UserDefaults::standard().removeObject(std::string(LocalDataManager::keyPrefix) + "IAM_user-1");
    backend().clearRoutes();
    backend().route("GET", "/v2/inappmessaging", BackendAnswer::empty(500));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(showEvent("purchase"), false);
    ::testing::internal::GetCapturedStdout();
    auto entries = journal.entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        std::string("event:inAppMessageFailure:") + InAppMessageService::notDownloadedText),
              entries.end());
}

// A message on screen is replaced: dismissed first, then the new one opens.
TEST_F(InAppMessageShowTest, AShowReplacesTheMessageOnScreen) {
    preloadMessages(nlohmann::json::array({showMessageJSON(17), showMessageJSON(18)}));
    ASSERT_EQ(showID("17"), true);
    std::weak_ptr<IAMReader> first = currentReader();
    journal.clear();
    ASSERT_EQ(showID("18"), true);
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"didClose", "iam:close:17", "willShow", "done:true", "iam:show:18"}));
    settle();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(currentReader()->contentView()->currentMessage()->serverID(), "18");
}

// The entry object closes a message still rendering out of sight: its reader, never on
// screen, is cleaned and freed once, the show answers false, and the next show opens. (A
// reader that outlived its clean-up by a step would leave the message service damaged: the
// rounds and the last show make any such damage show.)
TEST_F(InAppMessageShowTest, ClosingAMessageStillRenderingOutOfSightFreesItsReader) {
    preloadMessages(nlohmann::json::array({showMessageJSON(17, {{"frequency_limit", 0}})}));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::optional<bool> answer;
        Kestrevane::shared().showInAppMessageWith("17", false, [&](bool shown) { answer = shown; });
        platform::MainQueue::shared().runUntilIdle();
        std::weak_ptr<IAMReader> weak = currentReader();
        {
            auto reader = weak.lock();
            ASSERT_TRUE(reader && reader->contentView() && reader->contentView()->IAMRenderReady)
                << "the page renders out of sight";
        }
        bool closed = false;
        Kestrevane::shared().closeReader([&] { closed = true; });
        settle();
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer, false);
        EXPECT_FALSE(Kestrevane::shared().iamReader);
        EXPECT_TRUE(weak.expired());
        EXPECT_FALSE(root->presentedViewController());
    }
    journal.clear();
    EXPECT_EQ(showID("17"), true) << "the next show still opens";
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"willShow", "done:true", "iam:show:17"}));
}

// With a message on screen, the host closes the readers and, once the close has begun,
// shows another message: the close takes the old message's reader only, the new one stays
// held while its page renders out of sight and comes on screen, and the show answers once.
TEST_F(InAppMessageShowTest, AShowRightAfterACloseIsAnsweredAndKept) {
    preloadMessages(nlohmann::json::array({showMessageJSON(19), showMessageJSON(20)}));
    ASSERT_EQ(showID("19"), true);
    std::weak_ptr<IAMReader> first = currentReader();
    bool closed = false;
    Kestrevane::shared().closeReader([&] { closed = true; });
    platform::MainQueue::shared().runUntilIdle();  // the close has begun: the old message leaves
    std::vector<bool> answers;
    Kestrevane::shared().showInAppMessageWith("20", false, [&](bool shown) { answers.push_back(shown); });
    settle();  // the old message is gone before the new page has rendered
    EXPECT_TRUE(closed);
    EXPECT_TRUE(first.expired());
    ASSERT_TRUE(currentReader()) << "the new message's reader is still held";
    for (int i = 0; i < 20 && answers.empty(); ++i) {
        renderPendingPage();
        platform::MainQueue::shared().advance(0.1);
    }
    settle();
    EXPECT_EQ(answers, std::vector<bool>{true});
    ASSERT_TRUE(currentReader());
    EXPECT_EQ(currentReader()->contentView()->currentMessage()->serverID(), "20");
    EXPECT_EQ(root->presentedViewController(), currentReader());
}

// A reader let go of while its page still renders out of sight takes no answer with it: the
// show answers false, once.
TEST_F(InAppMessageShowTest, AShowWhoseReaderIsDroppedBeforeItRendersAnswersFalse) {
    preloadMessages(nlohmann::json::array({showMessageJSON(21)}));
    std::vector<bool> answers;
    Kestrevane::shared().showInAppMessageWith("21", false, [&](bool shown) { answers.push_back(shown); });
    platform::MainQueue::shared().runUntilIdle();
    std::weak_ptr<IAMReader> weak = currentReader();
    {
        auto reader = weak.lock();
        ASSERT_TRUE(reader && reader->contentView() && reader->contentView()->IAMRenderReady)
            << "the page renders out of sight";
    }
    Kestrevane::shared().iamReader = nullptr;
    settle();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(root->presentedViewController());
}

// A show for an event chooses from the list of its own tags: a preload of other tags that
// answered it first leaves a list that is not for them, and the show asks for its own.
TEST_F(InAppMessageShowTest, AnEventIsAnsweredFromTheListOfItsOwnTags) {
    backend().route("GET", "/v2/inappmessaging", [](const RecordedRequest& request) {
        const int id = request.queryValue("tags") == "a" ? 1 : 2;
        return BackendAnswer::json({{"messages", nlohmann::json::array({showMessageJSON(id)})}});
    });
    std::optional<Result<bool, KSVError>> preloaded;
    EXPECT_EQ(run([&](auto done) {
                  Kestrevane::shared().showInAppMessageWith("purchase", false, std::vector<std::string>{"a"}, done);
                  // Before the list for "a" is asked for, the host preloads "b".
                  Kestrevane::shared().preloadInAppMessages(std::nullopt, std::vector<std::string>{"b"},
                                                            [&](Result<bool, KSVError> result) { preloaded = result; });
              }),
              true);
    ASSERT_TRUE(preloaded && preloaded->isSuccess());
    EXPECT_EQ(currentReader()->contentView()->currentMessage()->serverID(), "1");
    std::vector<std::string> asked;
    for (const auto& request : backend().requests("GET", "/v2/inappmessaging")) asked.push_back(*request.queryValue("tags"));
    EXPECT_EQ(asked, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(IAMManager::shared().lastTags(), std::vector<std::string>{"a"});
}

// After its preload a show for an event runs every check again: what changed meanwhile
// decides, as for a fresh call.
TEST_F(InAppMessageShowTest, AnEventChecksAgainAfterItsPreload) {
    const std::string anonymous =
        "The anonymous parameter is enabled. With these settings, it is not possible to display InAppMessages.";
    struct Case {
        const char* what;
        std::function<void()> meanwhile;  // runs on the backend's thread as the list is asked for
        std::string heard;
    };
    const Case cases[] = {
        {"the host turned anonymous", [] { Kestrevane::shared().isAnonymous = true; }, "event:networkFailure:" + anonymous},
        {"a game opened", [] { Kestrevane::shared().gameReader = std::make_shared<OpenGameStandIn>(); },
         std::string("event:inAppMessageFailure:") + InAppMessageService::readerOpenText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IAMManagerTestAccess::reset();
        backend().route("GET", "/v2/inappmessaging", [&](const RecordedRequest&) {
            // Main-queue state: changed there, before the answer can arrive.
            platform::MainQueue::shared().sync(c.meanwhile);
            return BackendAnswer::json({{"messages", nlohmann::json::array({showMessageJSON(17)})}});
        });
        journal.clear();
        EXPECT_EQ(showEvent("purchase"), false);
        const auto entries = journal.entries();
        EXPECT_NE(std::find(entries.begin(), entries.end(), c.heard), entries.end());
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [](const std::string& e) { return e.rfind("iam:show", 0) == 0; }),
                  0);
        EXPECT_FALSE(Kestrevane::shared().iamReader);
        Kestrevane::shared().isAnonymous = false;
        Kestrevane::shared().gameReader = nullptr;
    }
}

// With onlyPreloaded the message that would be shown must be ready, also when the server's
// limits pass over the first candidate.
TEST_F(InAppMessageShowTest, OnlyPreloadedShowsOnlyAReadyMessage) {
    auto subscribed = [](int priority) { return nlohmann::json{{{"id", 1}, {"name", "purchase"}, {"priority", priority}}}; };
    const auto limits = [](bool sevenOpens) {
        return nlohmann::json::array({{{"messageId", 7}, {"canOpen", sevenOpens}, {"expire", 0}},
                                      {{"messageId", 8}, {"canOpen", true}, {"expire", 0}}});
    };
    // 7 is ready; 8, without slides, never is.
    const nlohmann::json messages = {
        showMessageJSON(7, {{"events", subscribed(9)}, {"has_limit", true}, {"frequency_limit", 0}}),
        showMessageJSON(8, {{"events", subscribed(5)}, {"slides", nlohmann::json::array()}, {"frequency_limit", 0}})};
    struct Case {
        const char* what;
        std::optional<nlohmann::json> limits;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"the server opens the ready one", limits(true), {"willShow", "done:true", "iam:show:7"}},
        {"the server opens only one not ready", limits(false),
         {"done:false", std::string("event:inAppMessageFailure:") + InAppMessageService::onlyPreloadedByEventText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend().route("GET", "/v2/inappmessaging/message-limit", BackendAnswer::json(*c.limits));
        preloadMessages(messages);
        showEvent("purchase", true);
        EXPECT_EQ(journal.entries(), c.heard);
        if (auto reader = currentReader()) reader->dismissForAPI({});
        settle();
        EXPECT_FALSE(Kestrevane::shared().iamReader);
    }
    // Without limits, the ready first candidate shows at once.
    preloadMessages(nlohmann::json::array({showMessageJSON(9, {{"events", subscribed(9)}})}));
    EXPECT_EQ(showEvent("purchase", true), true);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"willShow", "done:true", "iam:show:9"}));
}

// A message that was not preloaded is asked for by id and shown; when it cannot be had, the
// show answers false and leaves no reader behind.
TEST_F(InAppMessageShowTest, AMessageNotPreloadedIsLoadedByID) {
    preloadMessages(nlohmann::json::array({showMessageJSON(17)}));
    backend().route("GET", "/v2/inappmessaging/message/99", BackendAnswer::json(showMessageJSON(99)));
    backend().route("GET", "/v2/inappmessaging/message/98", BackendAnswer::empty(500));
    EXPECT_EQ(showID("99"), true);
    EXPECT_EQ(hits("/v2/inappmessaging/message/99"), 1u);
    EXPECT_EQ(currentReader()->contentView()->currentMessage()->serverID(), "99");
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"willShow", "done:true", "iam:show:99"}));
    currentReader()->dismissForAPI({});
    settle();

    journal.clear();
    std::weak_ptr<IAMReader> failed;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run([&](auto done) {
                  Kestrevane::shared().showInAppMessageWith("98", false, done);
                  failed = currentReader();
              }),
              false);
    ::testing::internal::GetCapturedStdout();
    settle();
    const auto entries = journal.entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "event:inAppMessageFailure:Failed to get the content of the InAppMessage"),
              entries.end());
    EXPECT_FALSE(Kestrevane::shared().iamReader);
    EXPECT_TRUE(failed.expired()) << "the reader made for it is freed";
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(showID("17"), true) << "the next show opens";
}

} // namespace
} // namespace kestrevane::testing
