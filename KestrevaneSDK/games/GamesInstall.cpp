#include "KestrevaneSDK/games/GamesInstall.h"

#include <memory>

#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameSplashCache.h"
#include "KestrevaneSDK/games/GameSplashPreloader.h"
#include "KestrevaneSDK/games/LottieBridge.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

class NetworkGameInstanceDataSender final : public GameInstanceDataSender {
public:
    void send(const OrderedJSON& data, const std::string& gameID) override {
        NetworkService::shared().putGameData(data, gameID);
    }
};

// The entry object's game operations: preloading and stopping go to the game manager; opening
// and closing belong to the game reader, which answers through the fallback until it is here.
class GameManagerGames final : public Games {
public:
    void cancelTasks() override { GameManager::shared().cancelAllTasks(); }
    void preload() override { GameManager::shared().preloadGames(); }
    void open(const GameOpening& game, std::optional<platform::UserInfo> notificationInfo,
              std::function<void(bool)> complete) override {
        reader_->open(game, std::move(notificationInfo), std::move(complete));
    }
    void close() override { reader_->close(); }

private:
    const std::shared_ptr<Games> reader_ = Games::fallback();
};

// Preloading fills the splash cache: the image always, the animation when the module is there.
// The completions keep the game until its files are cached, whatever becomes of its task.
class SplashCachePreloader final : public GameSplashPreloader {
public:
    void preloadSplash(const std::shared_ptr<Game>& game) override {
        if (!game) return;
        GameSplashCache::loadSplashImage(game, [game](platform::Image::Pointer) {});
        if (LottieBridge::isModuleConnected()) {
            GameSplashCache::loadLottieAnimationInBackground(game, [game](std::optional<Data>) {});
        }
    }
};

} // namespace

void installGameServices() {
    AreaService<GameInstanceDataSender>::set(std::make_shared<NetworkGameInstanceDataSender>());
    AreaService<Games>::set(std::make_shared<GameManagerGames>());
    AreaService<GameSplashPreloader>::set(std::make_shared<SplashCachePreloader>());
}

} // namespace kestrevane
