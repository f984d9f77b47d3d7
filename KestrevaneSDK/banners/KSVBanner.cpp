/*
 * Reads a place and its banners from JSON, writes them back out as ordered JSON, and readies a
 * banner's slide to be shown from cached files. Decoding nests: the place decodes its list of
 * banners, and a banner decodes its slides and its appearance, so an error thrown deep inside
 * leaves through all of them. Once a banner exists, resolveCachedResources is the one method here
 * that changes it, and its changes are seen by everyone who holds that banner.
 */
#include "KestrevaneSDK/banners/KSVBanner.h"

#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

// ---- appearance ----------------------------------------------------------------------------

KSVBackground KSVBannerAppearance::defaultBackground() {
    KSVBackground background;
    background.alpha = 1.0F;
    background.solidColor = "#FFFFFF";
    return background;
}

std::shared_ptr<KSVBannerAppearance> KSVBannerAppearance::decode(const JSON& value) {
    requireObject(value, "appearance");
    auto appearance = std::make_shared<KSVBannerAppearance>();
    // An absent or null ratio is read as 0.0, which the check below refuses like any other unsound
    // number, so both end at 1.33.
    const double ratio = decodeIfPresent<double>(value, "content_ratio", 0.0);
    // A ratio out of the sound range cannot size a banner (its height would be infinite,
    // negative or absurd).
    appearance->ratio = isSoundContentRatio(ratio) ? ratio : defaultRatio;
    appearance->backgroundColor = decodeIfPresent<std::string>(value, "background_color", "#FFFFFF");
    appearance->background = decodeIfPresent<KSVBackground>(value, "background", defaultBackground());
    return appearance;
}

OrderedJSON KSVBannerAppearance::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["content_ratio"] = ratio;
    result["background_color"] = backgroundColor;
    result["background"] = background.encode();
    return result;
}

// ---- banner ----------------------------------------------------------------------------------

std::shared_ptr<KSVBanner> KSVBanner::decode(const JSON& value) {
    requireObject(value, "banner");
    // The constructor is private, which std::make_shared cannot reach, hence the plain new inside
    // a member function.
    std::shared_ptr<KSVBanner> banner(new KSVBanner());
    // An id of 42 becomes "42". An absent id becomes "0", so two banners without ids compare as
    // equal.
    banner->serverID_ = std::to_string(decodeIfPresent<std::int64_t>(value, "id", 0));
    banner->name = decodeIfPresent<std::string>(value, "name", "");
    banner->hasPlaceholder = decodeIfPresent<bool>(value, "need_placeholders", false);
    banner->appearance = decodeFieldIfPresent(value, "appearance", [](const JSON& json) {
                             return KSVBannerAppearance::decode(json);
                         }).value_or(nullptr);
    // No default is given, so an absent end stays nullopt, distinct from a given 0, and encode
    // leaves the key out. An absent display_from becomes 0 and is written.
    banner->displayTo = decodeIfPresent<std::int64_t>(value, "display_to");
    banner->displayFrom = decodeIfPresent<std::int64_t>(value, "display_from", 0);
    banner->frequencyLimit = decodeIfPresent<std::int64_t>(value, "frequency_limit");
    banner->slides_ = decodeIfPresent<std::vector<Slide>>(value, "slides", {});
    banner->layout_ = decodeIfPresent<std::string>(value, "layout");
    banner->style = decodeIfPresent<std::string>(value, "style", "");
    banner->updatedAt_ = decodeIfPresent<std::int64_t>(value, "updated_at", 0);
    return banner;
}

OrderedJSON KSVBanner::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["id"] = serverID_;
    result["name"] = name;
    result["need_placeholders"] = hasPlaceholder;
    if (appearance) result["appearance"] = appearance->encode();
    if (displayTo) result["display_to"] = *displayTo;
    result["display_from"] = displayFrom;
    if (frequencyLimit) result["frequency_limit"] = *frequencyLimit;
    result["slides"] = encodeList(slides_);
    if (layout_) result["layout"] = *layout_;
    result["style"] = style;
    result["updated_at"] = updatedAt_;
    return result;
}

std::optional<platform::URL> KSVBanner::htmlFileURL() const {
    return cachedHTMLFileURL(StoryType::banner, serverID_, updatedAt_);
}

bool KSVBanner::resolveCachedResources(std::int64_t slideIndex) {
    // With 2 slides, the indexes 0 and 1 pass. A banner without slides gives false even for index
    // 0.
    if (slideIndex < 0 || static_cast<std::uint64_t>(slideIndex) >= slides_.size()) return false;
    Slide& slide = slides_[static_cast<std::size_t>(slideIndex)];
    std::vector<std::shared_ptr<Resource>> needed = slide.resources;
    needed.insert(needed.end(), slide.imagesPlaceholders.begin(), slide.imagesPlaceholders.end());
    for (const auto& resource : needed) {
        if (!resource) continue;
        // Stops at the first missing file: those after it are neither checked nor replaced until a
        // later call gets past it.
        if (!resource->isCached()) return false;
        // A placeholder has to be cached like the rest, but its key stays in the HTML.
        if (fromRawResourceKind(resource->type) == ResourceKind::imagePlaceholder) continue;
        // The empty key needs its own test, because find reports an empty string at position 0 of
        // any text.
        if (resource->key.empty() || slide.html.find(resource->key) == std::string::npos) continue;
        if (const auto file = resource->cachedFileURL()) {
            slide.html = replacingOccurrences(slide.html, resource->key, file->absoluteString());
        }
    }
    // Also reached when the slide needs no files at all.
    return true;
}

// ---- place ------------------------------------------------------------------------------------

KSVBannerPlace KSVBannerPlace::decode(const JSON& value) {
    requireObject(value, "place");
    KSVBannerPlace place;
    place.id = decodeRequired<std::int64_t>(value, "id");
    place.banners = decodeRequired<std::vector<std::shared_ptr<KSVBanner>>>(value, "banners");
    return place;
}

OrderedJSON KSVBannerPlace::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["id"] = id;
    result["banners"] = encodeList(banners);
    return result;
}

} // namespace kestrevane
