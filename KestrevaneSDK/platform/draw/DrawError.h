#pragma once
// Why a view could not be drawn, or a drawing not written.
#include <string>

namespace kestrevane::platform {

struct DrawError {
    enum class Kind {
        /// The library was built without drawing (see ViewRenderer::backend).
        unavailable,
        /// The size or scale asked for is not finite, not positive, or over the pixel limit.
        badSize,
        /// The picture could not be encoded or its file not written.
        writeFailed,
    };

    Kind kind = Kind::unavailable;
    /// A human-readable account of the failure.
    std::string message;

    friend bool operator==(const DrawError&, const DrawError&) = default;
};

} // namespace kestrevane::platform
