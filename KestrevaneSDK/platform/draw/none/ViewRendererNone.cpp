// A build without drawing: every render reports that there is none.
#include "KestrevaneSDK/platform/draw/ViewRenderer.h"

namespace kestrevane::platform {

const char* ViewRenderer::backend() { return "none"; }

bool ViewRenderer::isAvailable() { return false; }

// Both parameters are unnamed because the view and options play no part in the result.
Result<RenderedImage, DrawError> ViewRenderer::render(const View&, const RenderOptions&) {
    return Result<RenderedImage, DrawError>::failure(
        {DrawError::Kind::unavailable, "the library was built without drawing (KESTREVANE_DRAWING=none)"});
}

// Forwards to the overload above, so live pages change nothing and the error is built in one
// place.
Result<RenderedImage, DrawError> ViewRenderer::render(const View& view, const RenderOptions& options, const LivePages&) {
    return render(view, options);
}

// The list is empty however many pages come in.
std::vector<PlacedPage> ViewRenderer::placeLivePages(const View&, const RenderOptions&, const std::vector<const View*>&) {
    return {};
}

} // namespace kestrevane::platform
