#pragma once
// What the `type` text of a slide resource means. Raw values: "image", "video",
// "image-placeholder" and "" (`none`). Conversion from text is exact and case-sensitive; any
// other text has no kind (which is not an error).
#include <optional>
#include <string>

namespace kestrevane {

enum class ResourceKind { image, video, imagePlaceholder, none };

std::string rawValue(ResourceKind value);
std::optional<ResourceKind> fromRawResourceKind(const std::string& raw);

} // namespace kestrevane
