#pragma once
// The previews of the user's favorite stories that the content cache keeps for the favorites
// cell; the story service and the network client change them through this, the caching area
// implements it and registers it at start-up.
//
// Not registered: the previews are an empty list that nothing changes.
#include <functional>
#include <memory>
#include <vector>

#include "KestrevaneSDK/models/SimpleStory.h"

namespace kestrevane {

class FavoritePreviews {
public:
    virtual ~FavoritePreviews() = default;

    /// Runs `change` on the previews as one step under the list's lock (no other change of the
    /// list can fall in between). `change` runs on the calling thread and must not use this
    /// service itself. Any thread.
    virtual void change(const std::function<void(std::vector<SimpleStory>& previews)>& change) = 0;
    /// Empties the list. Any thread.
    virtual void clear() = 0;

    static std::shared_ptr<FavoritePreviews> fallback();
};

} // namespace kestrevane
