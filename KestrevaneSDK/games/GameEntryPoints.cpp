/*
 * Turns a request to open a game into a presented reader and reports every refusal through the one
 * completion. Requests from the core enter at `open`, which builds the game and, for a story page
 * that still exists, an opener, then hands both to `openGame`. That runs its checks, stores the
 * reader in the entry object's `gameReader` slot and presents it. While the slot is filled,
 * further openings are refused; the reader's own callback or a failed presentation empties it. The
 * slot is read and written without a lock, so the calls must stay on one thread.
 */
#include "KestrevaneSDK/games/GameEntryPoints.h"

#include <utility>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/ReaderProtocol.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameReaderDelegate.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/util/UIApplication.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

namespace {

// Logged as the function name for every refusal made through `gameOpenFailure`, so the records
// name the public operation and not the helper.
constexpr const char* kOpenGameFunction = "openGame(with:from:notificationInfo:complete:)";

// `complete(false)` runs before this returns, while the event waits for a later turn of the main
// queue. A caller on the main thread therefore hears its answer before the host sees the failure.
void gameOpenFailure(const Game& game, platform::UserInfo info, const std::string& message,
                     const std::function<void(bool)>& complete) {
    const auto data = DataFactory::gameStoryData(info, game.storyType);
    // `data` and `message` are captured by copy because the block outlives the references passed
    // in. The host's handler is looked up when the block runs, so the one set at that moment is
    // called.
    platform::MainQueue::shared().async([data, message] {
        auto& entry = Kestrevane::shared();
        if (entry.gameEvent) entry.gameEvent(KSVEvent::Game{KSVEvent::Game::GameFailure{data, message}});
    });
    if (complete) complete(false);
    logError(KSVLogLevel::initializ, message, kOpenGameFunction, __LINE__);
}

} // namespace

// Null when the slot is empty, and also when it holds something that is not a `GameReader`.
std::shared_ptr<GameReader> GameEntryPoints::gameReader() {
    return std::dynamic_pointer_cast<GameReader>(Kestrevane::shared().gameReader);
}

void GameEntryPoints::openGame(std::shared_ptr<Game> game, std::shared_ptr<platform::ViewController> from,
                               std::optional<platform::UserInfo> notificationInfo, std::function<void(bool)> complete,
                               std::shared_ptr<GameReaderDelegate> opener) {
    // A null game becomes one with an empty id, so it ends in the empty-id refusal below instead
    // of being dereferenced.
    if (!game) game = std::make_shared<Game>(std::string());
    ConfigurationCheck check;
    check.serviceKeyMessage = "Need set service key in Kestrevane before show the game";
    check.settingsPhrase = "show the game";
    check.anonymousPhrase = "display games.";
    // True means the opening must stop. The check has reported the failure by then, so only the
    // completion is left to answer.
    if (check.run()) {
        if (complete) complete(false);
        return;
    }

    auto& entry = Kestrevane::shared();
    if (game->id.empty()) {
        gameOpenFailure(*game, notificationInfo.value_or(platform::UserInfo{}),
                        "It is not possible to start the game with an empty id. It is necessary to specify the game "
                        "instance.",
                        complete);
        return;
    }
    // Missing settings count as an empty user id.
    const std::string userID = NetworkService::shared().settings() ? NetworkService::shared().settings()->userID : "";
    // Only the failure reports carry "gameId"; the reader is given `notificationInfo` as it came.
    auto withID = notificationInfo.value_or(platform::UserInfo{});
    withID["gameId"] = game->id;
    if (!entry.isDeviceIDEnabled && userID.empty()) {
        gameOpenFailure(*game, withID, ConfigurationMessages::deviceID, complete);
        return;
    }
    // `size()` counts bytes, not characters: 254 bytes pass, while 128 two-byte characters make
    // 256 and are refused.
    if (userID.size() > 254) {
        gameOpenFailure(*game, withID, ConfigurationMessages::userIDSize, complete);
        return;
    }
    // This refusal sends no event and logs nothing; the completion is its only sign.
    if (entry.gameReader) {
        if (complete) complete(false);
        return;
    }

    // The entry object is held weakly, so the reader's callback does not keep it alive. The copy
    // of `opener` in the callback lives as long as the callback does.
    std::weak_ptr<Kestrevane> weakEntry = entry.weak_from_this();
    auto reader = GameReader::create(game, opener, [weakEntry, opener] {
        if (auto alive = weakEntry.lock()) alive->gameReader = nullptr;
    });
    reader->notificationInfo = notificationInfo;
    // The slot is filled before presenting, so a second `openGame` made meanwhile is refused and
    // `finish` can recognise its own reader.
    entry.gameReader = reader;

    // A reader that is not shown is released, so that it does not refuse every later game.
    std::weak_ptr<GameReader> weakReader = reader;
    // `finish` is copied into callbacks, so the flag is shared: whichever copy runs first answers
    // and the others do nothing.
    auto answered = std::make_shared<bool>(false);
    auto finish = [weakEntry, weakReader, complete, answered](bool shown) {
        if (std::exchange(*answered, true)) return; // the caller hears once
        if (!shown) {
            auto alive = weakEntry.lock();
            auto kept = weakReader.lock();
            // The slot is emptied only while it still holds this reader; a late failure must not
            // drop a newer one.
            if (alive && kept && alive->gameReader == kept) alive->gameReader = nullptr;
        }
        if (complete) complete(shown);
    };

    // The list reader is held weakly, so a list that has gone falls through to the next candidate.
    // `from` counts only when none of the four is there.
    std::shared_ptr<ReaderProtocol> storyReader = entry.listReader.lock();
    if (!storyReader) storyReader = entry.onboardingReader;
    if (!storyReader) storyReader = entry.singleReader;
    if (!storyReader) storyReader = entry.stackReader;
    if (storyReader) {
        if (auto concrete = std::dynamic_pointer_cast<Reader>(storyReader)) {
            concrete->presentController(reader, platform::ModalPresentationStyle::overCurrentContext,
                                        platform::ModalTransitionStyle::crossDissolve, finish);
        } else {
            storyReader->presentController(reader, platform::ModalPresentationStyle::overCurrentContext,
                                           platform::ModalTransitionStyle::crossDissolve);
            // This overload takes no completion, so the outcome is read from the reader straight
            // after the call; a presentation still under way counts as shown.
            finish(reader->presentingViewController() != nullptr || reader->isBeingPresented());
        }
        return;
    }

    auto presenter = from ? from : topViewController();
    // Going through `finish` also empties the slot filled above.
    if (!presenter) return finish(false);
    reader->setModalPresentationStyle(UIDevice::isIpad() ? platform::ModalPresentationStyle::overCurrentContext
                                                         : platform::ModalPresentationStyle::overFullScreen);
    reader->setModalTransitionStyle(platform::ModalTransitionStyle::crossDissolve);
    reader->setModalPresentationCapturesStatusBarAppearance(true);
    reader->setPreferredContentSize(platform::Size{435, 625});
    presenter->present(reader, true, [finish] { finish(true); });
    // Read right after the call: a reader that is neither being presented nor attached to
    // `presenter` counts as not shown. If the completion above has already run, the shared flag
    // makes this call do nothing.
    if (!reader->isBeingPresented() && reader->presentingViewController() != presenter) finish(false);
}

