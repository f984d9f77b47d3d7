// The sub-interfaces of the facade: each member acts on the shared entry object.
#include "KestrevaneSDK/core/CallbacksAPI.h"
#include "KestrevaneSDK/core/CoreHooks.h"
#include "KestrevaneSDK/core/FavoritesAPI.h"
#include "KestrevaneSDK/core/GamesAPI.h"
#include "KestrevaneSDK/core/InAppMessagesAPI.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/OnboardingsAPI.h"
#include "KestrevaneSDK/core/SettingsAPI.h"
#include "KestrevaneSDK/core/SingleStoryAPI.h"
#include "KestrevaneSDK/core/StackFeedAPI.h"
#include "KestrevaneSDK/util/UIApplication.h"

namespace kestrevane {

// ---- SettingsAPI ----------------------------------------------------------------------------

SettingsAPI::Table SettingsAPI::placeholders() const { return Kestrevane::shared().placeholders(); }
void SettingsAPI::setPlaceholders(Table value) { Kestrevane::shared().setPlaceholders(std::move(value)); }
SettingsAPI::Table SettingsAPI::imagesPlaceholders() const { return Kestrevane::shared().imagesPlaceholders(); }
void SettingsAPI::setImagesPlaceholders(Table value) {
    Kestrevane::shared().setImagesPlaceholders(std::move(value));
}
void SettingsAPI::setTags(const std::vector<std::string>& tags) { Kestrevane::shared().setTags(tags); }
void SettingsAPI::addTags(const std::vector<std::string>& tags) { Kestrevane::shared().addTags(tags); }
void SettingsAPI::removeTags(const std::vector<std::string>& tags) { Kestrevane::shared().removeTags(tags); }

// ---- CallbacksAPI ---------------------------------------------------------------------------

CallbacksAPI::StoriesDidUpdated CallbacksAPI::storiesDidUpdated() const { return Kestrevane::shared().storiesDidUpdated; }
void CallbacksAPI::setStoriesDidUpdated(StoriesDidUpdated value) {
    Kestrevane::shared().storiesDidUpdated = std::move(value);
}

CallbacksAPI::OnActionWith CallbacksAPI::onActionWith() const { return Kestrevane::shared().onActionWith; }
void CallbacksAPI::setOnActionWith(OnActionWith value) {
    Kestrevane::shared().onActionWith = std::move(value);
}

CallbacksAPI::ReaderCallback CallbacksAPI::storyReaderWillShow() const { return Kestrevane::shared().storyReaderWillShow; }
void CallbacksAPI::setStoryReaderWillShow(ReaderCallback value) {
    Kestrevane::shared().storyReaderWillShow = std::move(value);
}

CallbacksAPI::ReaderCallback CallbacksAPI::storyReaderDidClose() const { return Kestrevane::shared().storyReaderDidClose; }
void CallbacksAPI::setStoryReaderDidClose(ReaderCallback value) {
    Kestrevane::shared().storyReaderDidClose = std::move(value);
}

CallbacksAPI::CellCallback CallbacksAPI::favoriteCellDidSelect() const { return Kestrevane::shared().favoriteCellDidSelect; }
void CallbacksAPI::setFavoriteCellDidSelect(CellCallback value) {
    Kestrevane::shared().favoriteCellDidSelect = std::move(value);
}

CallbacksAPI::CellCallback CallbacksAPI::editorCellDidSelect() const { return Kestrevane::shared().editorCellDidSelect; }
void CallbacksAPI::setEditorCellDidSelect(CellCallback value) {
    Kestrevane::shared().editorCellDidSelect = std::move(value);
}

CallbacksAPI::GetGoodsObject CallbacksAPI::getGoodsObject() const { return Kestrevane::shared().getGoodsObject; }
void CallbacksAPI::setGetGoodsObject(GetGoodsObject value) {
    Kestrevane::shared().getGoodsObject = std::move(value);
}

CallbacksAPI::GoodItemSelected CallbacksAPI::goodItemSelected() const { return Kestrevane::shared().goodItemSelected; }
void CallbacksAPI::setGoodItemSelected(GoodItemSelected value) {
    Kestrevane::shared().goodItemSelected = std::move(value);
}

CallbacksAPI::CustomShare CallbacksAPI::customShare() const { return Kestrevane::shared().customShare; }
void CallbacksAPI::setCustomShare(CustomShare value) {
    Kestrevane::shared().customShare = std::move(value);
}

CallbacksAPI::StoriesEvent CallbacksAPI::storiesEvent() const { return Kestrevane::shared().storiesEvent; }
void CallbacksAPI::setStoriesEvent(StoriesEvent value) {
    if (!value) value = [](const KSVEvent::Story&) {};
    Kestrevane::shared().storiesEvent = std::move(value);
}

CallbacksAPI::GameEvent CallbacksAPI::gameEvent() const { return Kestrevane::shared().gameEvent; }
void CallbacksAPI::setGameEvent(GameEvent value) {
    if (!value) value = [](const KSVEvent::Game&) {};
    Kestrevane::shared().gameEvent = std::move(value);
}

CallbacksAPI::FailureEvent CallbacksAPI::failureEvent() const { return Kestrevane::shared().failureEvent; }
void CallbacksAPI::setFailureEvent(FailureEvent value) {
    if (!value) value = [](const KSVEvent::Failure&) {};
    Kestrevane::shared().failureEvent = std::move(value);
}

// ---- FavoritesAPI ---------------------------------------------------------------------------

void FavoritesAPI::removeFromFavorites(const std::string& storyID) {
    Kestrevane::shared().removeFromFavorite(storyID);
}
void FavoritesAPI::removeAllFavorite() { Kestrevane::shared().removeAllFavorites(); }

// ---- SingleStoryAPI -------------------------------------------------------------------------

void SingleStoryAPI::showStory(const std::string& storyID, std::optional<PanelSettings> panelSettings,
                               std::function<void(bool)> complete) {
    Kestrevane& entry = Kestrevane::shared();
    auto target = topViewController();
    if (!target) {
        if (complete) complete(false);
        return;
    }
    entry.showStory(storyID, target, std::move(panelSettings), std::move(complete));
}

void SingleStoryAPI::showStoryOnce(const std::string& storyID, std::optional<PanelSettings> panelSettings,
                                   std::function<void(bool)> complete) {
    Kestrevane& entry = Kestrevane::shared();
    auto target = topViewController();
    if (!target) {
        if (complete) complete(false);
        return;
    }
    entry.showStoryOnce(storyID, target, std::move(panelSettings), std::move(complete));
}

// ---- OnboardingsAPI -------------------------------------------------------------------------

void OnboardingsAPI::showOnboarding(const std::string& feed, int limit,
                                    std::optional<std::vector<std::string>> tags,
                                    std::optional<PanelSettings> panelSettings,
                                    std::function<void(bool)> complete) {
    Kestrevane& entry = Kestrevane::shared();
    auto target = topViewController();
    if (!target) {
        if (complete) complete(false);
        return;
    }
    entry.showOnboardingsImplementation(feed, limit, target, std::move(tags), std::move(panelSettings),
                                        std::move(complete));
}

// ---- InAppMessagesAPI -----------------------------------------------------------------------

void InAppMessagesAPI::preloadInAppMessages(std::optional<Tags> ids, std::optional<Tags> tags,
                                            std::function<void(Result<bool, KSVError>)> complete) {
    Kestrevane::shared().preloadInAppMessages(std::move(ids), std::move(tags), std::move(complete));
}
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
void StackFeedAPI::setStackFeedUpdate(Update update) { Kestrevane::shared().stackFeedUpdate = std::move(update); }
void StackFeedAPI::getStackFeed(std::optional<std::string> feed,
                                std::function<void(Result<std::optional<StackFeedObject>, KSVError>)> complete) {
    Kestrevane::shared().getStackFeed(std::move(feed), std::move(complete));
}
void StackFeedAPI::showStackReader(const StackFeedObject& object, std::optional<PanelSettings> panelSettings,
                                   std::function<void(bool)> showing) {
    Kestrevane::shared().showStackReader(object, std::move(panelSettings), std::move(showing));
}

// ---- GamesAPI -------------------------------------------------------------------------------

void GamesAPI::openGame(const std::string& gameID, std::optional<platform::UserInfo> notificationInfo,
                        std::function<void(bool)> complete) {
    Kestrevane::shared();
    auto& open = CoreHooks::shared().openGame;
    if (!open) {
        if (complete) complete(false);
        return;
    }
    open(gameID, std::move(notificationInfo), std::move(complete));
}
void GamesAPI::closeGame() {
    Kestrevane::shared();
    auto& close = CoreHooks::shared().closeGame;
    if (close) close();
}
std::function<void()> GamesAPI::gameReaderWillShow() const { return Kestrevane::shared().gameReaderWillShow; }
void GamesAPI::setGameReaderWillShow(std::function<void()> callback) {
    Kestrevane::shared().gameReaderWillShow = std::move(callback);
}
std::function<void()> GamesAPI::gameReaderDidClose() const { return Kestrevane::shared().gameReaderDidClose; }
void GamesAPI::setGameReaderDidClose(std::function<void()> callback) {
    Kestrevane::shared().gameReaderDidClose = std::move(callback);
}
GamesAPI::GameComplete GamesAPI::gameComplete() const { return Kestrevane::shared().gameComplete; }
void GamesAPI::setGameComplete(GameComplete callback) { Kestrevane::shared().gameComplete = std::move(callback); }

} // namespace kestrevane
