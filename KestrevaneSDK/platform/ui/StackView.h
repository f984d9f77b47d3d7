#pragma once
// A stack view: lays its visible arranged subviews out along an axis with spacing,
// distribution and alignment on each layout pass. Each arranged view's length along the axis
// is the length its own constraints fix ("width == 40"), else its intrinsic size, else its
// current frame size; `fill` gives the leftover room to the last view, `fillEqually` makes
// all equal, `equalSpacing` spreads the leftover room between the views, `equalCentering`
// spaces their centres evenly, and `fillProportionally` scales the lengths to fill. Across the axis, `fill` stretches to the stack's thickness and
// the other alignments keep the view's own thickness.
#include <memory>
#include <vector>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

enum class LayoutAxis { horizontal, vertical };
enum class StackDistribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };
enum class StackAlignment { fill, leading, top, firstBaseline, center, trailing, bottom, lastBaseline };

class StackView : public View {
public:
    explicit StackView(std::vector<std::shared_ptr<View>> arrangedSubviews = {});

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const std::shared_ptr<View>& view);
    void insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index);
    /// Stops arranging the view; it stays a subview, as on the platform.
    void removeArrangedSubview(const std::shared_ptr<View>& view);

    LayoutAxis axis() const { return axis_; }
    void setAxis(LayoutAxis a);
    double spacing() const { return spacing_; }
    void setSpacing(double s);
    StackDistribution distribution() const { return distribution_; }
    void setDistribution(StackDistribution d);
    StackAlignment alignment() const { return alignment_; }
    void setAlignment(StackAlignment a);
    bool isLayoutMarginsRelativeArrangement() const { return marginsRelative_; }
    void setLayoutMarginsRelativeArrangement(bool v);

    void layoutSubviews() override;
    void willRemoveSubview(const std::shared_ptr<View>& subview) override;
    Size intrinsicContentSize() const override;

private:
    std::vector<std::shared_ptr<View>> arranged_;
    LayoutAxis axis_ = LayoutAxis::horizontal;
    double spacing_ = 0;
    StackDistribution distribution_ = StackDistribution::fill;
    StackAlignment alignment_ = StackAlignment::fill;
    bool marginsRelative_ = false;
};

} // namespace kestrevane::platform
