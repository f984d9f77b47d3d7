// Batch updates of CollectionView: recording the changes, checking the counts as the
// platform does, and carrying visible cells and the selection over to their new index paths.
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewImpl.h"

#include <algorithm>

namespace kestrevane::platform {

namespace {
bool contains(const std::set<int>& s, int v) { return s.count(v) != 0; }
} // namespace

CollectionView::CollectionView(const Rect& frame, const std::shared_ptr<CollectionViewLayout>& layout)
    : ScrollView(frame), impl_(new Impl()) {
    impl_->layout_ = layout;
}

// Defaulted here rather than in the header, which only forward declares `Impl`; its definition has
// to be in view where `impl_` is destroyed.
CollectionView::~CollectionView() = default;

// Common path of the insert, delete, move and reload calls. `op` runs before this returns, or not
// at all, so the callers' lambdas may capture their arguments by reference.
void CollectionView::record(const std::function<void(BatchOps&)>& op) {
    if (impl_->batch_) {
        op(*impl_->batch_);
        return;
    }
    // `op` is dropped here: the reload reads the data source as it stands, which already includes
    // the change.
    if (!impl_->counts_) {  // nothing loaded yet: there is nothing to check against
        reloadData();
        return;
    }
    BatchOps ops;
    op(ops);
    applyBatch(ops, {});
}

// Does nothing outside a batch. Inside one, the flag makes performBatchUpdates discard the
// recorded changes and reload once `updates` returns.
void CollectionView::markBatchReloaded() {
    if (impl_->batch_) impl_->batch_->reloadedAll = true;
}

void CollectionView::reloadItems(const std::vector<IndexPath>& p) {
    record([&](BatchOps& o) { o.reloadedItems.insert(o.reloadedItems.end(), p.begin(), p.end()); });
}
void CollectionView::reloadSections(const std::set<int>& s) {
    record([&](BatchOps& o) { o.reloadedSections.insert(s.begin(), s.end()); });
}
// Inserted paths use the numbering after the update, while deleted and reloaded ones use the
// numbering before it; applyBatch checks each against the matching counts.
void CollectionView::insertItems(const std::vector<IndexPath>& p) {
    record([&](BatchOps& o) { o.insertedItems.insert(o.insertedItems.end(), p.begin(), p.end()); });
}
void CollectionView::deleteItems(const std::vector<IndexPath>& p) {
    record([&](BatchOps& o) { o.deletedItems.insert(o.deletedItems.end(), p.begin(), p.end()); });
}
// `from` is an index path before the update, `to` one after it.
void CollectionView::moveItem(IndexPath from, IndexPath to) {
    record([&](BatchOps& o) { o.movedItems.emplace_back(from, to); });
}
void CollectionView::insertSections(const std::set<int>& s) {
    record([&](BatchOps& o) { o.insertedSections.insert(s.begin(), s.end()); });
}
void CollectionView::deleteSections(const std::set<int>& s) {
    record([&](BatchOps& o) { o.deletedSections.insert(s.begin(), s.end()); });
}
void CollectionView::moveSection(int from, int to) {
    record([&](BatchOps& o) { o.movedSections.emplace_back(from, to); });
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    // The inner changes land in the outer batch's record and are checked together with it, so the
    // counts need to agree only when the outermost `updates` has returned. The inner completion is
    // timed from this call.
    if (impl_->batch_) {  // nested: joins the running batch
        if (updates) updates();
        if (completion) View::animate(batchUpdateAnimationDuration, {}, std::move(completion));
        return;
    }
    // Taken before `updates` runs, since that code may itself cause the counts to be read. Such
    // counts could already include the change and would be no valid "before" to check against.
    const bool loaded = impl_->counts_.has_value();
    impl_->batch_ = std::make_unique<BatchOps>();
    // Ends the batch even if `updates` throws; otherwise later changes would be appended to a
    // batch that nobody applies. On the normal path the batch is already reset by then, and a
    // second reset is harmless.
    struct Reset {
        std::unique_ptr<BatchOps>& batch;
        ~Reset() { batch.reset(); }
    } reset{impl_->batch_};
    if (updates) updates();
    // The record is taken out and the batch closed before anything is applied, so a change made
    // from a callback during the reload or layout starts its own batch instead of joining a
    // finished one.
    BatchOps ops = std::move(*impl_->batch_);
    impl_->batch_.reset();
    if (!loaded || ops.reloadedAll) {
        reloadData();
        if (completion) View::animate(batchUpdateAnimationDuration, {}, std::move(completion));
        return;
    }
    applyBatch(ops, std::move(completion));
}

// Works in two stages: first every check, using only local data, then the changes to `counts_`,
// `shown_` and `selected_`. A new check belongs in the first stage, or a throw would leave the
// view half updated. Requires `counts_` to be set, which both callers ensure.
void CollectionView::applyBatch(BatchOps& ops, std::function<void(bool)> completion) {
    const std::vector<int> old = *impl_->counts_;
    // The data source must already hold the new data at this point; the recorded changes only
    // explain the difference between `old` and `now`.
    const std::vector<int> now = readCounts();
    const int oldSections = int(old.size()), newSections = int(now.size());
    auto fail = [](const std::string& message) { throw InconsistencyError("Invalid update: " + message); };

    // Sections.
    std::set<int> movedFrom, movedTo;
    for (auto [from, to] : ops.movedSections) {
        movedFrom.insert(from);
        movedTo.insert(to);
    }
    for (int s : ops.deletedSections)
        if (s < 0 || s >= oldSections)
            fail("attempt to delete section " + std::to_string(s) + ", but there are only " +
                 std::to_string(oldSections) + " sections before the update");
    for (int s : ops.reloadedSections)
        if (s < 0 || s >= oldSections)
            fail("attempt to reload section " + std::to_string(s) + ", but there are only " +
                 std::to_string(oldSections) + " sections before the update");
    for (int s : ops.insertedSections)
        if (s < 0 || s >= newSections)
            fail("attempt to insert section " + std::to_string(s) + " but there are only " +
                 std::to_string(newSections) + " sections after the update");
    // Moved sections don't appear here because a move leaves the number of sections unchanged.
    const int expectedSections = oldSections + int(ops.insertedSections.size()) - int(ops.deletedSections.size());
    if (newSections != expectedSections)
        fail("invalid number of sections. The number of sections contained in the collection view after the "
             "update (" + std::to_string(newSections) + ") must be equal to the number of sections contained in the "
             "collection view before the update (" + std::to_string(oldSections) +
             "), plus or minus the number of sections inserted or deleted (" +
             std::to_string(ops.insertedSections.size()) + " inserted, " + std::to_string(ops.deletedSections.size()) +
             " deleted).");
    std::map<int, int> sectionMap;  // old → new
    {
        // Sections not named by a change keep their relative order and fill the positions that
        // inserts and moves leave free. With 4 sections, deleting 1 and inserting 0 gives
        // survivors 0, 2, 3 and slots 1, 2, 3, so 0→1, 2→2 and 3→3.
        std::vector<int> survivors, slots;
        for (int s = 0; s < oldSections; ++s)
            if (!contains(ops.deletedSections, s) && !contains(movedFrom, s)) survivors.push_back(s);
        for (int s = 0; s < newSections; ++s)
            if (!contains(ops.insertedSections, s) && !contains(movedTo, s)) slots.push_back(s);
        for (std::size_t i = 0; i < survivors.size() && i < slots.size(); ++i) sectionMap[survivors[i]] = slots[i];
        for (auto [from, to] : ops.movedSections) sectionMap[from] = to;
    }

    // Items.
    auto oldCount = [&](int s) { return s >= 0 && s < oldSections ? old[std::size_t(s)] : 0; };
    // A section out of range counts as empty, so an item path in it fails the checks below instead
    // of indexing past the vector.
    auto newCount = [&](int s) { return s >= 0 && s < newSections ? now[std::size_t(s)] : 0; };
    for (const auto& p : ops.deletedItems)
        if (p.item < 0 || p.item >= oldCount(p.section))
            fail("attempt to delete item " + std::to_string(p.item) + " from section " + std::to_string(p.section) +
                 " which only contains " + std::to_string(oldCount(p.section)) + " items before the update");
    for (const auto& p : ops.reloadedItems)
        if (p.item < 0 || p.item >= oldCount(p.section))
            fail("attempt to reload item " + std::to_string(p.item) + " from section " + std::to_string(p.section) +
                 " which only contains " + std::to_string(oldCount(p.section)) + " items before the update");
    for (const auto& p : ops.insertedItems)
        if (p.item < 0 || p.item >= newCount(p.section))
            fail("attempt to insert item " + std::to_string(p.item) + " into section " + std::to_string(p.section) +
                 ", but there are only " + std::to_string(newCount(p.section)) + " items in section " +
                 std::to_string(p.section) + " after the update");
    for (const auto& [from, to] : ops.movedItems) {
        if (from.item < 0 || from.item >= oldCount(from.section))
            fail("attempt to move item " + from.description() + " which does not exist before the update");
        if (to.item < 0 || to.item >= newCount(to.section))
            fail("attempt to move item to " + to.description() + " which does not exist after the update");
    }
    // Only sections that exist before and after are checked here; inserted sections have no old
    // count to compare with, and a reloaded section may change to any count.
    for (const auto& [os, ns] : sectionMap) {
        if (contains(ops.reloadedSections, os)) continue;
        int inserted = 0, deleted = 0, movedIn = 0, movedOut = 0;
        for (const auto& p : ops.insertedItems) inserted += p.section == ns;
        for (const auto& p : ops.deletedItems) deleted += p.section == os;
        for (const auto& [from, to] : ops.movedItems) {
            // Sections are compared through the map, as `from` and `to` use different numberings.
            // If section 0 is deleted and 1 becomes 0, a move from section 1 to section 0 stays
            // within one section and changes no count. A move out of a deleted section counts as
            // moved in at its target.
            const bool sameSection = sectionMap.count(from.section) && sectionMap.at(from.section) == to.section;
            if (to.section == ns && !sameSection) ++movedIn;
            if (from.section == os && !sameSection) ++movedOut;
        }
        // For example, 5 items with 2 inserted, 1 deleted and 1 moved in from another section must
        // now be 7.
        const int expected = old[std::size_t(os)] + inserted - deleted + movedIn - movedOut;
        if (now[std::size_t(ns)] != expected)
            fail("invalid number of items in section " + std::to_string(ns) +
                 ". The number of items contained in an existing section after the update (" +
                 std::to_string(now[std::size_t(ns)]) +
                 ") must be equal to the number of items contained in that section before the update (" +
                 std::to_string(old[std::size_t(os)]) +
                 "), plus or minus the number of items inserted or deleted from that section (" +
                 std::to_string(inserted) + " inserted, " + std::to_string(deleted) +
                 " deleted) and plus or minus the number of items moved into or out of that section (" +
                 std::to_string(movedIn) + " moved in, " + std::to_string(movedOut) + " moved out).");
    }

    // Where each old item goes; reloaded items get a fresh cell.
    std::map<IndexPath, IndexPath> itemMap;
    std::set<IndexPath> reloaded(ops.reloadedItems.begin(), ops.reloadedItems.end());
    for (const auto& [os, ns] : sectionMap) {
        if (contains(ops.reloadedSections, os)) continue;
        // `gone` holds old item numbers, `arrived` new ones. Moving item 3 to 0 among 4 items
        // leaves survivors 0, 1, 2 and slots 1, 2, 3, so each shifts by one; the move itself, 3→0,
        // is added after the loop.
        std::set<int> gone, arrived;
        for (const auto& p : ops.deletedItems)
            if (p.section == os) gone.insert(p.item);
        for (const auto& [from, to] : ops.movedItems) {
            if (from.section == os) gone.insert(from.item);
            if (to.section == ns) arrived.insert(to.item);
        }
        for (const auto& p : ops.insertedItems)
            if (p.section == ns) arrived.insert(p.item);
        std::vector<int> survivors, slots;
        for (int i = 0; i < old[std::size_t(os)]; ++i)
            if (!gone.count(i)) survivors.push_back(i);
        for (int i = 0; i < now[std::size_t(ns)]; ++i)
            if (!arrived.count(i)) slots.push_back(i);
        for (std::size_t i = 0; i < survivors.size() && i < slots.size(); ++i)
            itemMap[IndexPath{os, survivors[i]}] = IndexPath{ns, slots[i]};
    }
    // Added separately because the loop treats moved items as gone. This also covers moves between
    // sections and out of deleted or reloaded ones.
    for (const auto& [from, to] : ops.movedItems) itemMap[from] = to;

    // All checks have passed; from here on the view's state changes.
    impl_->counts_ = now;
    std::map<Key, Shown> kept;
    auto shown = std::move(impl_->shown_);
    impl_->shown_.clear();
    for (auto& [key, item] : shown) {
        auto it = itemMap.find(key.second);
        // Only cells, whose kind is empty, can be carried over. Supplementary views are recycled
        // whatever their path, and the layout pass below brings back those it needs.
        if (key.first.empty() && it != itemMap.end() && !reloaded.count(key.second)) {
            // Keeps the stored attributes in step with the new key; the frame is still the old one
            // until the layout pass.
            item.attributes.indexPath = it->second;
            kept.emplace(Key{"", it->second}, std::move(item));
        } else {
            recycle(key, std::move(item));
        }
    }
    impl_->shown_ = std::move(kept);
    // Selection follows items through the map: a reloaded item stays selected, whereas deleted
    // items and unmoved items of a reloaded section drop out.
    std::set<IndexPath> selected;
    for (const auto& p : impl_->selected_)
        if (auto it = itemMap.find(p); it != itemMap.end()) selected.insert(it->second);
    impl_->selected_ = std::move(selected);
    // Without this the layout pass would place the cells by attributes prepared for the old
    // counts.
    if (impl_->layout_) impl_->layout_->invalid_ = true;
    layoutSubviews();
    // The animation block is empty because the layout is already done; the call serves to run the
    // completion after the duration.
    View::animate(batchUpdateAnimationDuration, {}, std::move(completion));
}

} // namespace kestrevane::platform
