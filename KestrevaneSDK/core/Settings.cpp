#include "KestrevaneSDK/core/Settings.h"

#include "KestrevaneSDK/core/Kestrevane.h"

namespace kestrevane {

Settings::Settings(std::string userID, std::optional<std::string> sign, bool anonymous,
                   std::vector<std::string> tags, std::optional<Table> placeholders,
                   std::optional<Table> imagesPlaceholders, std::optional<std::string> lang)
    : userID(anonymous ? std::string(anonymousUserID) : std::move(userID)),
      sign(anonymous ? std::nullopt : std::move(sign)),
      placeholders_(std::move(placeholders)),
      imagesPlaceholders_(std::move(imagesPlaceholders)),
      lang_(std::move(lang)),
      anonymous_(anonymous) {
    auto filtered = Kestrevane::shared().filterTags(tags);
    localTags_ = std::make_shared<TagHolder>(std::make_shared<TagArray>(std::move(filtered)));
}

std::vector<std::string> Settings::tags() const {
    auto array = localTags_->wrappedValue();
    return array ? array->allElements() : std::vector<std::string>{};
}

void Settings::setTags(std::vector<std::string> tags) {
    localTags_->setWrappedValue(std::make_shared<TagArray>(std::move(tags)));
}

} // namespace kestrevane
