#pragma once
// The default goods cell: a picture, a title, a subtitle, the price and the old price struck
// through. Built from its nib ("GoodCell"), styled from the entry object's goods options when
// it wakes, emptied on reuse and filled by `setGoodObject`. Main thread only.
//
// Binding an item gives the image view a fresh binding token as its tag and starts the
// picture's download with it; a picture that arrives after the cell was bound again carries
// an older token and is dropped. Tokens count up from 1 and are never 0 (0 is every view's
// initial tag).
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/slide/GoodsCellProtocol.h"

namespace kestrevane {

class GoodCell : public platform::CollectionViewCell, public GoodsCellProtocol {
public:
    /// The text of the failure reported for an item that is not a `GoodObject`.
    static constexpr const char* wrongItemMessage =
        "In default cell realization, need set 'GoodObject' in setGoodObject(_:)";

    explicit GoodCell(const platform::Rect& frame = {});

    /// "GoodCell".
    std::string reuseIdentifier() const override;
    /// The library's own nib named "GoodCell" (one shared instance).
    std::shared_ptr<platform::Nib> nib() const override;
    /// A cell built from the nib.
    std::shared_ptr<platform::CollectionViewCell> makeCell() const override;
    /// An absent item, or one that is not a `GoodObject`: a current-story failure (event on
    /// the main queue, "CurrentStoryFailure" posted now) and the cell keeps what it shows.
    /// Otherwise the picture is reset and downloaded again (when the item has one), and the
    /// four labels show the item's texts; an absent old price leaves that label empty.
    void setGoodObject(const std::shared_ptr<GoodsObjectProtocol>& item) override;

    void awakeFromNib() override;
    void prepareForReuse() override;

    // Outlets, connected by the nib.
    std::weak_ptr<platform::ImageView> imageView;
    std::weak_ptr<platform::Label> subtitleLabel;
    std::weak_ptr<platform::Label> titleLabel;
    std::weak_ptr<platform::Label> priceLabel;
    std::weak_ptr<platform::Label> oldPriceLabel;
};

} // namespace kestrevane
