#pragma once
// A banner place as the place endpoint returns it, its banners and their look.
//
// `KSVBannerPlace` is a value: "id" (integer) and "banners" (a list, server order kept) are
// required. `KSVBanner` is shared by reference: the carousel, the caches and the page hold
// the same object, and caching rewrites its slide HTML in place. Every key of a banner is
// optional (absent or null gives the default); a present value of another JSON type fails the
// banner and with it the whole place. "id" is read as an integer and kept as its decimal text.
// Two banners are equal when their ids are.
//
// `KSVBannerAppearance`: "content_ratio" (absent, null, or not a sound ratio by
// `isSoundContentRatio` gives 1.33, so every banner has a usable width-to-height ratio), "background_color" ("#FFFFFF"), "background"
// (alpha 1.0 with the solid colour "#FFFFFF"). A banner's "appearance" that is absent or null
// gives no appearance at all.
//
// Encoding writes the keys in the order of the fields below, the optional ones only when
// present; the kind and the slide count are never written.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/ContentProtocol.h"
#include "KestrevaneSDK/models/ContentRatio.h"
#include "KestrevaneSDK/models/JSONTypes.h"
#include "KestrevaneSDK/models/KSVBackground.h"

namespace kestrevane {

class KSVBannerAppearance {
public:
    /// The ratio used when the backend gives none, or none that can size a banner.
    static constexpr double defaultRatio = 1.33;

    double ratio = defaultRatio;               // "content_ratio": width / height
    std::string backgroundColor = "#FFFFFF";   // "background_color"
    KSVBackground background = defaultBackground();  // "background"

    static std::shared_ptr<KSVBannerAppearance> decode(const JSON& value);
    OrderedJSON encode() const;

    static KSVBackground defaultBackground();
};

class KSVBanner : public ContentFields {
public:
    // "id": serverID()
    std::string name;                                  // "name"
    bool hasPlaceholder = false;                       // "need_placeholders"
    std::shared_ptr<KSVBannerAppearance> appearance;   // "appearance"
    std::optional<std::int64_t> displayTo;             // "display_to", seconds since 1970
    std::int64_t displayFrom = 0;                      // "display_from", seconds since 1970
    std::optional<std::int64_t> frequencyLimit;        // "frequency_limit", seconds
    // "slides": slides(); "layout": layout()
    std::string style;                                 // "style"
    // "updated_at": updatedAt()

    /// Throws DecodingError (see above).
    static std::shared_ptr<KSVBanner> decode(const JSON& value);
    OrderedJSON encode() const override;

    StoryType type() const override { return StoryType::banner; }
    std::int64_t cardsCount() const override { return 0; }
    /// The banner's cached page "bn_<id>_<updatedAt>.html" (see ContentHTMLFile.h): pages of
    /// older versions of the banner are deleted on the way.
    std::optional<platform::URL> htmlFileURL() const override;

    /// Whether every file slide `slideIndex` needs (its resources, then its image
    /// placeholders) is cached. On the way, the key of each cached resource that is not an
    /// image placeholder is replaced in that slide's HTML by the file's URL; replacements made
    /// before a missing file stay. False for an index outside the slides.
    bool resolveCachedResources(std::int64_t slideIndex);

    friend bool operator==(const KSVBanner& a, const KSVBanner& b) { return a.serverID_ == b.serverID_; }

private:
    KSVBanner() = default;

};

struct KSVBannerPlace {
    std::int64_t id = 0;                               // "id"
    std::vector<std::shared_ptr<KSVBanner>> banners;   // "banners"

    /// Throws DecodingError (see above).
    static KSVBannerPlace decode(const JSON& value);
    OrderedJSON encode() const;
};

} // namespace kestrevane
