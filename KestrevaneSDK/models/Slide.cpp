/*
 * Converts one slide to and from JSON, handing the timeline, event payload and resources to their
 * own types. Missing keys fall back to defaults, so an empty object decodes to a default slide.
 */
#include "KestrevaneSDK/models/Slide.h"

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

Slide Slide::decode(const JSON& value) {
    requireObject(value, "slide");
    Slide slide;
    slide.index = decodeIfPresent<std::int64_t>(value, "index", 0);
    slide.timeline = decodeIfPresent<Timeline>(value, "timeline", Timeline());
    // Optional as a whole, but a payload that is present must have both of its texts, or the slide
    // fails.
    slide.eventPayload = decodeIfPresent<SlidesPayload>(value, "event_payload");
    slide.duration = decodeIfPresent<std::int64_t>(value, "duration", 0);
    slide.screenshotShare = decodeIfPresent<bool>(value, "screenshot_share", false);
    slide.html = decodeIfPresent<std::string>(value, "html", "");
    slide.resources = decodeIfPresent<std::vector<std::shared_ptr<Resource>>>(value, "resources", {});
    // Kept apart from the other resources; Story::isSlideReady joins the two lists when it checks
    // the cache.
    slide.imagesPlaceholders =
        decodeIfPresent<std::vector<std::shared_ptr<Resource>>>(value, "img_placeholders_resources", {});
    return slide;
}

OrderedJSON Slide::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["index"] = index;
    result["timeline"] = timeline.encode();
    // Leaving the key out keeps "no payload" distinct from a payload with empty texts when the
    // slide is decoded again.
    if (eventPayload) result["event_payload"] = eventPayload->encode();
    result["duration"] = duration;
    result["screenshot_share"] = screenshotShare;
    result["html"] = html;
    result["resources"] = encodeList(resources);
    result["img_placeholders_resources"] = encodeList(imagesPlaceholders);
    return result;
}

} // namespace kestrevane
