#pragma once
// A layer that records a gradient: colours, optional stop locations (0..1) and start and end
// points in unit coordinates of its bounds (default top centre to bottom centre).
#include <memory>
#include <optional>
#include <vector>

#include "KestrevaneSDK/platform/ui/Layer.h"

namespace kestrevane::platform {

class GradientLayer : public Layer {
public:
    enum class Type { axial, radial, conic };

    static std::shared_ptr<GradientLayer> create();

    std::vector<Color> colors;
    /// Empty optional: evenly spaced.
    std::optional<std::vector<double>> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
    Type type = Type::axial;
};

} // namespace kestrevane::platform
