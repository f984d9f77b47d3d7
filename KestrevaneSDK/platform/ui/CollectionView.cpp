/*
 * Keeps views only for the elements the layout reports for the current bounds, and recycles the
 * others through pools. Reloads, scrolling and a new layout just mark work as needed;
 * layoutSubviews() then reads the counts, prepares the layout, retires views that left and asks
 * the data source for those that came in. The data source must get its views from the dequeue
 * methods here, which set a flag that the layout pass checks and clears. Selection is kept by
 * index path, apart from the cells, so it outlasts recycling until a reload clears it.
 */
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewImpl.h"

#include <algorithm>

namespace kestrevane::platform {

namespace {

constexpr const char* kCellKind = "UICollectionElementKindCell";

// Cells are keyed by an empty kind in the rest of the class; here that becomes the cell kind, so
// poolKey("", "a") gives "UICollectionElementKindCell/a".
std::string poolKey(const std::string& kind, const std::string& id) {
    return (kind.empty() ? std::string(kCellKind) : kind) + "/" + id;
}

} // namespace

std::shared_ptr<CollectionViewLayout> CollectionView::collectionViewLayout() const { return impl_->layout_; }
// The data source and delegate are held weakly, so both getters return null once the object is
// gone, and callers have to check each time.
std::shared_ptr<CollectionViewDataSource> CollectionView::dataSource() const { return impl_->dataSource_.lock(); }
std::shared_ptr<CollectionViewDelegate> CollectionView::delegate() const { return impl_->delegate_.lock(); }
bool CollectionView::allowsSelection() const { return impl_->allowsSelection_; }
void CollectionView::setAllowsSelection(bool v) { impl_->allowsSelection_ = v; }
bool CollectionView::allowsMultipleSelection() const { return impl_->allowsMultipleSelection_; }
void CollectionView::setAllowsMultipleSelection(bool v) { impl_->allowsMultipleSelection_ = v; }
bool CollectionView::isPrefetchingEnabled() const { return impl_->prefetchingEnabled_; }
void CollectionView::setPrefetchingEnabled(bool v) { impl_->prefetchingEnabled_ = v; }

// Unlinks the old layout before linking the new one, and marks the new one invalid so that the
// next pass prepares it. shared_from_this() needs the view to be owned by a shared_ptr already.
// Views on show stay until that pass compares them with the new attributes.
void CollectionView::setCollectionViewLayout(const std::shared_ptr<CollectionViewLayout>& layout) {
    if (impl_->layout_) impl_->layout_->collectionView_.reset();
    impl_->layout_ = layout;
    if (impl_->layout_) {
        impl_->layout_->invalid_ = true;
        impl_->layout_->collectionView_ = std::static_pointer_cast<CollectionView>(shared_from_this());
    }
    setNeedsLayout();
}

// ---- registration and reuse ---------------------------------------------------------------

void CollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    impl_->cellFactories_[reuseIdentifier] = std::move(factory);
}

// A null nib removes the registration. The nib's content is checked when a cell is made from it,
// not here, so a wrong nib throws at the first dequeue that finds the pool empty.
void CollectionView::registerNib(const std::shared_ptr<Nib>& nib, const std::string& reuseIdentifier) {
    if (!nib) {
        impl_->cellFactories_.erase(reuseIdentifier);
        return;
    }
    registerCell(reuseIdentifier, [nib, reuseIdentifier]() -> std::shared_ptr<CollectionViewCell> {
        auto objects = nib->instantiate();
        std::shared_ptr<CollectionViewCell> cell;
        if (objects.size() == 1) cell = std::dynamic_pointer_cast<CollectionViewCell>(objects.front());
        if (!cell)
            throw InconsistencyError("invalid nib registered for identifier (" + reuseIdentifier +
                                     ") - nib must contain exactly one top level object which must be a "
                                     "UICollectionViewCell instance");
        return cell;
    });
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& reuseIdentifier,
                                               SupplementaryFactory factory) {
    impl_->supplementaryFactories_[{kind, reuseIdentifier}] = std::move(factory);
}

