#pragma once
// Favorites removals of the entry object (note the facade's own spellings).
#include <string>

namespace kestrevane {

class FavoritesAPI {
public:
    /// The entry object's `removeFromFavorite`.
    void removeFromFavorites(const std::string& storyID);
    /// The entry object's `removeAllFavorites`.
    void removeAllFavorite();

private:
    friend class KestrevaneAPI;
    FavoritesAPI() = default;
};

} // namespace kestrevane
