#pragma once
// Content that the pre-cacher can keep on the device: a story, a user story, an in-app message
// or a banner. Each has an id, a kind, a version (`updatedAt`), a page layout and slides that
// the caches rewrite in place, and a cached page found by `htmlFileURL()`.
//
// Decoding is each type's own static `decode`; equality is each type's own `==`.
//
// Names: a type's fields keep their model names (`serverID`, `type`, …), so the interface
// reaches them through accessors of its own:
//
//   requirement   accessor here
//   serverID      contentServerID()
//   type          contentType()
//   updatedAt     contentUpdatedAt()
//   layout        contentLayout() / setContentLayout(_)
//   slides        contentSlides() / setContentSlides(_)
//   cardsCount    contentCardsCount()
//   hasContent    hasContent()
//   htmlFileURL   htmlFileURL()
//
// No lock is held: callers change one content's layout and slides on one queue at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/Slide.h"

namespace kestrevane {

class ContentProtocol {
public:
    virtual ~ContentProtocol() = default;

    virtual std::string contentServerID() const = 0;
    virtual StoryType contentType() const = 0;
    virtual std::int64_t contentUpdatedAt() const = 0;
    virtual std::optional<std::string> contentLayout() const = 0;
    virtual void setContentLayout(std::optional<std::string> layout) = 0;
    virtual std::vector<Slide> contentSlides() const = 0;
    virtual void setContentSlides(std::vector<Slide> slides) = 0;
    virtual std::int64_t contentCardsCount() const = 0;
    /// True when a layout is present and there is at least one slide.
    virtual bool hasContent() const = 0;
    /// The file URL of the content's cached page, or nothing (see ContentHTMLFile.h).
    virtual std::optional<platform::URL> htmlFileURL() const = 0;
    virtual OrderedJSON encode() const = 0;
};

} // namespace kestrevane
