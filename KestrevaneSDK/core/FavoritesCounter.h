#pragma once
// The number of the user's favorite stories the content cache keeps previews of; implemented
// by the caching area, registered at start-up.
//
// Not registered: no favorites are known (zero).
#include <memory>

namespace kestrevane {

class FavoritesCounter {
public:
    virtual ~FavoritesCounter() = default;
    /// Any thread.
    virtual int favoritesCount() = 0;

    static std::shared_ptr<FavoritesCounter> fallback();
};

} // namespace kestrevane
