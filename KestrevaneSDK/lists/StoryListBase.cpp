#include "KestrevaneSDK/lists/StoryListBase.h"

#include "KestrevaneSDK/lists/EditorCell.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"

namespace kestrevane {

StoryListBase::StoryListBase(const platform::Rect& frame)
    : platform::View(frame), editorCell_(std::make_shared<EditorCell>()), storyCell_(std::make_shared<StoryCell>()),
      direction_(ListDirection::horizontal(1)) {}

platform::ScrollDirection StoryListBase::scrollDirection(const std::optional<ListDirection>& direction) {
    return direction && direction->isVertical() ? platform::ScrollDirection::vertical
                                                : platform::ScrollDirection::horizontal;
}

void StoryListBase::setTarget(const std::shared_ptr<platform::ViewController>& target) {
    target_ = target;
    if (collectionDelegate) collectionDelegate->target = target;
}

void StoryListBase::setEditorCell(std::shared_ptr<EditorCellProtocol> cell) {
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
    if (collectionDelegate) collectionDelegate->direction = direction;
    if (!collectionView) return;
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

} // namespace kestrevane
