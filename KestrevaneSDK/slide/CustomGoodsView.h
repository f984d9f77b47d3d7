#pragma once
// The base of a host's own goods screen. A host derives from it, puts one instance into the
// entry object's `goodsView` option, and the library then shows that view full screen over
// the story or game reader (inside its own controller) instead of the built-in widget, each
// time a slide's goods widget opens. The library adds nothing to the view.
//
// - `setSKUItems(skus)` is called once per presentation, as the screen loads; the base keeps
//   the list (`skus()`). An override shows the products (and calls the base to keep the list).
// - `setReaderFrame(frame)` follows at once with the frame of the reader being covered; the
//   base keeps it (`readerFrame()`).
// - The host calls `goodsItemClick(sku)` when the user picks a product (reported as a goods
//   click; the screen stays open) and `close()` when its screen is done. Both do nothing
//   when the view is not on screen for the library.
// The same instance serves every presentation, so `skus()` and `readerFrame()` hold the
// values of the latest one. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class CustomGoodsViewDelegate;

class CustomGoodsView : public platform::View {
public:
    explicit CustomGoodsView(const platform::Rect& frame = {});

    virtual void setSKUItems(const std::vector<std::string>& skus);
    virtual void setReaderFrame(const platform::Rect& frame);
    void goodsItemClick(const std::string& sku);
    void close();

    const std::optional<std::vector<std::string>>& skus() const { return skus_; }
    const std::optional<platform::Rect>& readerFrame() const { return readerFrame_; }

private:
    friend class CustomGoodsController;
    std::weak_ptr<CustomGoodsViewDelegate> delegate_;
    std::optional<std::vector<std::string>> skus_;
    std::optional<platform::Rect> readerFrame_;
};

} // namespace kestrevane
