// Tag operations, widget stories and the operations that check the configuration before
// handing over to the services above the core.
#include "KestrevaneSDK/core/Kestrevane.h"

#include <set>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/CoreHooks.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane {

namespace {

std::shared_ptr<NetworkClient> networkClient() { return CoreHooks::shared().networkClient; }

/// Runs `work` on the main thread: at once there, else synchronously on the main queue.
void onMain(const std::function<void()>& work) {
    auto& main = platform::MainQueue::shared();
    if (platform::MainQueue::isMainThread()) {
        work();
    } else {
        main.sync(work);
    }
}

/// Settings present, or the "Need set settings ..." failure reported; nothing otherwise.
std::optional<Settings> settingsOrReport(const std::string& phrase) {
    auto client = networkClient();
    auto settings = client ? client->settings() : std::nullopt;
    if (!settings) {
        reportFailure(ConfigurationMessages::settingsPrefix + phrase, FailureKind::networkFailure,
                      NotificationNames::NetworkFailure);
    }
    return settings;
}

Kestrevane::Tags settingsTags() {
    auto client = networkClient();
    auto settings = client ? client->settings() : std::nullopt;
    return settings ? settings->tags() : Kestrevane::Tags{};
}

} // namespace

// ---- tags -----------------------------------------------------------------------------------

void Kestrevane::setTags(const Tags& tags) {
    auto settings = settingsOrReport("adding tags");
    if (!settings) return;
    Tags filtered = filterTags(tags);
    onMain([&] {
        auto client = networkClient();
        auto current = client ? client->settings() : std::nullopt;
        if (!current) return;
        current->tagHolder()->setWrappedValue(std::make_shared<Settings::TagArray>(filtered));
        client->setSettings(current);
    });
}

void Kestrevane::addTags(const Tags& tags) {
    auto settings = settingsOrReport("adding tags");
    if (!settings) return;
    Tags filtered = filterTags(tags);
    onMain([&] {
        auto client = networkClient();
        auto current = client ? client->settings() : std::nullopt;
        if (!current) return;
        Tags all = current->tags();
        all.insert(all.end(), filtered.begin(), filtered.end());
        std::set<std::string> unique(all.begin(), all.end());
        current->tagHolder()->setWrappedValue(
            std::make_shared<Settings::TagArray>(Tags(unique.begin(), unique.end())));
        client->setSettings(current);
    });
}

void Kestrevane::removeTags(const Tags& tags) {
    auto settings = settingsOrReport("remove tags");
    if (!settings) return;
    onMain([&] {
        auto client = networkClient();
        auto current = client ? client->settings() : std::nullopt;
        if (!current) return;
        auto array = current->tagHolder()->wrappedValue();
        if (!array) return;
        std::set<std::string> removed(tags.begin(), tags.end());
        array->removeAll([&](const std::string& tag) { return removed.count(tag) > 0; });
    });
}

// ---- widget stories -------------------------------------------------------------------------

void Kestrevane::getWidgetStories(std::function<void(std::optional<std::vector<WidgetStory>>)> complete) {
    auto finish = [complete = std::move(complete)](std::optional<std::vector<WidgetStory>> stories) {
        if (complete) complete(std::move(stories));
    };
    auto settings = this->settings();
    auto& load = CoreHooks::shared().loadWidgetStories;
    if (!settings || !load) {
        finish(std::nullopt);
        return;
    }
    std::weak_ptr<Kestrevane> weak = weak_from_this();
    load(settings->tags(), [weak, finish](std::optional<std::vector<WidgetStory>> stories) {
        if (stories) {
            if (auto self = weak.lock()) self->widgetStories = *stories;
        }
        finish(std::move(stories));
    });
}

// ---- preloads -------------------------------------------------------------------------------

