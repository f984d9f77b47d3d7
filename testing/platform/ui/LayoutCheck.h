#pragma once
// A check of what a screen lays out, callable on any view tree (a window, a page, a cell):
// - every visible control, and every visible view that takes taps, lies inside the root's
//   bounds (the part an ancestor that clips hides does not count);
// - a view that takes taps (an enabled control, a view with an enabled tap recogniser, all
//   its ancestors taking touches) is at least `minimumTapSide` on each side;
// - a label with text is tall enough for one line, and its text either fits or is cut as its
//   settings say (a truncating line break mode, or a font that shrinks to fit).
// Text is measured with the library's own metrics (TextMeasure). Views hidden, transparent
// or clipped away entirely are skipped. Only reads the tree; main thread only.
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {
class View;
}

namespace kestrevane::testing {

struct LayoutProblem {
    /// The view's class, its accessibility identifier and those of its ancestors.
    std::string view;
    /// What is wrong ("too small to tap", …), with the sizes.
    std::string what;
    /// The view's frame in the root's bounds space.
    platform::Rect frame;
};

struct LayoutCheckOptions {
    /// The smallest side, in points, a finger can use.
    double minimumTapSide = 24;
};

std::vector<LayoutProblem> checkLayout(const platform::View& root, const LayoutCheckOptions& options = {});

/// One line per problem, for a test's failure message ("" when there are none).
std::string describe(const std::vector<LayoutProblem>& problems);

} // namespace kestrevane::testing
