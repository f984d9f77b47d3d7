#pragma once
// Content that the pre-cacher can keep on the device: a story, a user story, an in-app message
// or a banner. Each has an id, a kind, a version (`updatedAt`), a page layout and slides that
// the caches rewrite in place, and a cached page found by `htmlFileURL()`.
//
// Decoding is each type's own static `decode`; equality is each type's own `==`.
//
// No lock is held: callers change one content's layout and slides on one queue at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/models/JSONTypes.h"
#include "KestrevaneSDK/models/Slide.h"

namespace kestrevane {

class ContentProtocol {
public:
    virtual ~ContentProtocol() = default;

    virtual std::string serverID() const = 0;
    virtual StoryType type() const = 0;
    virtual std::int64_t updatedAt() const = 0;
    virtual std::optional<std::string> layout() const = 0;
    virtual void setLayout(std::optional<std::string> layout) = 0;
    virtual const std::vector<Slide>& slides() const = 0;
    /// The slides to change in place.
    virtual std::vector<Slide>& slides() = 0;
    virtual void setSlides(std::vector<Slide> slides) = 0;
    virtual std::int64_t cardsCount() const = 0;
    /// True when a layout is present and there is at least one slide.
    virtual bool hasContent() const = 0;
    /// The file URL of the content's cached page, or nothing (see ContentHTMLFile.h).
    virtual std::optional<platform::URL> htmlFileURL() const = 0;
    virtual OrderedJSON encode() const = 0;
};

/// The fields most contents keep as they came: id, version, layout and slides, with the
/// accessors that read and rewrite them.
class ContentFields : public ContentProtocol {
public:
    std::string serverID() const override;
    std::int64_t updatedAt() const override { return updatedAt_; }
    std::optional<std::string> layout() const override;
    void setLayout(std::optional<std::string> layout) override;
    const std::vector<Slide>& slides() const override { return slides_; }
    std::vector<Slide>& slides() override { return slides_; }
    void setSlides(std::vector<Slide> slides) override;
    /// True when a layout is present and there is at least one slide.
    bool hasContent() const override { return layout_.has_value() && !slides_.empty(); }

protected:
    std::string serverID_;
    std::optional<std::string> layout_;
    std::vector<Slide> slides_;
    std::int64_t updatedAt_ = 0;
};

} // namespace kestrevane
