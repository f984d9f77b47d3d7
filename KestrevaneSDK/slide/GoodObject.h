#pragma once
// The library's own goods item: what the default cell shows. Every field may be read and
// written; `discount` is a second name of `oldPrice` (no storage of its own).
//
// Made with a SKU and the five optional values; there is no item without a SKU. The form
// whose last value is a discount is `withDiscount` (C++ cannot tell two constructors with the
// same parameter types apart); it stores the discount as the old price.
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/slide/GoodsObjectProtocol.h"

namespace kestrevane {

class GoodObject : public GoodsObjectProtocol {
public:
    GoodObject(std::string sku, std::optional<std::string> title, std::optional<std::string> subtitle,
               std::optional<platform::URL> imageURL, std::optional<std::string> price,
               std::optional<std::string> oldPrice);
    GoodObject() = delete;

    static std::shared_ptr<GoodObject> withDiscount(std::string sku, std::optional<std::string> title,
                                                    std::optional<std::string> subtitle,
                                                    std::optional<platform::URL> imageURL,
                                                    std::optional<std::string> price,
                                                    std::optional<std::string> discount);

    std::optional<std::string> sku() const override { return sku_; }
    void setSku(std::optional<std::string> sku) override { sku_ = std::move(sku); }
    /// First text line of the cell.
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    /// Second text line.
    const std::optional<std::string>& subtitle() const { return subtitle_; }
    void setSubtitle(std::optional<std::string> subtitle) { subtitle_ = std::move(subtitle); }
    /// The picture, downloaded by the cell.
    const std::optional<platform::URL>& imageURL() const { return imageURL_; }
    void setImageURL(std::optional<platform::URL> url) { imageURL_ = std::move(url); }
    /// Shown as it is (no number or currency formatting).
    const std::optional<std::string>& price() const { return price_; }
    void setPrice(std::optional<std::string> price) { price_ = std::move(price); }
    /// Reads and writes `oldPrice`.
    const std::optional<std::string>& discount() const { return oldPrice_; }
    void setDiscount(std::optional<std::string> discount) { oldPrice_ = std::move(discount); }
    /// Shown struck through.
    const std::optional<std::string>& oldPrice() const { return oldPrice_; }
    void setOldPrice(std::optional<std::string> oldPrice) { oldPrice_ = std::move(oldPrice); }

private:
    std::optional<std::string> sku_;
    std::optional<std::string> title_;
    std::optional<std::string> subtitle_;
    std::optional<platform::URL> imageURL_;
    std::optional<std::string> price_;
    std::optional<std::string> oldPrice_;
};

} // namespace kestrevane
