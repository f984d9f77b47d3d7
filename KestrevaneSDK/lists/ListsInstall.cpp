#include "KestrevaneSDK/lists/ListsInstall.h"

#include <memory>

#include "KestrevaneSDK/core/StackFeeds.h"
#include "KestrevaneSDK/lists/StackFeedService.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

void installListsServices() { AreaService<StackFeeds>::set(std::make_shared<StackFeedService>()); }

} // namespace kestrevane
