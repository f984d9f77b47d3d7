/*
 * Lets lower areas reach the banners manager through the abstract Banners service, by registering
 * an adapter that forwards each call to it.
 */
#include "KestrevaneSDK/banners/BannersInstall.h"

#include <memory>

#include "KestrevaneSDK/banners/KSVBannersManager.h"
#include "KestrevaneSDK/core/Banners.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

// The entry object's banner operations, answered by the process-wide banners manager.
class ManagerBanners final : public Banners {
public:
    void clearCache() override { KSVBannersManager::shared().clearCache(); }
    void preload(const std::string& placeID, Tags tags, std::function<void(Result<bool, KSVError>)> complete) override {
        KSVBannersManager::shared().preload(placeID, std::move(tags), std::move(complete));
    }
};

} // namespace

// The adapter has no state of its own, so it makes no difference which instance a repeated call
// leaves registered.
void installBannerServices() { AreaService<Banners>::set(std::make_shared<ManagerBanners>()); }

} // namespace kestrevane