// The registration is checked before the pool, so an identifier whose factory was removed throws
// even while old cells are pooled. The factory runs only when the pool has no cell left.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
    auto factory = impl_->cellFactories_.find(reuseIdentifier);
    if (factory == impl_->cellFactories_.end() || !factory->second)
        throw InconsistencyError("could not dequeue a view of kind: UICollectionElementKindCell with identifier " +
                                 reuseIdentifier +
                                 " - must register a nib or a class for the identifier or connect a prototype "
                                 "cell in a storyboard");
    auto cell = std::static_pointer_cast<CollectionViewCell>(takeFromPool("", reuseIdentifier));
    if (!cell) {
        cell = factory->second();
        if (!cell) throw InconsistencyError("the cell factory for identifier " + reuseIdentifier + " made no cell");
    }
    // recycle() picks the pool by this identifier, and layoutSubviews() accepts a new view only
    // with the flag set.
    cell->reuseIdentifier_ = reuseIdentifier;
    cell->dequeued_ = true;
    return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(
    const std::string& kind, const std::string& reuseIdentifier, IndexPath) {
    auto factory = impl_->supplementaryFactories_.find({kind, reuseIdentifier});
    if (factory == impl_->supplementaryFactories_.end() || !factory->second)
        throw InconsistencyError("could not dequeue a view of kind: " + kind + " with identifier " + reuseIdentifier +
                                 " - must register a nib or a class for the identifier or connect a prototype "
                                 "cell in a storyboard");
    auto view = takeFromPool(kind, reuseIdentifier);
    if (!view) {
        view = factory->second();
        if (!view) throw InconsistencyError("the view factory for identifier " + reuseIdentifier + " made no view");
    }
    view->reuseIdentifier_ = reuseIdentifier;
    view->dequeued_ = true;
    return view;
}

// Takes the view that was pooled last. It leaves the pool before prepareForReuse() runs, so a
// dequeue from inside that call cannot hand out the same view.
std::shared_ptr<CollectionReusableView> CollectionView::takeFromPool(const std::string& kind,
                                                                     const std::string& reuseIdentifier) {
    auto& pool = impl_->pools_[poolKey(kind, reuseIdentifier)];
    if (pool.empty()) return nullptr;
    auto view = pool.back();
    pool.pop_back();
    ++view->reuseCount_;
    view->prepareForReuse();
    return view;
}

// ---- data ---------------------------------------------------------------------------------

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) {
    impl_->dataSource_ = dataSource;
    reloadData();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    impl_->delegate_ = delegate;
    ScrollView::setDelegate(delegate);
    if (impl_->layout_) impl_->layout_->invalidateLayout();
}

// Negative answers count as zero, and without a data source there are no sections. Two sections
// answering 3 and -1 give {3, 0}.
std::vector<int> CollectionView::readCounts() {
    std::vector<int> counts;
    if (auto ds = dataSource()) {
        const int sections = std::max(0, ds->numberOfSections(*this));
        for (int s = 0; s < sections; ++s) counts.push_back(std::max(0, ds->numberOfItems(*this, s)));
    }
    return counts;
}

// Counts are read once and kept until something drops them, as reloadData() does, so the layout
// pass and the range checks work from the same numbers even if the data source has changed
// meanwhile.
void CollectionView::ensureCounts() {
    if (!impl_->counts_) impl_->counts_ = readCounts();
}

int CollectionView::numberOfSections() {
    ensureCounts();
    return static_cast<int>(impl_->counts_->size());
}

int CollectionView::numberOfItems(int section) {
    ensureCounts();
    return section >= 0 && section < int(impl_->counts_->size()) ? (*impl_->counts_)[std::size_t(section)] : 0;
}

void CollectionView::reloadData() {
    if (impl_->batch_) markBatchReloaded();
    impl_->counts_.reset();
    // Taken out and cleared first, so a delegate told by recycle() that a view is gone already
    // finds no visible cells.
    auto shown = std::move(impl_->shown_);
    impl_->shown_.clear();
    for (auto& [key, item] : shown) recycle(key, std::move(item));
    impl_->selected_.clear();
    if (impl_->layout_) {
        if (!impl_->layout_->collectionView())
            impl_->layout_->collectionView_ = std::static_pointer_cast<CollectionView>(shared_from_this());
        impl_->layout_->invalid_ = true;
    }
    setNeedsLayout();
}

// ---- layout pass --------------------------------------------------------------------------

void CollectionView::prepareLayoutIfNeeded() {
    if (!impl_->layout_) return;
    if (!impl_->layout_->collectionView())
        impl_->layout_->collectionView_ = std::static_pointer_cast<CollectionView>(shared_from_this());
    if (!impl_->layout_->invalid_ && impl_->layout_->shouldInvalidateLayout(bounds())) impl_->layout_->invalid_ = true;
    if (!impl_->layout_->invalid_) return;
    // Cleared before prepare(), so an invalidation raised during prepare() survives for the next
    // pass instead of being overwritten.
    impl_->layout_->invalid_ = false;
    impl_->layout_->preparedSize_ = bounds().size;
    ++impl_->layout_->prepareCount_;
    impl_->layout_->prepare();
}

