#pragma once
// The data stores the page scripts write into (memory and files), emptied when the library's
// local data is cleared; implemented by the caching area, registered at start-up.
//
// Not registered: there are no stores, so there is nothing to empty.
#include <memory>

namespace kestrevane {

class ScriptDataStores {
public:
    virtual ~ScriptDataStores() = default;
    /// Empties every store, in memory and on disk.
    virtual void clear() = 0;

    static std::shared_ptr<ScriptDataStores> fallback();
};

} // namespace kestrevane
