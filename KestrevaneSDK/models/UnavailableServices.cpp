// The models' fallbacks when nobody registered the service: the content cache's favorite
// previews (none are kept) and the game instance data upload (nothing is sent); each says once
// that it is not available.
#include "KestrevaneSDK/models/FavoritePreviews.h"
#include <nlohmann/json.hpp>

#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

class UnavailableFavoritePreviews final : public Unavailable<FavoritePreviews> {
public:
    UnavailableFavoritePreviews() : Unavailable("Favorite preview cache", "cache") {}
    void change(const std::function<void(std::vector<SimpleStory>&)>& change) override {
        unavailable(__func__);
        // The change sees an empty list, and what it makes of it is not kept.
        std::vector<SimpleStory> none;
        if (change) change(none);
    }
    void clear() override { unavailable(__func__); }
};

class UnavailableGameInstanceDataSender final : public Unavailable<GameInstanceDataSender> {
public:
    UnavailableGameInstanceDataSender() : Unavailable("Game instance data upload", "reader") {}
    void send(const OrderedJSON&, const std::string&) override { unavailable(__func__); }
};

} // namespace

std::shared_ptr<FavoritePreviews> FavoritePreviews::fallback() { return std::make_shared<UnavailableFavoritePreviews>(); }
std::shared_ptr<GameInstanceDataSender> GameInstanceDataSender::fallback() {
    return std::make_shared<UnavailableGameInstanceDataSender>();
}

} // namespace kestrevane
