// The story models' fallback for the content cache's favorite previews when nobody registered
// them: it says once that they are not available and keeps no previews.
#include "KestrevaneSDK/models/FavoritePreviews.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

class UnavailableFavoritePreviews final : public Unavailable<FavoritePreviews> {
public:
    UnavailableFavoritePreviews() : Unavailable("Favorite preview cache", "cache") {}
    void change(const std::function<void(std::vector<SimpleStory>&)>& change) override {
        unavailable(__func__);
        // The change sees an empty list, and what it makes of it is not kept.
        std::vector<SimpleStory> none;
        if (change) change(none);
    }
    void clear() override { unavailable(__func__); }
};

} // namespace

std::shared_ptr<FavoritePreviews> FavoritePreviews::fallback() { return std::make_shared<UnavailableFavoritePreviews>(); }

} // namespace kestrevane
