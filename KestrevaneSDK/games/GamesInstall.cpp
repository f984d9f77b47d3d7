#include "KestrevaneSDK/games/GamesInstall.h"

#include <memory>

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

} // namespace

void installGameServices() {
    AreaService<GameInstanceDataSender>::set(std::make_shared<NetworkGameInstanceDataSender>());
}

} // namespace kestrevane