bool CollectionView::flipped() const {
    return impl_->layout_ && impl_->layout_->flipsHorizontallyInOppositeLayoutDirection() &&
           effectiveUserInterfaceLayoutDirection() == UserInterfaceLayoutDirection::rightToLeft;
}

// Reflects the frame within the wider of content and bounds: in a width of 320, a frame at x 10
// and 100 wide ends at 110 and moves to 320 - 110 = 210. Reflecting it again gives back x 10.
CollectionViewLayoutAttributes CollectionView::mirrored(CollectionViewLayoutAttributes a) const {
    if (!flipped()) return a;
    const double width = std::max(impl_->layout_->collectionViewContentSize().width, bounds().width());
    a.frame.origin.x = width - a.frame.maxX();
    return a;
}

// The caller must have taken the entry out of shown_ first. The view enters the pool last, so a
// dequeue made by the delegate during its callback does not get the view it is being told about.
void CollectionView::recycle(const Key& key, Shown shown) {
    auto view = shown.view;
    if (!view) return;
    view->removeFromSuperview();
    if (auto d = delegate()) {
        if (key.first.empty())
            d->didEndDisplayingCell(*this, static_cast<CollectionViewCell&>(*view), key.second);
        else
            d->didEndDisplayingSupplementaryView(*this, *view, key.first, key.second);
    }
    impl_->pools_[poolKey(key.first, view->reuseIdentifier())].push_back(view);
}

// The order matters: counts limit which attributes are accepted, and the layout must be prepared
// before its size and attributes are read. Views that left are recycled before new ones are
// requested, so a cell that scrolled out can serve an item that scrolled in during the same pass.
void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!impl_->layout_) return;
    ensureCounts();
    prepareLayoutIfNeeded();
    const Size content = impl_->layout_->collectionViewContentSize();
    setContentSize(content);

    Rect query = bounds();
    // The layout works in unmirrored coordinates, so the visible area is reflected as well. With
    // content 1000 wide and bounds 320 wide at x 0, the layout is asked about x 680 to 1000.
    if (flipped()) query.origin.x = std::max(content.width, bounds().width()) - query.maxX();
    std::vector<CollectionViewLayoutAttributes> wanted;
    std::set<Key> wantedKeys;
    for (auto a : impl_->layout_->layoutAttributesForElements(query)) {
        const IndexPath p = a.indexPath;
        if (p.section < 0 || p.section >= int(impl_->counts_->size())) continue;
        // The section was checked above, so the index is in range. Only cells are held to the item
        // count; a supplementary view needs just a valid section.
        if (a.category == CollectionElementCategory::cell && (p.item < 0 || p.item >= (*impl_->counts_)[std::size_t(p.section)]))
            continue;
        if (a.category == CollectionElementCategory::decorationView) continue;
        Key key{a.category == CollectionElementCategory::cell ? std::string() : a.elementKind, p};
        // If the layout reports an element twice, the first attributes win, so one key has one
        // view.
        if (!wantedKeys.insert(key).second) continue;
        wanted.push_back(mirrored(std::move(a)));
    }
    for (auto it = impl_->shown_.begin(); it != impl_->shown_.end();) {
        if (wantedKeys.count(it->first)) {
            ++it;
            continue;
        }
        // The key is copied and the entry erased before recycle() calls the delegate; by then the
        // view no longer counts as shown.
        auto key = it->first;
        auto item = std::move(it->second);
        it = impl_->shown_.erase(it);
        recycle(key, std::move(item));
    }
    auto ds = dataSource();
    auto d = delegate();
    for (const auto& a : wanted) {
        const bool isCell = a.category == CollectionElementCategory::cell;
        Key key{isCell ? std::string() : a.elementKind, a.indexPath};
        auto existing = impl_->shown_.find(key);
        std::shared_ptr<CollectionReusableView> view;
        const bool fresh = existing == impl_->shown_.end();
        if (!fresh) {
            view = existing->second.view;
            // Unchanged attributes need no work, so a view that keeps its place in the content
            // during scrolling is left alone and apply() is not called again.
            if (existing->second.attributes == a) continue;
        } else {
            if (!ds) continue;
            if (isCell) {
                view = ds->cellForItem(*this, a.indexPath);
                // The flag is true only between a dequeue and the view's use here, so a cell built
                // by hand, or one already shown and not dequeued again, is refused.
                if (!view || !view->dequeued_)
                    throw InconsistencyError(
                        "the cell returned from -collectionView:cellForItemAtIndexPath: does not have a "
                        "reuseIdentifier - cells must be retrieved by calling "
                        "-dequeueReusableCellWithReuseIdentifier:forIndexPath:");
            } else {
                view = ds->viewForSupplementaryElement(*this, a.elementKind, a.indexPath);
                if (!view || !view->dequeued_)
                    throw InconsistencyError(
                        "the view returned from -collectionView:viewForSupplementaryElementOfKind:atIndexPath: (" +
                        a.elementKind + ", " + a.indexPath.description() +
                        ") was not retrieved by calling "
                        "-dequeueReusableSupplementaryViewOfKind:withReuseIdentifier:forIndexPath:");
            }
            view->dequeued_ = false;
        }
        view->setFrame(a.frame);
        view->setAlpha(a.alpha);
        view->setHidden(a.isHidden);
        view->layer()->setZPosition(a.zIndex);
        view->apply(a);
        // Recorded before the delegate is told below, so cellForItem() already finds the view
        // during willDisplayCell().
        impl_->shown_[key] = Shown{view, a};
        if (!fresh) continue;
        // A pooled cell may still carry the selected state of the item it showed before, so the
        // state is set either way.
        if (isCell) static_cast<CollectionViewCell&>(*view).setSelected(impl_->selected_.count(a.indexPath) != 0);
        if (view->superview().get() != this) addSubview(view);
        if (d) {
            if (isCell)
                d->willDisplayCell(*this, static_cast<CollectionViewCell&>(*view), a.indexPath);
            else
                d->willDisplaySupplementaryView(*this, *view, a.elementKind, a.indexPath);
        }
    }
}

