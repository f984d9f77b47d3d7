/*
 * Maps resource kinds to their raw texts and back. Empty text is a kind of its own, none, while
 * unknown text gives nullopt, so callers can tell a missing type from an unfamiliar one.
 */
#include "KestrevaneSDK/models/ResourceKind.h"

namespace kestrevane {

std::string rawValue(ResourceKind value) {
    switch (value) {
    case ResourceKind::image: return "image";
    case ResourceKind::video: return "video";
    case ResourceKind::imagePlaceholder: return "image-placeholder";
    case ResourceKind::none: return "";
    }
    return {};
}

std::optional<ResourceKind> fromRawResourceKind(const std::string& raw) {
    if (raw == "image") return ResourceKind::image;
    if (raw == "video") return ResourceKind::video;
    if (raw == "image-placeholder") return ResourceKind::imagePlaceholder;
    if (raw.empty()) return ResourceKind::none;
    return std::nullopt;
}

} // namespace kestrevane
