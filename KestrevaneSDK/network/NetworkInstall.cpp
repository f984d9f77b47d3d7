#include "KestrevaneSDK/network/NetworkInstall.h"

#include <memory>

#include "KestrevaneSDK/core/CoreHooks.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkHooks.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/util/UtilHooks.h"

namespace kestrevane {

void installNetworkServices() {
    auto& hooks = CoreHooks::shared();
    // The client lives for the process; the slot shares it without owning it.
    hooks.networkClient = std::shared_ptr<NetworkClient>(&NetworkService::shared(), [](NetworkClient*) {});
    hooks.startReachabilityMonitoring = [] { ReachabilityService::shared().startMonitoring(); };

    // The session's fonts are the client's own download; image views load through it.
    NetworkHooks::shared().registerFontAssets = [](std::vector<StoryAsset> fonts, std::function<void()> done) {
        NetworkService::shared().downloadFonts(std::move(fonts), 0, std::move(done));
    };
    UtilHooks::shared().getImage = [](const platform::URL& url,
                                      std::function<void(platform::Image::Pointer)> completion) {
        NetworkService::shared().getImage(url, [completion = std::move(completion)](auto result) {
            if (completion) completion(result.isSuccess() ? result.value() : nullptr);
        });
    };
}

} // namespace kestrevane