// Scrolling needs a new pass even if the layout stays valid, because other elements come into the
// bounds. The layout itself is prepared again only if it asks for that.
void CollectionView::contentOffsetDidChange() {
    if (impl_->layout_ && impl_->layout_->shouldInvalidateLayout(bounds())) impl_->layout_->invalid_ = true;
    setNeedsLayout();
}

Point CollectionView::targetContentOffsetForRelease(Point proposed, Point velocity) {
    if (!impl_->layout_) return proposed;
    prepareLayoutIfNeeded();
    return impl_->layout_->targetContentOffset(proposed, velocity);
}

// ---- what is shown ------------------------------------------------------------------------

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> cells;
    for (const auto& [key, item] : impl_->shown_)
        if (key.first.empty()) cells.push_back(std::static_pointer_cast<CollectionViewCell>(item.view));
    return cells;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> paths;
    for (const auto& [key, item] : impl_->shown_)
        if (key.first.empty()) paths.push_back(key.second);
    return paths;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (const auto& [key, item] : impl_->shown_)
        if (key.first.empty() && item.view.get() == &cell) return key.second;
    return std::nullopt;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(IndexPath indexPath) const {
    auto it = impl_->shown_.find(Key{"", indexPath});
    return it == impl_->shown_.end() ? nullptr : std::static_pointer_cast<CollectionViewCell>(it->second.view);
}

std::vector<std::shared_ptr<CollectionReusableView>> CollectionView::visibleSupplementaryViews(
    const std::string& kind) const {
    std::vector<std::shared_ptr<CollectionReusableView>> views;
    for (const auto& [key, item] : impl_->shown_)
        if (key.first == kind) views.push_back(item.view);
    return views;
}

