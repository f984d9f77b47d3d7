#pragma once
// The line-based layout: items flow along lines (rows for vertical scrolling, columns for
// horizontal) with per-section insets and spacings, optional headers and footers. The
// delegate's flow-layout answers override the layout's own values per item or section. An
// item's size is the delegate's answer, else `estimatedItemSize` when it is not zero, else
// `itemSize`. Items of a line are packed from the line's start with the minimum
// inter-item spacing and centred across the line (the platform's justification of full
// lines is not modelled). Right-to-left mirroring is off unless
// `flipsHorizontallyInOppositeLayoutDirection` is set, or was on by default when the layout was made.
#include <vector>

#include "KestrevaneSDK/platform/ui/CollectionViewLayout.h"
#include "KestrevaneSDK/platform/ui/EdgeInsets.h"

namespace kestrevane::platform {

enum class ScrollDirection { vertical, horizontal };

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    /// Takes the process-wide mirroring default (see below).
    CollectionViewFlowLayout();
    /// Whether flow layouts created from now on mirror in right-to-left layouts; off until a
    /// library sets it for the whole process. Any thread.
    static void setFlipsHorizontallyByDefault(bool flips);
    static bool flipsHorizontallyByDefault();

    ScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(ScrollDirection d);
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size s);
    Size estimatedItemSize() const { return estimatedItemSize_; }
    void setEstimatedItemSize(Size s);
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double v);
    double minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(double v);
    EdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(const EdgeInsets& i);
    Size headerReferenceSize() const { return headerSize_; }
    void setHeaderReferenceSize(Size s);
    Size footerReferenceSize() const { return footerSize_; }
    void setFooterReferenceSize(Size s);

    void prepare() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElements(const Rect& rect) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(IndexPath indexPath) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryView(
        const std::string& kind, IndexPath indexPath) const override;

private:
    ScrollDirection direction_ = ScrollDirection::vertical;
    Size itemSize_{50, 50};
    Size estimatedItemSize_;
    double lineSpacing_ = 10;
    double interitemSpacing_ = 10;
    EdgeInsets sectionInset_;
    Size headerSize_;
    Size footerSize_;
    std::vector<std::vector<CollectionViewLayoutAttributes>> items_;
    std::vector<CollectionViewLayoutAttributes> supplementary_;
    Size contentSize_;
};

} // namespace kestrevane::platform
