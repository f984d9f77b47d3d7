#pragma once
// What a story reader asks of its owner (the entry object, a story list, the in-app message
// reader), in this order: follow a link, a goods item was picked, the reader will show, the
// reader closed, goods objects are needed, show a story by id. Main queue only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ActionType.h"
#include "KestrevaneSDK/core/GoodsFailure.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

class ReaderProtocol;
class GoodsObjectProtocol;

using GoodsObjects = std::vector<std::shared_ptr<GoodsObjectProtocol>>;
using GoodsCompletion = std::function<void(Result<GoodsObjects, GoodsFailure>)>;

class ReaderDeleagate {
public:
    virtual ~ReaderDeleagate() = default;
    virtual void readerOpenLink(const std::shared_ptr<ReaderProtocol>& reader, ActionType type,
                                const std::string& link) = 0;
    virtual void readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>& reader,
                                        const std::shared_ptr<GoodsObjectProtocol>& item) = 0;
    virtual void readerWillShow(const std::shared_ptr<ReaderProtocol>& reader) = 0;
    virtual void readerDidClose(const std::shared_ptr<ReaderProtocol>& reader) = 0;
    /// `complete` is called exactly once.
    virtual void readerGetGoodsObject(const std::vector<std::string>& skus,
                                      GoodsCompletion complete) = 0;
    virtual void readerShowStory(const std::shared_ptr<ReaderProtocol>& reader, long storyID,
                                 int slideIndex, std::optional<PanelSettings> panelSettings) = 0;
};

} // namespace kestrevane
