// The games area's fallback for the splash preloading when nobody registered it: it says once
// that it is not available and caches nothing.
#include "KestrevaneSDK/games/GameSplashPreloader.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

class UnavailableGameSplashPreloader final : public Unavailable<GameSplashPreloader> {
public:
    UnavailableGameSplashPreloader() : Unavailable("Game splash cache", "reader") {}
    void preloadSplash(const std::shared_ptr<Game>&) override { unavailable(__func__); }
};

} // namespace

std::shared_ptr<GameSplashPreloader> GameSplashPreloader::fallback() {
    return std::make_shared<UnavailableGameSplashPreloader>();
}

} // namespace kestrevane