// Looks at frames as they are shown, mirrored ones included, and only at cells now on show, so a
// point over an item outside the bounds can give nullopt.
std::optional<IndexPath> CollectionView::indexPathForItem(Point point) {
    for (const auto& [key, item] : impl_->shown_)
        if (key.first.empty() && item.attributes.frame.contains(point)) return key.second;
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItem(IndexPath indexPath) {
    if (!impl_->layout_) return std::nullopt;
    prepareLayoutIfNeeded();
    auto a = impl_->layout_->layoutAttributesForItem(indexPath);
    if (!a) return std::nullopt;
    return mirrored(*a);
}

// An item outside the counts throws. numberOfItems() gives 0 for a bad section, so the message can
// be built for that case too.
void CollectionView::scrollToItem(IndexPath indexPath, CollectionViewScrollPosition position, bool animated) {
    ensureCounts();
    if (indexPath.section < 0 || indexPath.section >= int(impl_->counts_->size()) || indexPath.item < 0 ||
        indexPath.item >= (*impl_->counts_)[std::size_t(indexPath.section)])
        throw InconsistencyError("Attempted to scroll the collection view to an out-of-bounds item (" +
                                 std::to_string(indexPath.item) + ") when there are only " +
                                 std::to_string(numberOfItems(indexPath.section)) + " items in section " +
                                 std::to_string(indexPath.section) + ".");
    auto a = layoutAttributesForItem(indexPath);
    if (!a) return;
    const Rect f = a->frame;
    const unsigned p = static_cast<unsigned>(position);
    const Size size = bounds().size;
    const EdgeInsets inset = adjustedContentInset();
    if ((p & 63u) == 0) {
        scrollRectToVisible(f, animated);
        return;
    }
    // An axis without a flag keeps its present offset, and with two flags for one axis the later
    // line wins. For bottom, an item ending at 500 in a view 400 high with an inset of 20 gives
    // 500 - 400 + 20 = 120, which puts the item's end right at the inset.
    Point offset = contentOffset();
    if (p & unsigned(CollectionViewScrollPosition::top)) offset.y = f.minY() - inset.top;
    if (p & unsigned(CollectionViewScrollPosition::centeredVertically)) offset.y = f.midY() - size.height / 2;
    if (p & unsigned(CollectionViewScrollPosition::bottom)) offset.y = f.maxY() - size.height + inset.bottom;
    if (p & unsigned(CollectionViewScrollPosition::left)) offset.x = f.minX() - inset.left;
    if (p & unsigned(CollectionViewScrollPosition::centeredHorizontally)) offset.x = f.midX() - size.width / 2;
    if (p & unsigned(CollectionViewScrollPosition::right)) offset.x = f.maxX() - size.width + inset.right;
    // Items near either end cannot always reach the wanted place, so the offset is held to the
    // scrollable range.
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    offset = {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
    setContentOffset(offset, animated);
}

// ---- selection ----------------------------------------------------------------------------

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return std::vector<IndexPath>(impl_->selected_.begin(), impl_->selected_.end());
}

// Changes the selection without telling the delegate, unlike simulateTap(). A null index path
// clears everything, and so does a new item in single selection; this clearing happens even when
// selection is off.
void CollectionView::selectItem(std::optional<IndexPath> indexPath, bool animated,
                                CollectionViewScrollPosition position) {
    if (!impl_->allowsMultipleSelection_ || !indexPath) {
        for (const auto& p : impl_->selected_)
            if (auto cell = cellForItem(p)) cell->setSelected(false);
        impl_->selected_.clear();
    }
    if (!indexPath || !impl_->allowsSelection_) return;
    impl_->selected_.insert(*indexPath);
    // An item without a cell is just remembered; layoutSubviews() marks its cell when it comes in.
    if (auto cell = cellForItem(*indexPath)) cell->setSelected(true);
    if (position != CollectionViewScrollPosition::none) scrollToItem(*indexPath, position, animated);
}

void CollectionView::deselectItem(IndexPath indexPath, bool) {
    impl_->selected_.erase(indexPath);
    if (auto cell = cellForItem(indexPath)) cell->setSelected(false);
}

// Asks the delegate before each change and returns true only when the item was selected. A refused
// highlight ends the tap before anything changes. In multiple selection a tap on a selected item
// deselects it and returns false; in single selection such a tap selects it again, with another
// didSelectItem() call.
bool CollectionView::simulateTap(IndexPath indexPath) {
    if (!impl_->allowsSelection_) return false;
    auto d = delegate();
    if (d && !d->shouldHighlightItem(*this, indexPath)) return false;
    auto cell = cellForItem(indexPath);
    if (cell) cell->setHighlighted(true);
    if (d) d->didHighlightItem(*this, indexPath);
    if (cell) cell->setHighlighted(false);
    if (d) d->didUnhighlightItem(*this, indexPath);
    if (impl_->selected_.count(indexPath) && impl_->allowsMultipleSelection_) {
        if (d && !d->shouldDeselectItem(*this, indexPath)) return false;
        deselectItem(indexPath, true);
        if (d) d->didDeselectItem(*this, indexPath);
        return false;
    }
    if (d && !d->shouldSelectItem(*this, indexPath)) return false;
    if (!impl_->allowsMultipleSelection_) {
        // A copy, because deselectItem() erases from the set while the loop runs.
        auto previous = impl_->selected_;
        for (const auto& p : previous) {
            if (p == indexPath) continue;
            deselectItem(p, true);
            if (d) d->didDeselectItem(*this, p);
        }
    }
    impl_->selected_.insert(indexPath);
    if (cell) cell->setSelected(true);
    if (d) d->didSelectItem(*this, indexPath);
    return true;
}

} // namespace kestrevane::platform
