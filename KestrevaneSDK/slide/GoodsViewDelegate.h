#pragma once
// What the built-in goods widget asks of its owner (a story page, the game reader). Owners
// adopt it and hand themselves to the widget as its `delegate`; the widget holds them weakly.
// Main thread only.
//
// - `getGoodsObject(skus, complete)`: the items of the SKUs (the owner asks the host).
//   `complete` may be called on any thread; the widget takes the first call for its latest
//   request, on the main queue, and drops every later call and every call for an earlier
//   request. An owner that cannot ask anyone completes with `GoodsFailure::close`, so the
//   widget does not wait for ever.
// - `goodItemSelected(item)`: the user tapped a product; the widget stays open.
// - `goodsViewDidClose(widgetID)`: the widget starts closing (once per widget).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ReaderDeleagate.h"

namespace kestrevane {

class GoodsObjectProtocol;

class GoodsViewDelegate {
public:
    virtual ~GoodsViewDelegate() = default;
    virtual void getGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) = 0;
    virtual void goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) = 0;
    virtual void goodsViewDidClose(const std::optional<std::string>& widgetID) = 0;
};

} // namespace kestrevane
