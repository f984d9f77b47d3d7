#pragma once
// What the game reader asks of an opener that wants to answer for the game itself (the
// in-app message reader). A reader without one uses the host's callbacks. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

class GoodsObjectProtocol;

class GameReaderDelegate {
public:
    virtual ~GameReaderDelegate() = default;
    /// The page asks to open a link.
    virtual void openUrl(const std::string& link) = 0;
    /// The page completed (or a reader whose page never loaded was closed: empty data, no
    /// result, no link, story 0, slide 0, `withoutStory` true).
    virtual void gameComplete(const std::string& data, const std::optional<platform::UserInfo>& result,
                              const std::optional<std::string>& openUrl, std::int64_t storyID, std::int64_t slideIndex,
                              bool withoutStory) = 0;
    virtual void getGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) = 0;
    virtual void goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) = 0;
};

} // namespace kestrevane
