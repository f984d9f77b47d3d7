/*
 * Connects the games area to the interfaces other areas call, by placing one implementation of
 * each in AreaService. Two of the implementations are small adapters defined here: one passes game
 * data on to the network service, the other turns a preload request into splash cache loads.
 * Neither adapter has fields, so all lasting state stays in the services they forward to.
 */
#include "KestrevaneSDK/games/GamesInstall.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/GameReaderOpening.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/games/GameEntryPoints.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameReaderMaker.h"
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

// Preloading fills the splash cache: the image always, the animation when the module is there.
// The completions keep the game until its files are cached, whatever becomes of its task.
class SplashCachePreloader final : public GameSplashPreloader {
public:
    void preloadSplash(const std::shared_ptr<Game>& game) override {
        // Checked before the lambdas below capture the game, so a null game starts no load.
        if (!game) return;
        GameSplashCache::loadSplashImage(game, [game](platform::Image::Pointer) {});
        // Asked again for each game, so a module class that cannot be found logs its warning on
        // each preload.
        if (LottieBridge::isModuleConnected()) {
            GameSplashCache::loadLottieAnimationInBackground(game, [game](std::optional<Data>) {});
        }
    }
};

} // namespace

// Each call builds four new objects.
void installGameServices() {
    AreaService<GameInstanceDataSender>::set(std::make_shared<NetworkGameInstanceDataSender>());
    AreaService<Games>::set(std::make_shared<GameEntryPoints>());
    AreaService<GameReaderOpening>::set(std::make_shared<GameReaderMaker>());
    AreaService<GameSplashPreloader>::set(std::make_shared<SplashCachePreloader>());
}

} // namespace kestrevane
