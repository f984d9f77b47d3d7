#pragma once
// Uniform type information for file-name extensions: the preferred MIME type of the type a
// file-name extension names.
#include <optional>
#include <string>

namespace kestrevane::platform {

class UTType {
public:
    /// The MIME type for a file-name extension without its dot, any case ("PNG" -> "image/png");
    /// nullopt for an empty or unknown extension.
    static std::optional<std::string> preferredMIMEType(const std::string& filenameExtension);
};

} // namespace kestrevane::platform
