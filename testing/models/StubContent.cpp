#include "testing/models/StubContent.h"

#include "KestrevaneSDK/models/ContentHTMLFile.h"

namespace kestrevane {

StubContent::StubContent(std::string id, StoryType type, std::vector<Slide> slides, std::optional<std::string> layout,
                         std::int64_t updatedAt)
    : id_(std::move(id)), type_(type), slides_(std::move(slides)), layout_(std::move(layout)), updatedAt_(updatedAt) {}

std::optional<platform::URL> StubContent::htmlFileURL() const { return cachedHTMLFileURL(type_, id_, updatedAt_); }

} // namespace kestrevane
