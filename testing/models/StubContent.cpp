/*
 * Fills the inherited content fields from the constructor's arguments and works out the page
 * location from type, id and version on each call.
 */
#include "testing/models/StubContent.h"

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/models/ContentHTMLFile.h"

namespace kestrevane {

StubContent::StubContent(std::string id, StoryType type, std::vector<Slide> slides, std::optional<std::string> layout,
                         std::int64_t updatedAt)
    : type_(type) {
    serverID_ = std::move(id);
    slides_ = std::move(slides);
    layout_ = std::move(layout);
    updatedAt_ = updatedAt;
}

std::optional<platform::URL> StubContent::htmlFileURL() const { return cachedHTMLFileURL(type_, serverID_, updatedAt_); }

// The encoding is an empty object, so the id, slides and layout don't appear in it.
OrderedJSON StubContent::encode() const { return OrderedJSON::object(); }

} // namespace kestrevane
