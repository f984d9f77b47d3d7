/*
 * Creates gradient layers under shared ownership, which sublayer links rely on.
 */
#include "KestrevaneSDK/platform/ui/GradientLayer.h"

namespace kestrevane::platform {

std::shared_ptr<GradientLayer> GradientLayer::create() { return std::make_shared<GradientLayer>(); }

} // namespace kestrevane::platform
