/*
 * Keeps the latest products and reader frame for a host's goods view and forwards its clicks and
 * close request through a weak delegate, so both calls do nothing once the controller is gone.
 */
#include "KestrevaneSDK/slide/CustomGoodsView.h"

#include "KestrevaneSDK/slide/CustomGoodsController.h"

namespace kestrevane {

CustomGoodsView::CustomGoodsView(const platform::Rect& frame) : platform::View(frame) {}

void CustomGoodsView::setSKUItems(const std::vector<std::string>& skus) { skus_ = skus; }

void CustomGoodsView::setReaderFrame(const platform::Rect& frame) { readerFrame_ = frame; }

void CustomGoodsView::goodsItemClick(const std::string& sku) {
    if (auto delegate = delegate_.lock()) delegate->goodsItemClick(sku);
}

void CustomGoodsView::close() {
    if (auto delegate = delegate_.lock()) delegate->close();
}

} // namespace kestrevane