void GameEntryPoints::closeGame() {
    // The local copy keeps the reader alive through the call, even if closing empties the slot.
    if (auto reader = Kestrevane::shared().gameReader) reader->closeGame([] {});
}

void GameEntryPoints::cancelTasks() { GameManager::shared().cancelAllTasks(); }

void GameEntryPoints::preload() { GameManager::shared().preloadGames(); }

namespace {

// A story page that opened a game answers for it: the game's links and its end go to the page
// (held weakly: a page gone by then hears nothing), goods to the host.
class StoryPageGameOpener final : public GameReaderDelegate {
public:
    explicit StoryPageGameOpener(std::weak_ptr<GameStoryListener> page) : page_(std::move(page)) {}

    void openUrl(const std::string& link) override {
        if (auto page = page_.lock()) page->gameOpenLink(link);
    }
    void gameComplete(const std::string& data, const std::optional<platform::UserInfo>&,
                      const std::optional<std::string>& openUrl, std::int64_t storyID, std::int64_t slideIndex,
                      bool withoutStory) override {
        auto page = page_.lock();
        if (!page) return;
        std::optional<GameStoryTarget> story;
        // The story's place is passed on only when the game ended with one; otherwise the page
        // gets no target and the two numbers are ignored.
        if (!withoutStory) story = GameStoryTarget{storyID, slideIndex};
        page->gameFinished(data, openUrl, story);
    }
    // Goods requests do not touch the page, so they still work after it has gone.
    void getGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override {
        Kestrevane::shared().readerGetGoodsObject(skus, std::move(complete));
    }
    void goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) override {
        if (auto callback = Kestrevane::shared().goodItemSelected) callback(item, StoriesType::single());
    }

private:
    std::weak_ptr<GameStoryListener> page_;
};

} // namespace

std::shared_ptr<Game> GameEntryPoints::gameFor(const GameOpening& opening) {
    // The one place the core's game interface becomes a game, with the story it came from.
    auto game = std::make_shared<Game>(opening.gameID);
    // Without a story, the story fields keep the defaults of a new `Game`.
    if (const auto& story = opening.story) {
        game->storyType = story->storyType;
        game->storyID = story->storyID;
        game->slideIndex = story->slideIndex;
        game->storyTitle = story->storyTitle;
        game->storyTags = story->storyTags;
        game->cardsCount = story->cardsCount;
    }
    return game;
}

void GameEntryPoints::open(const GameOpening& opening, std::optional<platform::UserInfo> notificationInfo,
                           std::function<void(bool)> complete) {
    // Stays null for a game opened outside a story or from a page already gone; the host then
    // answers for the game.
    std::shared_ptr<GameReaderDelegate> opener;
    if (opening.story && !opening.story->page.expired())
        opener = std::make_shared<StoryPageGameOpener>(opening.story->page);
    openGame(gameFor(opening), nullptr, std::move(notificationInfo), std::move(complete), std::move(opener));
}

void GameEntryPoints::close() { closeGame(); }

} // namespace kestrevane
