/*
 * Constructs the goods item by moving each value into its field; the discount form goes through
 * the same constructor.
 */
#include "KestrevaneSDK/slide/GoodObject.h"

namespace kestrevane {

// A SKU is required here, but the field is optional, so `setSku` can still clear it later.
GoodObject::GoodObject(std::string sku, std::optional<std::string> title, std::optional<std::string> subtitle,
                       std::optional<platform::URL> imageURL, std::optional<std::string> price,
                       std::optional<std::string> oldPrice)
    : sku_(std::move(sku)),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      imageURL_(std::move(imageURL)),
      price_(std::move(price)),
      oldPrice_(std::move(oldPrice)) {}

std::shared_ptr<GoodObject> GoodObject::withDiscount(std::string sku, std::optional<std::string> title,
                                                     std::optional<std::string> subtitle,
                                                     std::optional<platform::URL> imageURL,
                                                     std::optional<std::string> price,
                                                     std::optional<std::string> discount) {
    // The discount takes the sixth place, that of the old price, so `discount()` and `oldPrice()`
    // return the same value and setting either replaces both.
    return std::make_shared<GoodObject>(std::move(sku), std::move(title), std::move(subtitle), std::move(imageURL),
                                        std::move(price), std::move(discount));
}

} // namespace kestrevane
