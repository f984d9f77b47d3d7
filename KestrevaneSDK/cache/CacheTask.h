#pragma once
// One queued caching task of the content pre-cacher: a content and the part of its slides to
// prepare.
#include <memory>
#include <optional>

#include "KestrevaneSDK/cache/PrefabType.h"
#include "KestrevaneSDK/models/ContentProtocol.h"

namespace kestrevane {

struct CacheTask {
    std::shared_ptr<ContentProtocol> story;
    std::optional<PrefabType> prefabType;
};

} // namespace kestrevane
