#pragma once
// A product item of the goods widget. The host makes the items for a slide's SKUs; the
// library hands them on unchanged, from the host's `getGoodsObject` callback to the cells and
// back to the host's `goodItemSelected` callback, and reads none of their members itself
// (only the default cell reads the fields of `GoodObject`).
//
// The SKU is read and written through `sku()` / `setSku()`.
#include <optional>
#include <string>

namespace kestrevane {

class GoodsObjectProtocol {
public:
    virtual ~GoodsObjectProtocol() = default;
    virtual std::optional<std::string> sku() const = 0;
    virtual void setSku(std::optional<std::string> sku) = 0;
};

} // namespace kestrevane
