// The sub-interfaces of the facade: each member acts on the shared entry object.
#include "KestrevaneSDK/core/CallbacksAPI.h"
#include "KestrevaneSDK/core/FavoritesAPI.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/GamesAPI.h"
#include "KestrevaneSDK/core/InAppMessagesAPI.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/OnboardingsAPI.h"
#include "KestrevaneSDK/core/SettingsAPI.h"
#include "KestrevaneSDK/core/SingleStoryAPI.h"
#include "KestrevaneSDK/core/StackFeedAPI.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/UIApplication.h"

namespace kestrevane {

// ---- SettingsAPI ----------------------------------------------------------------------------

SettingsAPI::Table SettingsAPI::placeholders() const { return Kestrevane::shared().placeholders(); }
// The table is taken by value and moved on, so a caller that passes a named table keeps its own
// copy unchanged.
void SettingsAPI::setPlaceholders(Table value) { Kestrevane::shared().setPlaceholders(std::move(value)); }
// Returns the table by value: editing the result changes nothing in the entry object until it is
// handed back through setImagesPlaceholders.
SettingsAPI::Table SettingsAPI::imagesPlaceholders() const { return Kestrevane::shared().imagesPlaceholders(); }
void SettingsAPI::setImagesPlaceholders(Table value) {
    Kestrevane::shared().setImagesPlaceholders(std::move(value));
}
void SettingsAPI::setTags(const std::vector<std::string>& tags) { Kestrevane::shared().setTags(tags); }
void SettingsAPI::addTags(const std::vector<std::string>& tags) { Kestrevane::shared().addTags(tags); }
void SettingsAPI::removeTags(const std::vector<std::string>& tags) { Kestrevane::shared().removeTags(tags); }

// ---- CallbacksAPI ---------------------------------------------------------------------------

namespace {

/// The event handler to install for `handler`: one that does nothing when it is empty.
template <class Event>
std::function<void(const Event&)> orDoNothing(std::function<void(const Event&)> handler) {
    // Calling an empty std::function throws std::bad_function_call, so an empty handler is
    // replaced by one that ignores its event. Clearing a handler therefore leaves a callable one
    // behind, and the matching getter then returns a non-empty function.
    if (!handler) handler = [](const Event&) {};
    return handler;
}

} // namespace

// Each use expands to a getter that returns the entry object's callback by value and a setter that
// moves a new one in. The name argument is pasted in twice, so the CallbacksAPI getter and the
// Kestrevane member must be spelled the same.
#define KSV_CALLBACK(Type, name, setter)                                                        \
    CallbacksAPI::Type CallbacksAPI::name() const { return Kestrevane::shared().name; }         \
    void CallbacksAPI::setter(Type value) { Kestrevane::shared().name = std::move(value); }
// These callbacks are stored as given, so an empty one stays empty and has to be tested before it
// is called. The event handlers further down go through orDoNothing instead.
KSV_CALLBACK(StoriesDidUpdated, storiesDidUpdated, setStoriesDidUpdated)
KSV_CALLBACK(OnActionWith, onActionWith, setOnActionWith)
KSV_CALLBACK(ReaderCallback, storyReaderWillShow, setStoryReaderWillShow)
KSV_CALLBACK(ReaderCallback, storyReaderDidClose, setStoryReaderDidClose)
KSV_CALLBACK(CellCallback, favoriteCellDidSelect, setFavoriteCellDidSelect)
KSV_CALLBACK(CellCallback, editorCellDidSelect, setEditorCellDidSelect)
KSV_CALLBACK(GetGoodsObject, getGoodsObject, setGetGoodsObject)
KSV_CALLBACK(GoodItemSelected, goodItemSelected, setGoodItemSelected)
KSV_CALLBACK(CustomShare, customShare, setCustomShare)
#undef KSV_CALLBACK

#define KSV_EVENT(Type, name, setter)                                                           \
    CallbacksAPI::Type CallbacksAPI::name() const { return Kestrevane::shared().name; }         \
    void CallbacksAPI::setter(Type value) { Kestrevane::shared().name = orDoNothing(std::move(value)); }
KSV_EVENT(StoriesEvent, storiesEvent, setStoriesEvent)
KSV_EVENT(GameEvent, gameEvent, setGameEvent)
KSV_EVENT(FailureEvent, failureEvent, setFailureEvent)
#undef KSV_EVENT

// ---- FavoritesAPI ---------------------------------------------------------------------------

void FavoritesAPI::removeFromFavorites(const std::string& storyID) {
    // No completion is passed along, so a caller of this method does not learn whether the removal
    // succeeded.
    Kestrevane::shared().removeFromFavorite(storyID);
}
// As with a single story, the outcome is not handed back to the caller.
void FavoritesAPI::removeAllFavorite() { Kestrevane::shared().removeAllFavorites(); }

// ---- SingleStoryAPI and OnboardingsAPI -----------------------------------------------------

namespace {

/// Runs `show` with the application's top-most controller; without one, `complete` receives
/// false at once and nothing else happens.
void overTopController(std::function<void(bool)>& complete,
                       const std::function<void(std::shared_ptr<platform::ViewController>)>& show) {
    Kestrevane::shared();  // the entry object and the services exist before the lookup
    auto target = topViewController();
    if (!target) {
        // Runs on the calling thread before the public method returns, so the caller must be ready
        // for its completion to arrive during the call itself.
        if (complete) complete(false);
        return;
    }
    // From here on complete must not be touched, because show may already have moved it away.
    show(std::move(target));
}

} // namespace

void SingleStoryAPI::showStory(const std::string& storyID, std::optional<PanelSettings> panelSettings,
                               std::function<void(bool)> complete) {
    // Both overTopController and this lambda hold complete by reference, and only one of them uses
    // it: the path without a controller calls it, or the lambda moves it to the entry object. The
    // captured references stay valid because the lambda runs before overTopController returns;
    // keeping it for later would leave them dangling.
    overTopController(complete, [&](auto target) {
        Kestrevane::shared().showStory(storyID, std::move(target), std::move(panelSettings), std::move(complete));
    });
}

// Differs from showStory only in the entry object's method it ends in; the controller lookup and
// the false completion without one are shared.
void SingleStoryAPI::showStoryOnce(const std::string& storyID, std::optional<PanelSettings> panelSettings,
                                   std::function<void(bool)> complete) {
    overTopController(complete, [&](auto target) {
        Kestrevane::shared().showStoryOnce(storyID, std::move(target), std::move(panelSettings),
                                           std::move(complete));
    });
}

void OnboardingsAPI::showOnboarding(const std::string& feed, int limit,
                                    std::optional<std::vector<std::string>> tags,
                                    std::optional<PanelSettings> panelSettings,
                                    std::function<void(bool)> complete) {
    // Moving tags, panelSettings and complete out of the parameters works because the lambda runs
    // at most once; a second run would find them already moved from.
    overTopController(complete, [&](auto target) {
        Kestrevane::shared().showOnboardingsImplementation(feed, limit, std::move(target), std::move(tags),
                                                           std::move(panelSettings), std::move(complete));
    });
}

// ---- InAppMessagesAPI -----------------------------------------------------------------------

void InAppMessagesAPI::preloadInAppMessages(std::optional<Tags> ids, std::optional<Tags> tags,
                                            std::function<void(Result<bool, KSVError>)> complete) {
    Kestrevane::shared().preloadInAppMessages(std::move(ids), std::move(tags), std::move(complete));
}
// The string is forwarded as a message id. The other overload takes a string in the same place but
// treats it as an event, so the tags argument is what separates the two calls.
void InAppMessagesAPI::showInAppMessageWith(const std::string& id, bool onlyPreloaded,
                                            std::function<void(bool)> completion) {
    Kestrevane::shared().showInAppMessageWith(id, onlyPreloaded, std::move(completion));
}
void InAppMessagesAPI::showInAppMessageWith(const std::string& event, bool onlyPreloaded,
                                                 std::optional<Tags> tags, std::function<void(bool)> completion) {
    Kestrevane::shared().showInAppMessageWith(event, onlyPreloaded, std::move(tags), std::move(completion));
}

// ---- StackFeedAPI ---------------------------------------------------------------------------

StackFeedAPI::Update StackFeedAPI::stackFeedUpdate() const { return Kestrevane::shared().stackFeedUpdate; }
// An empty callback is stored as empty, without the do-nothing replacement that event handlers
// get, so it has to be tested before being called.
void StackFeedAPI::setStackFeedUpdate(Update update) { Kestrevane::shared().stackFeedUpdate = std::move(update); }
void StackFeedAPI::getStackFeed(std::optional<std::string> feed,
                                std::function<void(Result<std::optional<StackFeedObject>, KSVError>)> complete) {
    Kestrevane::shared().getStackFeed(std::move(feed), std::move(complete));
}
// The feed value is passed by reference and stays the caller's, while the settings and the
// completion are moved on.
void StackFeedAPI::showStackReader(const StackFeedObject& object, std::optional<PanelSettings> panelSettings,
                                   std::function<void(bool)> showing) {
    Kestrevane::shared().showStackReader(object, std::move(panelSettings), std::move(showing));
}

// ---- GamesAPI -------------------------------------------------------------------------------

void GamesAPI::openGame(const std::string& gameID, std::optional<platform::UserInfo> notificationInfo,
                        std::function<void(bool)> complete) {
    // The result is dropped on purpose: creating the entry object runs the install functions, and
    // the service fetched on the next line is used without a null test. Swapping the two lines
    // could reach for the service before it is registered.
    Kestrevane::shared();
    AreaService<Games>::get()->open(gameID, std::move(notificationInfo), std::move(complete));
}
void GamesAPI::closeGame() {
    // The same order as in openGame applies, so even a close with no earlier call first creates
    // the entry object.
    Kestrevane::shared();
    AreaService<Games>::get()->close();
}
// Hands out a copy, so a host can keep the current callback, install its own and call the earlier
// one from it.
std::function<void()> GamesAPI::gameReaderWillShow() const { return Kestrevane::shared().gameReaderWillShow; }
void GamesAPI::setGameReaderWillShow(std::function<void()> callback) {
    Kestrevane::shared().gameReaderWillShow = std::move(callback);
}
std::function<void()> GamesAPI::gameReaderDidClose() const { return Kestrevane::shared().gameReaderDidClose; }
void GamesAPI::setGameReaderDidClose(std::function<void()> callback) {
    Kestrevane::shared().gameReaderDidClose = std::move(callback);
}
GamesAPI::GameComplete GamesAPI::gameComplete() const { return Kestrevane::shared().gameComplete; }
// Replaces the previous callback rather than adding to it; there is one slot, shared by all users
// of the entry object.
void GamesAPI::setGameComplete(GameComplete callback) { Kestrevane::shared().gameComplete = std::move(callback); }

} // namespace kestrevane
