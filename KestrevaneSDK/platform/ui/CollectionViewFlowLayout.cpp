/*
 * Computes every frame of a flow layout up front and then answers queries from the stored result.
 * prepare() reads the sections, item counts and delegate answers from the collection view and
 * fills items_, supplementary_ and contentSize_; the query methods only read those. The setters
 * change one setting and invalidate, so stored frames stay as they were until the next prepare().
 * The geometry is written once for both scroll directions, in terms of a position along the
 * scrolling axis and one across it.
 */
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"

#include <algorithm>
#include <atomic>

#include "KestrevaneSDK/platform/ui/CollectionView.h"

namespace kestrevane::platform {

void CollectionViewFlowLayout::setScrollDirection(ScrollDirection d) {
    direction_ = d;
    invalidateLayout();
}
void CollectionViewFlowLayout::setItemSize(Size s) {
    itemSize_ = s;
    invalidateLayout();
}
void CollectionViewFlowLayout::setEstimatedItemSize(Size s) {
    estimatedItemSize_ = s;
    invalidateLayout();
}
void CollectionViewFlowLayout::setMinimumLineSpacing(double v) {
    lineSpacing_ = v;
    invalidateLayout();
}
void CollectionViewFlowLayout::setMinimumInteritemSpacing(double v) {
    interitemSpacing_ = v;
    invalidateLayout();
}
void CollectionViewFlowLayout::setSectionInset(const EdgeInsets& i) {
    sectionInset_ = i;
    invalidateLayout();
}
void CollectionViewFlowLayout::setHeaderReferenceSize(Size s) {
    headerSize_ = s;
    invalidateLayout();
}
void CollectionViewFlowLayout::setFooterReferenceSize(Size s) {
    footerSize_ = s;
    invalidateLayout();
}

namespace {
// Atomic because the default may be set on one thread while another creates a layout.
std::atomic<bool> flowLayoutFlipsByDefault{false};
}

CollectionViewFlowLayout::CollectionViewFlowLayout() {
    // Copied at construction, so a later change of the default leaves existing layouts alone.
    setFlipsHorizontallyInOppositeLayoutDirection(flowLayoutFlipsByDefault.load());
}

void CollectionViewFlowLayout::setFlipsHorizontallyByDefault(bool flips) { flowLayoutFlipsByDefault = flips; }

bool CollectionViewFlowLayout::flipsHorizontallyByDefault() { return flowLayoutFlipsByDefault.load(); }

void CollectionViewFlowLayout::prepare() {
    items_.clear();
    supplementary_.clear();
    contentSize_ = {};
    auto cv = collectionView();
    // With no collection view the layout ends up empty, since the old results are already cleared.
    if (!cv) return;
    auto d = cv->delegate();
    const bool vertical = direction_ == ScrollDirection::vertical;
    const Size bounds = cv->bounds().size;
    // Work in "along" (the scrolling axis) and "across" coordinates; map back at the end.
    const double crossExtent = vertical ? bounds.width : bounds.height;
    auto toRect = [&](double along, double across, double alongSize, double acrossSize) {
        return vertical ? Rect(across, along, acrossSize, alongSize) : Rect(along, across, alongSize, acrossSize);
    };
    double along = 0;
    const int sections = cv->numberOfSections();
    for (int s = 0; s < sections; ++s) {
        // The delegate's answer for the section, else the layout's own value; each asked once.
        const EdgeInsets inset = d ? d->insetForSection(*cv, *this, s).value_or(sectionInset_) : sectionInset_;
        const double lineGap = d ? d->minimumLineSpacingForSection(*cv, *this, s).value_or(lineSpacing_) : lineSpacing_;
        const double itemGap =
            d ? d->minimumInteritemSpacingForSection(*cv, *this, s).value_or(interitemSpacing_) : interitemSpacing_;
        const Size header = d ? d->referenceSizeForHeader(*cv, *this, s).value_or(headerSize_) : headerSize_;
        const Size footer = d ? d->referenceSizeForFooter(*cv, *this, s).value_or(footerSize_) : footerSize_;
        const double headerAlong = vertical ? header.height : header.width;
        // A zero extent makes no attributes, so queries for this header find nothing.
        if (headerAlong > 0)
            supplementary_.push_back(CollectionViewLayoutAttributes::forSupplementaryView(
                kCollectionElementKindSectionHeader, IndexPath{s, 0}, toRect(along, 0, headerAlong, crossExtent)));
        along += headerAlong;
        const double startInset = vertical ? inset.top : inset.left;
        const double endInset = vertical ? inset.bottom : inset.right;
        const double crossStart = vertical ? inset.left : inset.top;
        const double crossEnd = crossExtent - (vertical ? inset.right : inset.bottom);
        along += startInset;

        std::vector<CollectionViewLayoutAttributes> section;
        const int count = cv->numberOfItems(s);
        std::vector<std::size_t> line;  // indexes into `section` of the current line
        double cross = crossStart, lineThickness = 0;
        auto closeLine = [&] {
            for (std::size_t i : line) {  // centre each item across the line's thickness
                Rect& f = section[i].frame;
                const double thickness = vertical ? f.height() : f.width();
                const double offset = (lineThickness - thickness) / 2;
                f = vertical ? f.offsetBy(0, offset) : f.offsetBy(offset, 0);
            }
            along += lineThickness;
            line.clear();
            lineThickness = 0;
            cross = crossStart;
        };
        for (int i = 0; i < count; ++i) {
            const IndexPath p{s, i};
            Size size = itemSize_;
            if (estimatedItemSize_.width > 0 || estimatedItemSize_.height > 0) size = estimatedItemSize_;
            if (d) {
                if (auto asked = d->sizeForItem(*cv, *this, p)) size = *asked;
            }
            const double itemCross = vertical ? size.width : size.height;
            const double itemAlong = vertical ? size.height : size.width;
            // With lines from 0 to 320, items 100 wide and gaps of 10, three items end at exactly
            // 320 and the fourth, needing 430, wraps. The 1e-9 keeps rounding errors from wrapping
            // an exact fit, and the empty-line test lets an item wider than the line stand on a
            // line of its own.
            if (!line.empty() && cross + itemGap + itemCross > crossEnd + 1e-9) {
                closeLine();
                along += lineGap;
            }
            if (!line.empty()) cross += itemGap;
            section.push_back(CollectionViewLayoutAttributes::forCell(p, toRect(along, cross, itemAlong, itemCross)));
            // An index, not a pointer, because a later push_back may move the section's elements.
            line.push_back(section.size() - 1);
            cross += itemCross;
            lineThickness = std::max(lineThickness, itemAlong);
        }
        // The last line has not been closed by a wrap; without this its items would stay uncentred
        // and the footer would overlap them.
        if (!line.empty()) closeLine();
        along += endInset;
        const double footerAlong = vertical ? footer.height : footer.width;
        if (footerAlong > 0)
            supplementary_.push_back(CollectionViewLayoutAttributes::forSupplementaryView(
                kCollectionElementKindSectionFooter, IndexPath{s, 0}, toRect(along, 0, footerAlong, crossExtent)));
        along += footerAlong;
        // Pushed even when empty, so that an index into items_ is the section number.
        items_.push_back(std::move(section));
    }
    // The side across the scrolling axis equals the bounds, however wide the items are.
    contentSize_ = vertical ? Size{bounds.width, along} : Size{along, bounds.height};
}

std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElements(const Rect& rect) const {
    std::vector<CollectionViewLayoutAttributes> result;
    // Linear scan over all elements; headers and footers come before cells in the result, not in
    // content order.
    for (const auto& a : supplementary_)
        if (a.frame.intersects(rect)) result.push_back(a);
    for (const auto& section : items_)
        for (const auto& a : section)
            if (a.frame.intersects(rect)) result.push_back(a);
    return result;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItem(IndexPath p) const {
    if (p.section < 0 || p.section >= int(items_.size())) return std::nullopt;
    const auto& section = items_[std::size_t(p.section)];
    if (p.item < 0 || p.item >= int(section.size())) return std::nullopt;
    return section[std::size_t(p.item)];
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForSupplementaryView(
    const std::string& kind, IndexPath p) const {
    // The item part of the path is ignored, as a section has at most one header and one footer.
    for (const auto& a : supplementary_)
        if (a.elementKind == kind && a.indexPath.section == p.section) return a;
    return std::nullopt;
}

} // namespace kestrevane::platform
