#pragma once
// What the story list and the user-story list share: the host's properties that the
// collection delegate also uses, and the host callbacks both lists offer. Each setter keeps
// the value and passes it on to the delegate at once (`setOnActionWith` becomes the delegate's
// `storyReader`); setting `direction` also switches the flow layout's scroll direction and
// reloads. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/core/StoriesType.h"
#include "KestrevaneSDK/lists/EditorCellProtocol.h"
#include "KestrevaneSDK/lists/ListDirection.h"
#include "KestrevaneSDK/lists/StoryCellProtocol.h"
#include "KestrevaneSDK/lists/StoryViewCollectionDelegate.h"
#include "KestrevaneSDK/lists/VisibleStoryItem.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/platform/ui/IndexPath.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class Reader;

class StoryListBase : public platform::View {
public:
    using GoodsObjectsRequest = std::function<void(const std::vector<std::string>&, GoodsCompletion)>;

    std::shared_ptr<platform::ViewController> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<platform::ViewController>& target);
    std::shared_ptr<EditorCellProtocol> editorCell() const { return editorCell_; }
    void setEditorCell(std::shared_ptr<EditorCellProtocol> cell);
    std::shared_ptr<StoryCellProtocol> storyCell() const { return storyCell_; }
    void setStoryCell(std::shared_ptr<StoryCellProtocol> cell);
    bool isEditorEnabled() const { return isEditorEnabled_; }
    /// Takes effect with the next redraw (no reload).
    void setIsEditorEnabled(bool enabled);
    const std::optional<ListDirection>& direction() const { return direction_; }
    void setDirection(std::optional<ListDirection> direction);

    std::function<void(bool, const StoriesType&)> storiesDidUpdated;
    const std::function<void(const std::string&, ActionType, const StoriesType&)>& onActionWith() const {
        return onActionWith_;
    }
    void setOnActionWith(std::function<void(const std::string&, ActionType, const StoriesType&)> handler);
    std::function<void(const StoriesType&)> storyReaderWillShow;
    std::function<void(const StoriesType&)> storyReaderDidClose;
    const std::function<void()>& favoriteCellDidSelect() const { return favoriteCellDidSelect_; }
    void setFavoriteCellDidSelect(std::function<void()> handler);
    const std::function<void()>& editorCellDidSelect() const { return editorCellDidSelect_; }
    void setEditorCellDidSelect(std::function<void()> handler);
    const std::function<void(const std::vector<VisibleStoryItem>&)>& onVisibleAreaUpdated() const {
        return onVisibleAreaUpdated_;
    }
    void setOnVisibleAreaUpdated(std::function<void(const std::vector<VisibleStoryItem>&)> handler);
    GoodsObjectsRequest getGoodsObject;
    std::function<void(const std::shared_ptr<GoodsObjectProtocol>&, const StoriesType&)> goodItemSelected;
    const std::function<platform::Size()>& sizeForItem() const { return sizeForItem_; }
    void setSizeForItem(std::function<platform::Size()> answer);
    const std::function<platform::EdgeInsets()>& insetForSection() const { return insetForSection_; }
    void setInsetForSection(std::function<platform::EdgeInsets()> answer);
    const std::function<double()>& minimumLineSpacingForSection() const { return minimumLineSpacingForSection_; }
    void setMinimumLineSpacingForSection(std::function<double()> answer);
    const std::function<double()>& minimumInteritemSpacingForSection() const {
        return minimumInteritemSpacingForSection_;
    }
    void setMinimumInteritemSpacingForSection(std::function<double()> answer);

    std::shared_ptr<StoryViewCollectionDelegate> collectionDelegate;
    std::shared_ptr<platform::CollectionView> collectionView;

protected:
    /// Default story and editor cells, a one-row horizontal strip.
    explicit StoryListBase(const platform::Rect& frame);
    /// The flow layout's scroll direction for `direction` (a strip unless vertical).
    static platform::ScrollDirection scrollDirection(const std::optional<ListDirection>& direction);
    /// Hands the shared properties to `collectionDelegate` (made by the list, with its own
    /// settings) and puts a collection view filling the list under it.
    void installCollection();
    /// A story update for the item at `indexPath`: when `reader` sent it and is open, the list
    /// scrolls to the item (if `scroll`) and the zoom transition closes onto it; its cover is
    /// marked opened shortly after.
    void followStory(const std::shared_ptr<Reader>& reader, const platform::UserInfo& info,
                     const platform::IndexPath& indexPath, bool scroll);

    std::weak_ptr<platform::ViewController> target_;
    std::shared_ptr<EditorCellProtocol> editorCell_;
    std::shared_ptr<StoryCellProtocol> storyCell_;
    bool isEditorEnabled_ = false;
    std::optional<ListDirection> direction_;
    std::function<void(const std::string&, ActionType, const StoriesType&)> onActionWith_;
    std::function<void()> favoriteCellDidSelect_;
    std::function<void()> editorCellDidSelect_;
    std::function<void(const std::vector<VisibleStoryItem>&)> onVisibleAreaUpdated_;
    std::function<platform::Size()> sizeForItem_;
    std::function<platform::EdgeInsets()> insetForSection_;
    std::function<double()> minimumLineSpacingForSection_;
    std::function<double()> minimumInteritemSpacingForSection_;
};

} // namespace kestrevane