void Kestrevane::preloadInAppMessages(std::optional<Tags> ids, std::optional<Tags> tags,
                                      std::function<void(Result<bool, KSVError>)> complete) {
    const std::string description = "Failed to preload in app messages data";
    auto fail = [&](const std::string& reason) {
        if (complete) complete(Result<bool, KSVError>::failure(KSVError::make(description, reason)));
    };
    auto client = networkClient();
    if (!(client && client->serviceKey())) return fail(ConfigurationMessages::serviceKey);
    auto settings = client->settings();
    if (!settings) return fail(std::string(ConfigurationMessages::settingsPrefix) + "preload InAppMessages");
    ConfigurationCheck check;
    check.serviceKey = false;
    check.anonymousPhrase = "preload InAppMessages.";
    if (auto message = check.run()) return fail(*message);
    Tags toSend = tags ? *tags : settings->tags();
    ConfigurationCheck tagCheck;
    tagCheck.serviceKey = false;
    tagCheck.tagsToSend = toSend;
    if (auto message = tagCheck.run()) return fail(*message);
    auto& preload = CoreHooks::shared().preloadInAppMessages;
    if (!preload) return fail("In-app messages are not available");
    preload(std::move(ids), std::move(toSend), std::move(complete));
}

void Kestrevane::preloadGames() {
    ConfigurationCheck check;
    check.settingsPhrase = "preload games";
    check.anonymousPhrase = "preload games.";
    if (check.run()) return;
    platform::MainQueue::shared().asyncAfter(0.5, [] {
        auto& preload = CoreHooks::shared().preloadGames;
        if (preload) preload();
    });
}

void Kestrevane::preloadBanners(const std::string& placeID,
                                std::function<void(Result<bool, KSVError>)> complete) {
    auto fail = [&](const std::string& description, const std::string& reason) {
        if (complete) complete(Result<bool, KSVError>::failure(KSVError::make(description, reason)));
    };
    auto client = networkClient();
    if (!(client && client->serviceKey())) {
        return fail("Failed to preload banners data", ConfigurationMessages::serviceKey);
    }
    auto settings = client->settings();
    if (!settings) {
        return fail("Failed to preload banners data",
                    std::string(ConfigurationMessages::settingsPrefix) + "preload KSVBanners");
    }
    ConfigurationCheck check;
    check.serviceKey = false;
    check.anonymousPhrase = "preload KSVBanners.";
    if (auto message = check.run()) return fail("Failed to preload banners data", *message);
    Tags tags = settings->tags();
    ConfigurationCheck tagCheck;
    tagCheck.serviceKey = false;
    tagCheck.tagsToSend = tags;
    if (auto message = tagCheck.run()) return fail("Failed to preload in banners data", *message);
    auto& preload = CoreHooks::shared().preloadBanners;
    if (!preload) return fail("Failed to preload banners data", "Banners are not available");
    preload(placeID, std::move(tags), std::move(complete));
}

// ---- in-app messages ------------------------------------------------------------------------

void Kestrevane::showInAppMessageWith(const std::string& id, bool onlyPreloaded, BoolCompletion completion) {
    auto finish = [&](bool shown) {
        if (completion) completion(shown);
    };
    ConfigurationCheck check;
    check.settingsPhrase = "show the InAppMessage";
    check.anonymousPhrase = "display InAppMessages.";
    check.deviceID = true;
    check.userIDSize = true;
    check.kind = FailureKind::inAppMessageFailure;
    check.notification = nullptr;
    if (check.run()) return finish(false);
    auto& show = CoreHooks::shared().showInAppMessageByID;
    if (!show) return finish(false);
    show(id, onlyPreloaded, std::move(completion));
}

void Kestrevane::showInAppMessageWith(const std::string& event, bool onlyPreloaded,
                                           std::optional<Tags> tags, BoolCompletion completion) {
    auto finish = [&](bool shown) {
        if (completion) completion(shown);
    };
    Tags toSend = tags ? *tags : settingsTags();
    ConfigurationCheck check;
    check.settingsPhrase = "show the InAppMessage";
    check.anonymousPhrase = "display InAppMessages.";
    check.deviceID = true;
    check.userIDSize = true;
    check.tagsToSend = toSend;
    check.kind = FailureKind::inAppMessageFailure;
    check.notification = nullptr;
    if (check.run()) return finish(false);
    auto& show = CoreHooks::shared().showInAppMessageByEvent;
    if (!show) return finish(false);
    show(event, onlyPreloaded, std::move(toSend), std::move(completion));
}

// ---- single stories and onboardings ---------------------------------------------------------

