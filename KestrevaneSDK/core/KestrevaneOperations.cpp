// Tag operations, widget stories and the operations that check the configuration before
// handing over to the services above the core.
#include "KestrevaneSDK/core/Kestrevane.h"

#include <set>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/Banners.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/InAppMessages.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/ReaderPresenter.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/core/StackFeeds.h"
#include "KestrevaneSDK/core/StoryRequests.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/AtomicArray.h"

namespace kestrevane {

namespace {

// Guards the entry object's operations and passes the accepted ones to services looked up through
// AreaService. Checked operations fill in a ConfigurationCheck, treat a message from run() as a
// refusal and answer the completion with a failure; past the checks the completion is moved to the
// service, which then owes the answer. Tag edits take another path: they read the settings held by
// the NetworkClient and change them on the main thread. Story and onboarding shows also share
// showAction, which showStory, showStoryOnce and showOnboardings set before the checks run.
std::shared_ptr<NetworkClient> operationsNetworkClient() { return AreaService<NetworkClient>::get(); }

/// Runs `work` on the main thread: at once there, else synchronously on the main queue.
void onMain(const std::function<void()>& work) {
    // A sync onto the main queue from the main thread would wait on itself for ever, hence the
    // thread test. Both branches return only after the work has run, so callers can capture their
    // locals by reference.
    auto& main = platform::MainQueue::shared();
    if (platform::MainQueue::isMainThread()) {
        work();
    } else {
        main.sync(work);
    }
}

/// Settings present, or the "Need set settings ..." failure reported; nothing otherwise.
std::optional<Settings> settingsOrReport(const std::string& phrase) {
    // A null client counts as missing settings, so both cases give the same report. The phrase
    // ends the message, as in "adding tags" or "remove tags".
    auto client = operationsNetworkClient();
    auto settings = client ? client->settings() : std::nullopt;
    if (!settings) {
        reportFailure(ConfigurationMessages::settingsPrefix + phrase, FailureKind::networkFailure,
                      NotificationNames::NetworkFailure);
    }
    return settings;
}

// Unlike settingsOrReport this stays silent and falls back to an empty list, so callers can
// collect tags before their ConfigurationCheck runs and leave missing settings to that check.
Kestrevane::Tags settingsTags() {
    auto client = operationsNetworkClient();
    auto settings = client ? client->settings() : std::nullopt;
    return settings ? settings->tags() : Kestrevane::Tags{};
}

} // namespace

// ---- tags -----------------------------------------------------------------------------------

void Kestrevane::setTags(const Tags& tags) {
    // This first read serves to report missing settings; its value isn't used for the change
    // itself.
    auto settings = settingsOrReport("adding tags");
    if (!settings) return;
    Tags filtered = filterTags(tags);
    onMain([&] {
        // The settings are read again because they may have been replaced while the work waited
        // for the main thread; writing back the earlier copy would undo that change. If they have
        // gone by now, the call ends without a report.
        auto client = operationsNetworkClient();
        auto current = client ? client->settings() : std::nullopt;
        if (!current) return;
        // Replaces the whole list, in the order filterTags returned it and with any repeats it let
        // through. The change is made on a local value, so setSettings has to hand it back to the
        // client.
        current->setTags(filtered);
        client->setSettings(current);
    });
}

// Merges the filtered tags into the stored ones. Missing settings are reported with the same
// "adding tags" phrase that setTags uses.
void Kestrevane::addTags(const Tags& tags) {
    auto settings = settingsOrReport("adding tags");
    if (!settings) return;
    Tags filtered = filterTags(tags);
    onMain([&] {
        auto client = operationsNetworkClient();
        auto current = client ? client->settings() : std::nullopt;
        if (!current) return;
        Tags all = current->tags();
        all.insert(all.end(), filtered.begin(), filtered.end());
        // The set drops repeats and sorts, so the order in which tags were added is lost: stored
        // b, a plus filtered a, c makes the list b, a, a, c, which is saved as a, b, c.
        std::set<std::string> unique(all.begin(), all.end());
        current->setTags(Tags(unique.begin(), unique.end()));
        client->setSettings(current);
    });
}

// Takes tags out by exact, case-sensitive match. The argument doesn't pass through filterTags, so
// each tag is compared just as the caller wrote it.
void Kestrevane::removeTags(const Tags& tags) {
    auto settings = settingsOrReport("remove tags");
    if (!settings) return;
    onMain([&] {
        auto client = operationsNetworkClient();
        auto current = client ? client->settings() : std::nullopt;
        if (!current) return;
        // Works on the tag array itself instead of a new list, and no setSettings call follows.
        // Without an array there is nothing to remove.
        auto array = current->tagArray();
        if (!array) return;
        // Every occurrence of a listed tag matches, and an empty argument matches none: with a, b,
        // a stored and a as the argument, b is left.
        std::set<std::string> removed(tags.begin(), tags.end());
        array->removeAll([&](const std::string& tag) { return removed.count(tag) > 0; });
    });
}

// ---- widget stories -------------------------------------------------------------------------

void Kestrevane::getWidgetStories(std::function<void(std::optional<std::vector<WidgetStory>>)> complete) {
    // The wrapper lets later code answer without testing for an empty callback. It owns the
    // callback and is copied into the request's closure, because the answer may come after this
    // method has returned.
    auto finish = [complete = std::move(complete)](std::optional<std::vector<WidgetStory>> stories) {
        if (complete) complete(std::move(stories));
    };
    auto settings = this->settings();
    // Missing settings give nullopt at once; this method reports no failure for them.
    if (!settings) {
        finish(std::nullopt);
        return;
    }
    // The request holds the entry object weakly, so a pending load doesn't keep it alive. The
    // caller is answered even if the object has gone by then.
    std::weak_ptr<Kestrevane> weak = weak_from_this();
    AreaService<StoryRequests>::get()->loadWidgetStories(settings->tags(), [weak, finish](std::optional<std::vector<WidgetStory>> stories) {
        if (stories) {
            // Stored before the callback runs, so a callback that reads widgetStories finds the
            // new list. A nullopt result leaves the previous stories in place.
            if (auto self = weak.lock()) self->widgetStories = *stories;
        }
        finish(std::move(stories));
    });
}

// ---- preloads -------------------------------------------------------------------------------

namespace {

/// Why a preload was refused: the reason of the failing check, and whether that was the
/// service key check.
struct PreloadRefusal {
    std::string reason;
    bool noServiceKey;
};

/// The checks both preloads run, in order: a service key and settings (not reported; only
/// the caller's completion hears of them), then anonymous use ("<what>.") and the size of the
/// tags to send (reported). `toSend` receives `tags`, else the settings' tags, once the
/// settings are known.
std::optional<PreloadRefusal> preloadRefusal(const std::string& what, std::optional<Kestrevane::Tags> tags,
                                             Kestrevane::Tags& toSend) {
    // Callers must stop at a refusal and ignore toSend: it is untouched when the service key,
    // settings or anonymous check refuses, but already filled when the tag check does.
    auto client = operationsNetworkClient();
    if (!(client && client->serviceKey())) return PreloadRefusal{ConfigurationMessages::serviceKey, true};
    auto settings = client->settings();
    if (!settings) return PreloadRefusal{ConfigurationMessages::settingsPrefix + what, false};
    ConfigurationCheck check;
    // The service key was tested above, so it is switched off here and in the tag check below.
    check.serviceKey = false;
    check.anonymousPhrase = what + ".";
    if (auto message = check.run()) return PreloadRefusal{*message, false};
    // A list that is given but empty counts as given, so it is used as it is; only nullopt falls
    // back to the settings' tags.
    toSend = tags ? std::move(*tags) : settings->tags();
    // The tags get a check object of their own because they are resolved after the anonymous check
    // has passed. Setting both on one object would leave the order of the two tests to
    // ConfigurationCheck.
    ConfigurationCheck tagCheck;
    tagCheck.serviceKey = false;
    tagCheck.tagsToSend = toSend;
    if (auto message = tagCheck.run()) return PreloadRefusal{*message, false};
    return std::nullopt;
}

Result<bool, KSVError> preloadFailure(const std::string& description, const std::string& reason) {
    return Result<bool, KSVError>::failure(KSVError::make(description, reason));
}

} // namespace

// The checks cover the tags but not ids, which reaches the service as the caller gave it. A
// refusal is answered before this method returns.
void Kestrevane::preloadInAppMessages(std::optional<Tags> ids, std::optional<Tags> tags,
                                      std::function<void(Result<bool, KSVError>)> complete) {
    const std::string description = "Failed to preload in app messages data";
    Tags toSend;
    if (auto refusal = preloadRefusal("preload InAppMessages", std::move(tags), toSend)) {
        if (complete) complete(preloadFailure(description, refusal->reason));
        return;
    }
    AreaService<InAppMessages>::get()->preload(std::move(ids), std::move(toSend), std::move(complete));
}

void Kestrevane::preloadGames() {
    ConfigurationCheck check;
    check.settingsPhrase = "preload games";
    check.anonymousPhrase = "preload games.";
    if (check.run()) return;
    platform::MainQueue::shared().asyncAfter(0.5, [] { AreaService<Games>::get()->preload(); });
}

void Kestrevane::preloadBanners(const std::string& placeID,
                                std::function<void(Result<bool, KSVError>)> complete) {
    Tags tags;
    // This method takes no tags from the caller; nullopt makes preloadRefusal fill them from the
    // settings.
    if (auto refusal = preloadRefusal("preload KSVBanners", std::nullopt, tags)) {
        // Only the missing service key has a description of its own.
        if (complete) {
            complete(preloadFailure(refusal->noServiceKey ? "Failed to preload banners data"
                                                          : "Failed to preload in banners data",
                                    refusal->reason));
        }
        return;
    }
    AreaService<Banners>::get()->preload(placeID, std::move(tags), std::move(complete));
}

// ---- in-app messages ------------------------------------------------------------------------

void Kestrevane::showInAppMessageWith(const std::string& id, bool onlyPreloaded, BoolCompletion completion) {
    // Captures the completion by reference, so it may be called only before the completion is
    // moved to the service. The other finish and fail helpers with a by-reference capture follow
    // the same rule.
    auto finish = [&](bool shown) {
        if (completion) completion(shown);
    };
    ConfigurationCheck check;
    check.settingsPhrase = "show the InAppMessage";
    check.anonymousPhrase = "display InAppMessages.";
    check.deviceID = true;
    check.userIDSize = true;
    // In-app checks set their own failure kind and clear the notification, while the story,
    // onboarding and stack checks keep the defaults for both.
    check.kind = FailureKind::inAppMessageFailure;
    check.notification = nullptr;
    if (check.run()) return finish(false);
    AreaService<InAppMessages>::get()->showByID(id, onlyPreloaded, std::move(completion));
}

void Kestrevane::showInAppMessageWith(const std::string& event, bool onlyPreloaded,
                                           std::optional<Tags> tags, BoolCompletion completion) {
    auto finish = [&](bool shown) {
        if (completion) completion(shown);
    };
    // Copies the caller's tags instead of moving them, because the service is given both forms:
    // tags as passed in and toSend as resolved. With no caller tags and x in the settings, it
    // receives nullopt and a list holding x, so it can still tell the two cases apart.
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
    AreaService<InAppMessages>::get()->showByEvent(event, onlyPreloaded, std::move(tags), std::move(toSend),
                                                   std::move(completion));
}

// ---- single stories and onboardings ---------------------------------------------------------

namespace {

// Common path of the single-story methods: run the checks, then give the story to the presenter.
// It leaves showAction alone, so a caller that needs a certain value must set it first. No
// anonymous phrase is set, unlike in the onboarding and in-app checks.
void showSingleChecked(SingleShowForm form, const std::string& storyID, std::shared_ptr<platform::ViewController> from,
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
    auto presenter = AreaService<ReaderPresenter>::get();
    // The host form has its own presenter call, which takes no form; the others share
    // showSingleFor, which is told who asked.
    if (form == SingleShowForm::hostDelegate) {
        presenter->showSingleStory(storyID, std::move(from), once, std::move(panelSettings), std::move(complete));
    } else {
        presenter->showSingleFor(form, storyID, std::move(from), once, std::move(panelSettings), std::move(complete));
    }
}

} // namespace

// Takes the same presenter path as showStory, but showAction keeps whatever value it had and the
// caller chooses once.
void Kestrevane::showSingleForHostDelegate(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                           bool once, std::optional<PanelSettings> panelSettings,
                                           BoolCompletion complete) {
    showSingleChecked(SingleShowForm::hostDelegate, storyID, std::move(target), once, std::move(panelSettings),
                      std::move(complete));
}

// The null completion means that a refused or failed show isn't passed back to the asker. The game
// reader, banner, UGC and story view variants below do the same and differ in the form they pass.
void Kestrevane::showSingleForReader(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                     bool once, std::optional<PanelSettings> panelSettings) {
    showSingleChecked(SingleShowForm::reader, storyID, std::move(target), once, std::move(panelSettings), nullptr);
}

void Kestrevane::showSingleForGameReader(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                         bool once, std::optional<PanelSettings> panelSettings) {
    showSingleChecked(SingleShowForm::gameReader, storyID, std::move(target), once, std::move(panelSettings), nullptr);
}

void Kestrevane::showSingleForBannerView(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                         bool once, std::optional<PanelSettings> panelSettings) {
    showSingleChecked(SingleShowForm::bannerView, storyID, std::move(target), once, std::move(panelSettings), nullptr);
}

void Kestrevane::showSingleForStoryUGCView(const std::string& storyID,
                                           std::shared_ptr<platform::ViewController> target, bool once,
                                           std::optional<PanelSettings> panelSettings) {
    showSingleChecked(SingleShowForm::storyUGCView, storyID, std::move(target), once, std::move(panelSettings),
                      nullptr);
}

void Kestrevane::showSingleForStoryView(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                        bool once, std::optional<PanelSettings> panelSettings) {
    showSingleChecked(SingleShowForm::storyView, storyID, std::move(target), once, std::move(panelSettings), nullptr);
}

// showAction is set before the checks, so it stays at open even when the story is then refused.
// The story is shown with once set to false; showStoryOnce differs in passing true.
void Kestrevane::showStory(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                           std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    showAction = ShowStoryAction::open;
    showSingleChecked(SingleShowForm::hostDelegate, storyID, std::move(from), false, std::move(panelSettings), std::move(complete));
}

void Kestrevane::showStoryOnce(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                               std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    showAction = ShowStoryAction::open;
    showSingleChecked(SingleShowForm::hostDelegate, storyID, std::move(from), true, std::move(panelSettings), std::move(complete));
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
    // As in showStory, showAction changes before any check. A direct call to
    // showOnboardingsImplementation skips this step.
    showAction = ShowStoryAction::open;
    showOnboardingsImplementation(feed, limit, std::move(from), std::move(tags), std::move(panelSettings),
                                  std::move(complete));
}

void Kestrevane::showOnboardings(const std::string& feed, int limit,
                                 std::shared_ptr<platform::ViewController> from, std::optional<Tags> tags,
                                 const std::shared_ptr<KestrevaneDelegate>&,
                                 std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    // Leaving the delegate out of the argument list is what selects the overload above; passing it
    // on would make this method call itself.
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
    // The tags are resolved before the check because it needs them for the size test. Without
    // settings this gives an empty list, and missing settings are left to the check.
    Tags toSend = tags ? *tags : settingsTags();
    check.tagsToSend = toSend;
    if (check.run()) return finish(false);
    // The reader area gets the tags that were checked (the settings' when none were given).
    AreaService<ReaderPresenter>::get()->showOnboardings(feed, limit, std::move(from), std::move(toSend),
                                                         std::move(panelSettings), std::move(complete));
}

// ---- stack feeds ----------------------------------------------------------------------------

void Kestrevane::getStackFeed(std::optional<std::string> feed,
                              std::function<void(Result<std::optional<StackFeedObject>, KSVError>)> complete) {
    // Wraps a check's message as the reason of an error whose description is fixed, so callers
    // tell refusals apart by the reason.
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
    // The settings' tags are set here for the check alone; loadStackFeed is given just the feed,
    // which may be nullopt.
    check.tagsToSend = settingsTags();
    if (auto message = check.run()) return fail(*message);
    AreaService<StackFeeds>::get()->loadStackFeed(std::move(feed), std::move(complete));
}

void Kestrevane::showStackReader(const StackFeedObject& object, std::optional<PanelSettings> panelSettings,
                                 BoolCompletion showing) {
    auto finish = [&](bool shown) {
        if (showing) showing(shown);
    };
    auto client = operationsNetworkClient();
    // The checks run in stages: first one with default fields, then the settings, then device ID
    // and user ID size. A refusal ends the call, so a later stage never adds a second failure.
    ConfigurationCheck keyCheck;
    if (keyCheck.run()) return finish(false);
    // Missing settings answer false, and this branch reports nothing.
    if (!client->settings()) return finish(false);
    ConfigurationCheck check;
    check.serviceKey = false;
    check.deviceID = true;
    check.userIDSize = true;
    if (check.run()) return finish(false);
    AreaService<StackFeeds>::get()->showStackReader(object, std::move(panelSettings), std::move(showing));
}

} // namespace kestrevane
