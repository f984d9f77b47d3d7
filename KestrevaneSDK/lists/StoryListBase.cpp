/*
 * Holds the settings a host gives a list and passes them to the collection delegate, which answers
 * the collection view. Setters work before the delegate exists, when they only store the value,
 * and afterwards, when they write to both places. The concrete list creates `collectionDelegate`
 * and then calls `installCollection()`, which copies stored settings into it and builds the
 * collection view. From then on `followStory` keeps the visible cells and the zoom transition in
 * step with the story being read.
 */
#include "KestrevaneSDK/lists/StoryListBase.h"

#include <any>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/lists/EditorCell.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/lists/ZoomTransitionDelegate.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryViewDelegate.h"

namespace kestrevane {

namespace {

constexpr double kOpenedMarkDelay = 0.3;

/// Whether the "reader" of a story update is `reader` (a page sends its reader as the page's
/// delegate, a list tap as the reader itself).
bool updateFromReader(const platform::UserInfo& info, const std::shared_ptr<Reader>& reader) {
    // Leaving early also keeps a null pointer stored under "reader" from comparing equal to a list
    // that has no reader.
    if (!reader) return false;
    auto it = info.find("reader");
    if (it == info.end()) return false;
    // `std::any_cast` matches only the exact type that was stored: a stored
    // `shared_ptr<CurrentStoryViewDelegate>` is not found by asking for `shared_ptr<Reader>`. Each
    // form a sender may use therefore needs its own attempt.
    if (auto r = std::any_cast<std::shared_ptr<Reader>>(&it->second)) return r->get() == reader.get();
    // The list's reader is converted to the same base type before comparing, because a base part
    // of an object can have a different address from the whole object.
    if (auto d = std::any_cast<std::shared_ptr<CurrentStoryViewDelegate>>(&it->second))
        return d->get() == static_cast<CurrentStoryViewDelegate*>(reader.get());
    if (auto p = std::any_cast<std::shared_ptr<ReaderProtocol>>(&it->second))
        return p->get() == static_cast<ReaderProtocol*>(reader.get());
    return false;
}

} // namespace

// Creates neither delegate nor collection view. Both stay null until the concrete list sets itself
// up, which is why the setters test for them.
StoryListBase::StoryListBase(const platform::Rect& frame)
    : platform::View(frame), editorCell_(std::make_shared<EditorCell>()), storyCell_(std::make_shared<StoryCell>()),
      direction_(ListDirection::horizontal(1)) {}

platform::ScrollDirection StoryListBase::scrollDirection(const std::optional<ListDirection>& direction) {
    // The optional is tested before it is read, so a list without a direction scrolls
    // horizontally.
    return direction && direction->isVertical() ? platform::ScrollDirection::vertical
                                                : platform::ScrollDirection::horizontal;
}

void StoryListBase::setTarget(const std::shared_ptr<platform::ViewController>& target) {
    // Only a weak reference is kept here, so the list does not keep the host's controller alive
    // and `target()` returns null once it is gone.
    target_ = target;
    if (collectionDelegate) collectionDelegate->target = target;
}

void StoryListBase::setEditorCell(std::shared_ptr<EditorCellProtocol> cell) {
    // The delegate is given the member, not `cell`, which is empty after the move. The other
    // setters that move their argument follow the same order.
    editorCell_ = std::move(cell);
    if (collectionDelegate) collectionDelegate->editorCell = editorCell_;
}

void StoryListBase::setStoryCell(std::shared_ptr<StoryCellProtocol> cell) {
    storyCell_ = std::move(cell);
    if (collectionDelegate) collectionDelegate->storyCell = storyCell_;
}

void StoryListBase::setIsEditorEnabled(bool enabled) {
    isEditorEnabled_ = enabled;
    if (collectionDelegate) collectionDelegate->isEditorEnabled = enabled;
}

void StoryListBase::setDirection(std::optional<ListDirection> direction) {
    direction_ = direction;
    // The delegate must know the new direction before the reload at the end asks for the items
    // again.
    if (collectionDelegate) collectionDelegate->direction = direction;
    // Before installation there is nothing to switch: `installCollection()` builds the layout from
    // `direction_`.
    if (!collectionView) return;
    // With a layout that is not a flow layout the cast gives null, the scroll direction stays as
    // it is, and only the reload happens.
    if (auto flow = std::dynamic_pointer_cast<platform::CollectionViewFlowLayout>(collectionView->collectionViewLayout()))
        flow->setScrollDirection(scrollDirection(direction));
    collectionView->reloadData();
}

void StoryListBase::setOnActionWith(std::function<void(const std::string&, ActionType, const StoriesType&)> handler) {
    onActionWith_ = std::move(handler);
    if (collectionDelegate) collectionDelegate->storyReader = onActionWith_;
}

void StoryListBase::setFavoriteCellDidSelect(std::function<void()> handler) {
    favoriteCellDidSelect_ = std::move(handler);
    if (collectionDelegate) collectionDelegate->favoriteCellDidSelect = favoriteCellDidSelect_;
}

void StoryListBase::setEditorCellDidSelect(std::function<void()> handler) {
    editorCellDidSelect_ = std::move(handler);
    if (collectionDelegate) collectionDelegate->editorCellDidSelect = editorCellDidSelect_;
}

void StoryListBase::setOnVisibleAreaUpdated(std::function<void(const std::vector<VisibleStoryItem>&)> handler) {
    onVisibleAreaUpdated_ = std::move(handler);
    if (collectionDelegate) collectionDelegate->onVisibleAreaUpdated = onVisibleAreaUpdated_;
}

void StoryListBase::setSizeForItem(std::function<platform::Size()> answer) {
    sizeForItem_ = std::move(answer);
    if (collectionDelegate) collectionDelegate->onSizeForItem = sizeForItem_;
}

void StoryListBase::setInsetForSection(std::function<platform::EdgeInsets()> answer) {
    insetForSection_ = std::move(answer);
    if (collectionDelegate) collectionDelegate->onInsetForSection = insetForSection_;
}

void StoryListBase::setMinimumLineSpacingForSection(std::function<double()> answer) {
    minimumLineSpacingForSection_ = std::move(answer);
    if (collectionDelegate) collectionDelegate->onMinimumLineSpacingForSection = minimumLineSpacingForSection_;
}

void StoryListBase::setMinimumInteritemSpacingForSection(std::function<double()> answer) {
    minimumInteritemSpacingForSection_ = std::move(answer);
    if (collectionDelegate) collectionDelegate->onMinimumInteritemSpacingForSection = minimumInteritemSpacingForSection_;
}

void StoryListBase::installCollection() {
    // `collectionDelegate` must already be set, since it is dereferenced here.
    auto& d = *collectionDelegate;
    d.direction = direction_;
    d.storyCell = storyCell_;
    d.isEditorEnabled = isEditorEnabled_;
    d.editorCell = editorCell_;
    d.storyReader = onActionWith_;
    d.editorCellDidSelect = editorCellDidSelect_;
    d.favoriteCellDidSelect = favoriteCellDidSelect_;
    d.onSizeForItem = sizeForItem_;
    d.onInsetForSection = insetForSection_;
    d.onMinimumLineSpacingForSection = minimumLineSpacingForSection_;
    d.onMinimumInteritemSpacingForSection = minimumInteritemSpacingForSection_;
    // The style is read once, at installation. `followStory` tests both the style and the
    // transition delegate, because the style may have changed in the meantime.
    if (Kestrevane::shared().presentationStyle == PresentationStyle::zoom)
        d.transitionDelegate = std::make_shared<ZoomTransitionDelegate>();

    auto layout = std::make_shared<platform::CollectionViewFlowLayout>();
    layout->setScrollDirection(scrollDirection(direction_));
    collectionView = std::make_shared<platform::CollectionView>(platform::Rect(), layout);
    collectionView->setDataSource(collectionDelegate);
    collectionView->setDelegate(collectionDelegate);
    // The view starts with an empty rectangle and gets its size from the constraints below.
    // Translating the autoresizing mask would add constraints for that empty frame and conflict
    // with them.
    collectionView->setTranslatesAutoresizingMaskIntoConstraints(false);
    collectionView->setBackgroundColor(platform::Color::clear());
    collectionView->setShowsHorizontalScrollIndicator(false);
    // Must come before the constraints are activated, because they tie the view to its superview.
    addSubview(collectionView);
    d.collectionView = collectionView;
    const platform::LayoutConstraint::Views views{{"collectionView", collectionView}};
    // In the visual format "|" is the superview's edge, so this string pins the left and right
    // sides with no margin and the "V:" one pins top and bottom.
    auto constraints = platform::LayoutConstraint::constraints("|-(0)-[collectionView]-(0)-|", {}, views);
    auto vertical = platform::LayoutConstraint::constraints("V:|-(0)-[collectionView]-(0)-|", {}, views);
    constraints.insert(constraints.end(), vertical.begin(), vertical.end());
    platform::LayoutConstraint::activate(constraints);
}

void StoryListBase::followStory(const std::shared_ptr<Reader>& reader, const platform::UserInfo& info,
                                const platform::IndexPath& indexPath, bool scroll) {
    // Scrolling and framing are for updates sent by this list's own open reader. The opened mark
    // further down is set for an update from elsewhere too.
    if (updateFromReader(info, reader) && reader->isOpened() && collectionView) {
        // Only an item the collection view shows can be scrolled to or framed.
        const bool known = indexPath.item < collectionView->numberOfItems(0);
        if (scroll && known) collectionView->scrollToItem(indexPath, platform::CollectionViewScrollPosition::left, true);
        auto zoom = collectionDelegate ? collectionDelegate->transitionDelegate : nullptr;
        if (Kestrevane::shared().presentationStyle == PresentationStyle::zoom && zoom) {
            zoom->sourceView = collectionView;
            // With 5 items, item 5 is not known (5 < 5 is false), so the frame is cleared and the
            // transition does not keep the frame of the story before it.
            const auto attributes = known ? collectionView->layoutAttributesForItem(indexPath) : std::nullopt;
            zoom->frame = attributes ? std::optional<platform::Rect>(attributes->frame) : std::nullopt;
        }
    }
    // Held weakly, so the pending block does not keep a removed list alive.
    std::weak_ptr<StoryListBase> weak = std::static_pointer_cast<StoryListBase>(shared_from_this());
    platform::MainQueue::shared().asyncAfter(kOpenedMarkDelay, [weak, indexPath] {
        auto self = weak.lock();
        if (!self || !self->collectionView) return;
        // The cell is looked up after the delay. An item that is off screen then has no cell, and
        // a cell that is not a story cell fails the cast; neither is marked.
        if (auto cell = std::dynamic_pointer_cast<StoryCellProtocol>(self->collectionView->cellForItem(indexPath)))
            cell->setOpened(true);
    });
}

} // namespace kestrevane
