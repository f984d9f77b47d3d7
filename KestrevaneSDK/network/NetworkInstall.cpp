/*
 * Makes the network area available to the rest of the program by registering four services: the
 * client itself and three adapters. The adapters hold no state; each call looks up the shared
 * service and forwards to it, so they can be created before that service is first used.
 */
#include "KestrevaneSDK/network/NetworkInstall.h"

#include <memory>

#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/ReachabilityStarter.h"
#include "KestrevaneSDK/network/FontAssetLoader.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/ImageDownloads.h"

namespace kestrevane {

namespace {

class NetworkReachabilityStarter final : public ReachabilityStarter {
public:
    void startMonitoring() override { ReachabilityService::shared().startMonitoring(); }
};

/// The session's fonts are the client's own download.
class NetworkFontAssetLoader final : public FontAssetLoader {
public:
    void registerFonts(std::vector<StoryAsset> fonts, std::function<void()> done) override {
        // Index 0 starts at the first font. With an empty list `done` is called before this
        // returns, on the caller's thread.
        NetworkService::shared().downloadFonts(std::move(fonts), 0, std::move(done));
    }
};

/// Image views load through the client's cached download.
class NetworkImageDownloads final : public ImageDownloads {
public:
    void getImage(const platform::URL& url, Completion completion) override {
        NetworkService::shared().getImage(url, [completion = std::move(completion)](auto result) {
            // Any failure reaches the caller as null, without its reason.
            if (completion) completion(result.isSuccess() ? result.value() : nullptr);
        });
    }
};

} // namespace

// The client's pointer gets a deleter that does nothing, because dropping the last reference must
// not delete the shared object.
void installNetworkServices() {
    // The client lives for the process; the registration shares it without owning it.
    AreaService<NetworkClient>::set(std::shared_ptr<NetworkClient>(&NetworkService::shared(), [](NetworkClient*) {}));
    AreaService<ReachabilityStarter>::set(std::make_shared<NetworkReachabilityStarter>());
    AreaService<FontAssetLoader>::set(std::make_shared<NetworkFontAssetLoader>());
    AreaService<ImageDownloads>::set(std::make_shared<NetworkImageDownloads>());
}

} // namespace kestrevane
