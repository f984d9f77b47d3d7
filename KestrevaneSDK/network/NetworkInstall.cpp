#include "KestrevaneSDK/network/NetworkInstall.h"

#include <memory>

#include "KestrevaneSDK/core/CoreHooks.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"

namespace kestrevane {

void installNetworkServices() {
    auto& hooks = CoreHooks::shared();
    // The client lives for the process; the slot shares it without owning it.
    hooks.networkClient = std::shared_ptr<NetworkClient>(&NetworkService::shared(), [](NetworkClient*) {});
    hooks.startReachabilityMonitoring = [] { ReachabilityService::shared().startMonitoring(); };
}

} // namespace kestrevane
