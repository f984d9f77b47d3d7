#pragma once
// A collection view: cells (and supplementary views) placed by a layout, recycled through
// reuse pools, fed by a data source, reporting to a delegate. Main thread only.
//
// - Item counts are read from the data source on first need and cached until reloadData or
//   a batch update (as on the platform).
// - `layoutSubviews` (a layout pass) prepares an invalidated layout, sets the content size,
//   and shows exactly the cells and supplementary views whose frames meet the bounds: new ones
//   come from the data source (which must dequeue them), get their frame, `apply(attributes)`
//   and willDisplay; ones that left the bounds get didEndDisplaying and go back to their pool.
//   A scroll marks the view for layout (and invalidates the layout when it asks for it); the
//   visible set is updated on the next layout pass.
// - `dequeueReusableCell` hands out a pooled view after `prepareForReuse()`, or a new one
//   from the registered factory; an unregistered identifier throws InconsistencyError.
// - performBatchUpdates runs `updates` (which may call insert/delete/move/reload of items and
//   sections), re-reads the counts and checks them as the platform does, throwing
//   InconsistencyError with the platform's message on a mismatch (nothing is changed then).
//   Visible cells of surviving items keep their cells under their new index paths; deleted
//   and reloaded items' cells are recycled. The completion runs on the clock after
//   `batchUpdateAnimationDuration` (finished = true). Outside a batch, each insert, delete,
//   move or reload is a batch of its own. A `reloadData` inside the updates makes the whole
//   batch a reload: the counts are read afresh and nothing is checked.
// - A user tap (`simulateTap`): shouldHighlight → didHighlight → didUnhighlight →
//   shouldSelect → (with single selection, didDeselect of the previous item) → didSelect.
//   selectItem/deselectItem by code call no delegate.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/ui/CollectionReusableView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"
#include "KestrevaneSDK/platform/ui/CollectionViewDataSource.h"
#include "KestrevaneSDK/platform/ui/CollectionViewDelegate.h"
#include "KestrevaneSDK/platform/ui/CollectionViewLayout.h"
#include "KestrevaneSDK/platform/ui/InconsistencyError.h"
#include "KestrevaneSDK/platform/ui/Nib.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"

namespace kestrevane::platform {

/// Where scrollToItem puts the item (bits; one vertical and one horizontal at most).
enum class CollectionViewScrollPosition : unsigned {
    none = 0,
    top = 1,
    centeredVertically = 2,
    bottom = 4,
    left = 8,
    centeredHorizontally = 16,
    right = 32,
};
constexpr CollectionViewScrollPosition operator|(CollectionViewScrollPosition a, CollectionViewScrollPosition b) {
    return static_cast<CollectionViewScrollPosition>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

class CollectionView : public ScrollView {
public:
    static constexpr double batchUpdateAnimationDuration = 0.3;
    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
    using SupplementaryFactory = std::function<std::shared_ptr<CollectionReusableView>()>;

    CollectionView(const Rect& frame, const std::shared_ptr<CollectionViewLayout>& layout);
    ~CollectionView() override;

    std::shared_ptr<CollectionViewLayout> collectionViewLayout() const;
    void setCollectionViewLayout(const std::shared_ptr<CollectionViewLayout>& layout);

    // ---- registration and reuse ------------------------------------------------------------
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    template <class Cell>
    void registerCellClass(const std::string& reuseIdentifier) {
        registerCell(reuseIdentifier, [] { return std::make_shared<Cell>(); });
    }
    /// Cells for `reuseIdentifier` are built from `nib`: its one top-level object must be a
    /// collection view cell, else dequeuing throws InconsistencyError (as an unregistered
    /// identifier does). A null nib removes the registration.
    void registerNib(const std::shared_ptr<Nib>& nib, const std::string& reuseIdentifier);
    void registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                   SupplementaryFactory factory);
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                            const std::string& reuseIdentifier,
                                                                            IndexPath indexPath);

    // ---- data ------------------------------------------------------------------------------
    /// Held weakly, as on the platform.
    std::shared_ptr<CollectionViewDataSource> dataSource() const;
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource);
    std::shared_ptr<CollectionViewDelegate> delegate() const;
    /// Also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);
    int numberOfSections();
    int numberOfItems(int section);
    void reloadData();
    void reloadItems(const std::vector<IndexPath>& indexPaths);
    void reloadSections(const std::set<int>& sections);
    void insertItems(const std::vector<IndexPath>& indexPaths);
    void deleteItems(const std::vector<IndexPath>& indexPaths);
    void moveItem(IndexPath from, IndexPath to);
    void insertSections(const std::set<int>& sections);
    void deleteSections(const std::set<int>& sections);
    void moveSection(int from, int to);
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});

    // ---- what is shown ---------------------------------------------------------------------
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    /// Sorted.
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    std::shared_ptr<CollectionViewCell> cellForItem(IndexPath indexPath) const;
    std::vector<std::shared_ptr<CollectionReusableView>> visibleSupplementaryViews(const std::string& kind) const;
    std::optional<IndexPath> indexPathForItem(Point point);
    /// The layout's attributes, mirrored for right-to-left when the layout asks for it.
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(IndexPath indexPath);
    /// Throws InconsistencyError for an index path outside the data.
    void scrollToItem(IndexPath indexPath, CollectionViewScrollPosition position, bool animated);

    // ---- selection -------------------------------------------------------------------------
    bool allowsSelection() const;
    void setAllowsSelection(bool v);
    bool allowsMultipleSelection() const;
    void setAllowsMultipleSelection(bool v);
    /// Sorted.
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    void selectItem(std::optional<IndexPath> indexPath, bool animated, CollectionViewScrollPosition position);
    void deselectItem(IndexPath indexPath, bool animated);
    bool isPrefetchingEnabled() const;
    void setPrefetchingEnabled(bool v);
    /// User input (what the window system delivers): a tap on the item (see above). False
    /// when nothing was selected.
    bool simulateTap(IndexPath indexPath);

    void layoutSubviews() override;

protected:
    Point targetContentOffsetForRelease(Point proposed, Point velocity) override;
    void contentOffsetDidChange() override;

private:
    struct Shown {
        std::shared_ptr<CollectionReusableView> view;
        CollectionViewLayoutAttributes attributes;
    };
    struct BatchOps;
    /// The view's state (registrations, pools, shown views, counts, selection, the batch
    /// under way), defined beside the implementation.
    struct Impl;
    using Key = std::pair<std::string, IndexPath>;  // element kind ("" for cells), index path

    void ensureCounts();
    std::vector<int> readCounts();
    std::shared_ptr<CollectionReusableView> takeFromPool(const std::string& kind, const std::string& reuseIdentifier);
    void prepareLayoutIfNeeded();
    bool flipped() const;
    CollectionViewLayoutAttributes mirrored(CollectionViewLayoutAttributes a) const;
    void recycle(const Key& key, Shown shown);
    void applyBatch(BatchOps& ops, std::function<void(bool)> completion);
    void record(const std::function<void(BatchOps&)>& op);
    /// `reloadData` ran inside the batch under way.
    void markBatchReloaded();

    PrivateState<Impl> impl_;
};

} // namespace kestrevane::platform
