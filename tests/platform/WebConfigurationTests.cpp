/*
 * Exercises the script-message controller and the web view configuration as plain objects, without
 * creating a view. Registrations that break a rule return false and leave an entry in a list, and
 * undeliverable messages are kept in a list of their own, so the tests read outcomes back instead
 * of catching exceptions. Ownership differs between the two registries: the controller does not
 * keep script handlers alive, so a test must hold its own shared_ptr, while the configuration does
 * own its scheme handlers. A copied configuration shares both its scheme handlers and its
 * controller with the source.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"

using namespace kestrevane::platform;

namespace {

// Copies each message it receives, so body and frame can be checked after delivery. In these tests
// deliver calls it before returning, so received can be read straight away.
class CollectingHandler : public ScriptMessageHandler {
public:
    void userContentController(UserContentController&, const ScriptMessage& message) override {
        received.push_back(message);
    }
    std::vector<ScriptMessage> received;
};

// The configuration tests compare handlers by pointer and start no task, so empty callbacks are
// enough.
class NullSchemeHandler : public URLSchemeHandler {
public:
    void webViewStart(WebView&, const std::shared_ptr<URLSchemeTask>&) override {}
    void webViewStop(WebView&, const std::shared_ptr<URLSchemeTask>&) override {}
};

TEST(WebUserContentController, KeepsHandlersInOrderAndRefusesATakenName) {
    UserContentController controller;
    auto first = std::make_shared<CollectingHandler>();
    auto second = std::make_shared<CollectingHandler>();
    EXPECT_TRUE(controller.add(first, "storyLoaded"));
    EXPECT_TRUE(controller.add(second, "storyClick"));
    // The same handler may stand under several names; uniqueness is a matter of the name, not of
    // the handler.
    EXPECT_TRUE(controller.add(first, "closeStory"));
    // A taken name and a null handler are both refused. Each refusal adds one entry, which gives
    // the count of 2 checked below.
    EXPECT_FALSE(controller.add(second, "storyLoaded"));
    EXPECT_FALSE(controller.add(nullptr, "other"));
    EXPECT_EQ(controller.handlerNames(), (std::vector<std::string>{"storyLoaded", "storyClick", "closeStory"}));
    // The refused add must not have replaced the handler that already held the name.
    EXPECT_EQ(controller.handler("storyLoaded"), first);
    ASSERT_EQ(controller.refusedRegistrations().size(), 2u);
    EXPECT_NE(controller.refusedRegistrations()[0].find("'storyLoaded'"), std::string::npos);

    controller.removeScriptMessageHandler("storyClick");
    // Removing an unknown name has no effect, and the remaining names keep their relative order.
    controller.removeScriptMessageHandler("neverAdded");
    EXPECT_EQ(controller.handlerNames(), (std::vector<std::string>{"storyLoaded", "closeStory"}));
    // Removal frees the name, so a new registration under it is accepted.
    EXPECT_TRUE(controller.add(second, "storyClick"));
    controller.removeAllScriptMessageHandlers();
    EXPECT_TRUE(controller.handlerNames().empty());
}

TEST(WebUserContentController, DeliversToTheHandlerOfTheNameAndDropsTheRest) {
    UserContentController controller;
    auto slide = std::make_shared<CollectingHandler>();
    auto other = std::make_shared<CollectingHandler>();
    controller.add(slide, "storyLoaded");
    controller.add(other, "storyClick");

    EXPECT_TRUE(controller.deliver({"storyLoaded", nullptr, {}}));
    // The body is a string that happens to hold JSON text. It is passed on unparsed, which is why
    // the check further down compares it with the raw text.
    EXPECT_TRUE(controller.deliver({"storyClick", R"({"canClickNext":true,"xPercent":0.8})", {}}));
    // The third member describes the posting frame: here a sub-frame with neither URL nor origin.
    EXPECT_TRUE(controller.deliver({"storyLoaded", 3, {false, std::nullopt, std::nullopt}}));
    // Names are compared exactly, so "storyloaded" finds no handler: deliver returns false and the
    // message goes to droppedMessages.
    EXPECT_FALSE(controller.deliver({"storyloaded", "case matters", {}}));

    ASSERT_EQ(slide->received.size(), 2u);
    EXPECT_TRUE(slide->received[0].body.is_null());
    EXPECT_EQ(slide->received[1].body, 3);
    EXPECT_FALSE(slide->received[1].frameInfo.isMainFrame);
    ASSERT_EQ(other->received.size(), 1u);
    EXPECT_EQ(other->received[0].body, R"({"canClickNext":true,"xPercent":0.8})");
    ASSERT_EQ(controller.droppedMessages().size(), 1u);
    EXPECT_EQ(controller.droppedMessages()[0].name, "storyloaded");
}

TEST(WebUserContentController, DoesNotKeepAHandlerAlive) {
    UserContentController controller;
    auto handler = std::make_shared<CollectingHandler>();
    std::weak_ptr<CollectingHandler> watch = handler;
    controller.add(handler, "storyLoaded");
    // This was the last strong reference held by the test, so the weak pointer expires only if the
    // controller took none of its own.
    handler.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(controller.handler("storyLoaded"), nullptr);
    // A name whose handler has died is treated like an unknown one: false is returned and the
    // message is kept as dropped.
    EXPECT_FALSE(controller.deliver({"storyLoaded", "late", {}}));
    EXPECT_EQ(controller.droppedMessages().size(), 1u);
    // The name stays registered until it is removed.
    EXPECT_FALSE(controller.add(std::make_shared<CollectingHandler>(), "storyLoaded"));
}

TEST(WebUserContentController, RecordsUserScriptsInOrder) {
    UserContentController controller;
    controller.addUserScript({"window.a = 1;", UserScript::InjectionTime::atDocumentStart, false});
    // Giving the source alone relies on the defaults checked below: injection at document end,
    // main frame only.
    controller.addUserScript({"window.b = 2;"});
    ASSERT_EQ(controller.userScripts().size(), 2u);
    EXPECT_EQ(controller.userScripts()[0], (UserScript{"window.a = 1;", UserScript::InjectionTime::atDocumentStart, false}));
    EXPECT_EQ(controller.userScripts()[1].injectionTime, UserScript::InjectionTime::atDocumentEnd);
    EXPECT_TRUE(controller.userScripts()[1].forMainFrameOnly);
    controller.removeAllUserScripts();
    EXPECT_TRUE(controller.userScripts().empty());
}

TEST(WebViewConfiguration, RefusesBuiltInInvalidAndTakenSchemes) {
    WebViewConfiguration configuration;
    auto handler = std::make_shared<NullSchemeHandler>();
    EXPECT_TRUE(configuration.setURLSchemeHandler(handler, "story-asset"));
    EXPECT_TRUE(configuration.setURLSchemeHandler(std::make_shared<NullSchemeHandler>(), "vod-asset"));

    // The list mixes three kinds of refusal: built-in schemes in either case, "Story-Asset", which
    // differs from a registered scheme by case alone, and malformed names. A URL scheme must begin
    // with a letter and may go on with letters, digits, plus, minus or dot, which rules out the
    // empty name, the leading digit, the space and the underscore.
    const char* refused[] = {"http", "HTTPS", "file", "about", "data", "blob", "Story-Asset", "", "1abc",
                             "story asset", "assets_image"};
    for (const char* scheme : refused) {
        SCOPED_TRACE(scheme);
        EXPECT_FALSE(configuration.setURLSchemeHandler(std::make_shared<NullSchemeHandler>(), scheme));
    }
    EXPECT_FALSE(configuration.setURLSchemeHandler(nullptr, "assets-image"));
    // One entry for each of the 11 refused names plus one for the null handler, so 12.
    EXPECT_EQ(configuration.refusedSchemeRegistrations().size(), std::size(refused) + 1);
    EXPECT_EQ(configuration.registeredURLSchemes(), (std::vector<std::string>{"story-asset", "vod-asset"}));
    // Lookup ignores case, in line with the refusal of "Story-Asset" above.
    EXPECT_EQ(configuration.urlSchemeHandler("STORY-ASSET"), handler);
    EXPECT_EQ(configuration.urlSchemeHandler("assets-video"), nullptr);
}

TEST(WebViewConfiguration, KeepsSchemeHandlersAliveAndSharesThemWithCopies) {
    std::weak_ptr<NullSchemeHandler> watch;
    // Declared outside the block so that it outlives both the original configuration and the local
    // handler pointer. After the block, the copy is what keeps the handler alive.
    WebViewConfiguration copy;
    {
        WebViewConfiguration configuration;
        auto handler = std::make_shared<NullSchemeHandler>();
        watch = handler;
        configuration.setURLSchemeHandler(handler, "story-asset");
        copy = configuration;
        EXPECT_EQ(copy.userContentController(), configuration.userContentController());
    }
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(copy.urlSchemeHandler("story-asset"), watch.lock());
}

TEST(WebViewConfiguration, DefaultsAndSettings) {
    WebViewConfiguration configuration;
    EXPECT_FALSE(configuration.allowsInlineMediaPlayback());
    EXPECT_EQ(configuration.mediaTypesRequiringUserActionForPlayback(), AudiovisualMediaTypes::all);
    EXPECT_TRUE(configuration.websiteDataStore().isPersistent);
    EXPECT_TRUE(configuration.preferences().javaScriptEnabled());
    EXPECT_FALSE(configuration.preferences().javaScriptCanOpenWindowsAutomatically());
    EXPECT_FALSE(configuration.preferences().value("allowFileAccessFromFileURLs"));

    configuration.setAllowsInlineMediaPlayback(true);
    configuration.setMediaTypesRequiringUserActionForPlayback(AudiovisualMediaTypes::none);
    configuration.setWebsiteDataStore(WebsiteDataStore::nonPersistent());
    // preferences() gives access to the configuration's own object, so a value set through it is
    // seen by the later reads.
    configuration.preferences().setValue(true, "allowFileAccessFromFileURLs");
    configuration.preferences().setJavaScriptCanOpenWindowsAutomatically(true);
    EXPECT_TRUE(configuration.allowsInlineMediaPlayback());
    EXPECT_EQ(configuration.mediaTypesRequiringUserActionForPlayback(), AudiovisualMediaTypes::none);
    EXPECT_FALSE(configuration.websiteDataStore().isPersistent);
    EXPECT_EQ(configuration.preferences().value("allowFileAccessFromFileURLs"), true);
    EXPECT_TRUE(configuration.preferences().javaScriptCanOpenWindowsAutomatically());

    auto controller = UserContentController::create();
    configuration.setUserContentController(controller);
    EXPECT_EQ(configuration.userContentController(), controller);
    // Null does not leave the configuration without a controller: it gets one that differs from
    // the controller just replaced.
    configuration.setUserContentController(nullptr);
    ASSERT_TRUE(configuration.userContentController());
    EXPECT_NE(configuration.userContentController(), controller);
}

} // namespace