namespace {

void showSingleChecked(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                       bool once, std::optional<PanelSettings> panelSettings,
                       Kestrevane::BoolCompletion complete) {
    auto finish = [&](bool shown) {
        if (complete) complete(shown);
    };
    ConfigurationCheck check;
    check.settingsPhrase = "show the story";
    check.deviceID = true;
    check.userIDSize = true;
    if (check.run()) return finish(false);
    auto& show = CoreHooks::shared().showSingleStory;
    if (!show) return finish(false);
    show(storyID, std::move(from), once, std::move(panelSettings), std::move(complete));
}

} // namespace

void Kestrevane::showStory(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                           std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    showAction = ShowStoryAction::open;
    showSingleChecked(storyID, std::move(from), false, std::move(panelSettings), std::move(complete));
}

void Kestrevane::showStoryOnce(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                               std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    showAction = ShowStoryAction::open;
    showSingleChecked(storyID, std::move(from), true, std::move(panelSettings), std::move(complete));
}

void Kestrevane::showSingle(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                            std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    showStory(storyID, std::move(from), std::move(panelSettings), std::move(complete));
}

void Kestrevane::showSingle(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                            const std::shared_ptr<KestrevaneDelegate>&,
                            std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    showStory(storyID, std::move(from), std::move(panelSettings), std::move(complete));
}

void Kestrevane::showOnboardings(const std::string& feed, int limit,
                                 std::shared_ptr<platform::ViewController> from, std::optional<Tags> tags,
                                 std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    showAction = ShowStoryAction::open;
    showOnboardingsImplementation(feed, limit, std::move(from), std::move(tags), std::move(panelSettings),
                                  std::move(complete));
}

void Kestrevane::showOnboardings(const std::string& feed, int limit,
                                 std::shared_ptr<platform::ViewController> from, std::optional<Tags> tags,
                                 const std::shared_ptr<KestrevaneDelegate>&,
                                 std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    showOnboardings(feed, limit, std::move(from), std::move(tags), std::move(panelSettings),
                    std::move(complete));
}

void Kestrevane::showOnboardingsImplementation(const std::string& feed, int limit,
                                               std::shared_ptr<platform::ViewController> from,
                                               std::optional<Tags> tags,
                                               std::optional<PanelSettings> panelSettings,
                                               BoolCompletion complete) {
    auto finish = [&](bool shown) {
        if (complete) complete(shown);
    };
    ConfigurationCheck check;
    check.settingsPhrase = "show onboarding";
    check.anonymousPhrase = "display onboarding.";
    check.deviceID = true;
    check.userIDSize = true;
    check.tagsToSend = tags ? *tags : settingsTags();
    if (check.run()) return finish(false);
    onboardingFeed = feed;
    auto& show = CoreHooks::shared().showOnboardings;
    if (!show) return finish(false);
    show(feed, limit, std::move(from), std::move(tags), std::move(panelSettings), std::move(complete));
}

// ---- stack feeds ----------------------------------------------------------------------------

void Kestrevane::getStackFeed(std::optional<std::string> feed,
                              std::function<void(Result<std::optional<StackFeedObject>, KSVError>)> complete) {
    auto fail = [&](const std::string& reason) {
        if (complete) {
            complete(Result<std::optional<StackFeedObject>, KSVError>::failure(
                KSVError::make("Failed to load the stack feed", reason)));
        }
    };
    ConfigurationCheck check;
    check.settingsPhrase = "create StoryView";
    check.deviceID = true;
    check.userIDSize = true;
    check.tagsToSend = settingsTags();
    if (auto message = check.run()) return fail(*message);
    auto& load = CoreHooks::shared().loadStackFeed;
    if (!load) return fail("Stack feeds are not available");
    load(std::move(feed), std::move(complete));
}

void Kestrevane::showStackReader(const StackFeedObject& object, std::optional<PanelSettings> panelSettings,
                                 BoolCompletion showing) {
    auto finish = [&](bool shown) {
        if (showing) showing(shown);
    };
    auto client = networkClient();
    ConfigurationCheck keyCheck;
    if (keyCheck.run()) return finish(false);
    if (!client->settings()) return finish(false);
    ConfigurationCheck check;
    check.serviceKey = false;
    check.deviceID = true;
    check.userIDSize = true;
    if (check.run()) return finish(false);
    auto& show = CoreHooks::shared().showStackReader;
    if (!show) return finish(false);
    show(object, std::move(panelSettings), std::move(showing));
}

} // namespace kestrevane
