/*
 * Creates shape layers under shared ownership and leaves every field at its default.
 */
#include "KestrevaneSDK/platform/ui/ShapeLayer.h"

namespace kestrevane::platform {

std::shared_ptr<ShapeLayer> ShapeLayer::create() { return std::make_shared<ShapeLayer>(); }

ShapeLayer::ShapeLayer() = default;
ShapeLayer::~ShapeLayer() = default;

} // namespace kestrevane::platform
