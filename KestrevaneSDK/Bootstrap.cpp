// Runs the install function of every area that registers services for the areas below it.
#include "KestrevaneSDK/core/Bootstrap.h"

#include <mutex>

#include "KestrevaneSDK/banners/BannersInstall.h"
#include "KestrevaneSDK/cache/CacheInstall.h"
#include "KestrevaneSDK/core/CoreInstall.h"
#include "KestrevaneSDK/games/GamesInstall.h"
#include "KestrevaneSDK/lists/ListsInstall.h"
#include "KestrevaneSDK/messages/MessagesInstall.h"
#include "KestrevaneSDK/network/NetworkInstall.h"
#include "KestrevaneSDK/platform/net/CryptoLifetime.h"
#include "KestrevaneSDK/reader/ReaderInstall.h"
#include "KestrevaneSDK/statistics/StatisticsInstall.h"
#include "KestrevaneSDK/stories/StoriesInstall.h"
#include "KestrevaneSDK/ugc/UGCInstall.h"

namespace kestrevane {

void installServices() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::keepCryptoUntilProcessEnd();
        // Each area's install function is added here, lowest area first.
        installCoreServices();
        installNetworkServices();
        installStoryServices();
        installCacheServices();
        installStatisticsServices();
        installReaderServices();
        installListsServices();
        installMessageServices();
        installBannerServices();
        installUGCServices();
        installGameServices();
    });
}

} // namespace kestrevane
