#include "KestrevaneSDK/lists/ListsInstall.h"

#include <memory>

#include "KestrevaneSDK/core/StackFeeds.h"
#include "KestrevaneSDK/lists/StackFeedService.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

void installListsServices() {
    AreaService<StackFeeds>::set(std::make_shared<StackFeedService>());
    // Story lists mirror their covers in right-to-left layouts; so does every flow layout.
    platform::CollectionViewFlowLayout::setFlipsHorizontallyByDefault(true);
}

} // namespace kestrevane
