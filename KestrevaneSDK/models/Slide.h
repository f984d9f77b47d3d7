#pragma once
// One page of a story, in-app message or banner: its HTML, the resources the HTML names by
// their keys, the image placeholders, the timeline colours, its duration and an optional
// event payload.
//
// A value: copies are independent, except that the resources are shared objects (a change to
// a resource is seen through every copy). Code that changes a slide writes the changed value
// back into its list.
//
// Decoding: every key is optional; absent or null keeps the default; a value of another JSON
// type, or a nested timeline, event payload or resource that fails, throws DecodingError.
// Encoding writes the eight keys in declaration order, "event_payload" only when present.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/JSONTypes.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/SlidesPayload.h"
#include "KestrevaneSDK/models/Timeline.h"

namespace kestrevane {

struct Slide {
    /// The slide's number as the backend gives it ("index").
    std::int64_t index = 0;
    /// "timeline".
    Timeline timeline;
    /// "event_payload".
    std::optional<SlidesPayload> eventPayload;
    /// "duration".
    std::int64_t duration = 0;
    /// "screenshot_share".
    bool screenshotShare = false;
    /// "html".
    std::string html;
    /// The downloadable resources the HTML names ("resources").
    std::vector<std::shared_ptr<Resource>> resources;
    /// The image placeholders of the slide ("img_placeholders_resources").
    std::vector<std::shared_ptr<Resource>> imagesPlaceholders;

    static Slide decode(const JSON& value);
    OrderedJSON encode() const;
};

} // namespace kestrevane
