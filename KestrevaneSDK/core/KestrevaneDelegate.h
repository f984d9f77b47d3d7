#pragma once
// A host delegate carrying the same information as the host callbacks. The library never
// calls it: the delegate forms of `showSingle` and `showOnboardings` behave as their forms
// without a delegate.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ActionType.h"
#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/core/StoriesType.h"

namespace kestrevane {

class KestrevaneDelegate {
public:
    virtual ~KestrevaneDelegate() = default;
    virtual void storiesDidUpdated(bool isContent, const StoriesType& from) = 0;
    virtual void storyReader(const std::string& actionWith, ActionType type, const StoriesType& from) = 0;
    virtual void storyReaderWillShow(const StoriesType& with) = 0;
    virtual void storyReaderDidClose(const StoriesType& with) = 0;
    virtual void favoriteCellDidSelect() = 0;
    virtual void editorCellDidSelect() = 0;
    virtual void getGoodsObject(const std::vector<std::string>& with, GoodsCompletion complete) = 0;
    virtual void goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item, const StoriesType& with) = 0;
};

} // namespace kestrevane
