#pragma once
// A layer that records a path and how it would be filled and stroked.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/Layer.h"

namespace kestrevane::platform {

class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create();
    ShapeLayer();
    ~ShapeLayer() override;

    std::optional<BezierPath> path;
    std::optional<Color> fillColor = Color::black();
    std::optional<Color> strokeColor;
    double lineWidth = 1;
    double strokeStart = 0;
    double strokeEnd = 1;
    std::string lineCap = "butt";
    std::string lineJoin = "miter";
    std::string fillRule = "non-zero";
    std::vector<double> lineDashPattern;
};

} // namespace kestrevane::platform
