#include "KestrevaneSDK/platform/ui/ConstraintSolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

namespace {

struct Coef {
    double position = 0;  // coefficient of the minimum edge (x or y)
    double size = 0;      // coefficient of the length (width or height)
};

struct Equation {
    Coef coef;
    double value = 0;
    float priority = 0;
    bool equality = true;
    // For an inequality: +1 when the view's side must be at least `value`, -1 at most.
    int direction = 0;
    bool anchored = true;  // the other side is fixed (the superview, a guide, a constant, a view not being placed)
    bool throughDescendant = false;  // the other side lies inside the view being placed
};

Coef coefficients(LayoutAttribute a, bool rtl) {
    switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::top: return {1, 0};
    case LayoutAttribute::right:
    case LayoutAttribute::bottom: return {1, 1};
    case LayoutAttribute::centerX:
    case LayoutAttribute::centerY: return {1, 0.5};
    case LayoutAttribute::width:
    case LayoutAttribute::height: return {0, 1};
    // Right to left, leading/trailing are measured leftwards: the negated x of the edge.
    case LayoutAttribute::leading: return rtl ? Coef{-1, -1} : Coef{1, 0};
    case LayoutAttribute::trailing: return rtl ? Coef{-1, 0} : Coef{1, 1};
    case LayoutAttribute::notAnAttribute: break;
    }
    return {};
}

double valueOf(const Rect& r, LayoutAttribute a, bool rtl) {
    const bool h = isHorizontal(a);
    const Coef k = coefficients(a, rtl);
    return k.position * (h ? r.minX() : r.minY()) + k.size * (h ? r.width() : r.height());
}

bool independent(const Coef& a, const Coef& b) { return std::fabs(a.position * b.size - a.size * b.position) > 1e-9; }

// Position and length of one axis of `subview`, from the equations that concern it (reordered
// in place). A view placed along the axis by a single equality keeps its intrinsic size there;
// its inequalities then only limit it: the first one that size would break (by priority) is met
// exactly.
// At most two equations place an axis: kept in place, with no allocation (layout solves two
// axes for every view it places, on every pass).
class Picked {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Equation& operator[](std::size_t i) const { return items_[i]; }
    void push_back(const Equation& e) { items_[size_++] = e; }

private:
    Equation items_[2];
    std::size_t size_ = 0;
};

bool placesFirst(const Equation& a, const Equation& b) {
    if (a.equality != b.equality) return a.equality;
    if (a.priority != b.priority) return a.priority > b.priority;
    // What lies inside the view follows from where the view goes: such an equation places
    // the view only when nothing outside it does (a view sized by its content).
    if (a.throughDescendant != b.throughDescendant) return !a.throughDescendant;
    return a.anchored && !b.anchored;
}

void solveAxis(std::vector<Equation>& eqs, double& position, double& length, double intrinsic) {
    // A stable insertion sort: an axis has a handful of equations, and a stable sort of the
    // library would allocate its buffer every time.
    for (std::size_t i = 1; i < eqs.size(); ++i) {
        Equation moving = eqs[i];
        std::size_t j = i;
        for (; j > 0 && placesFirst(moving, eqs[j - 1]); --j) eqs[j] = eqs[j - 1];
        eqs[j] = moving;
    }
    Picked picked;
    for (const Equation& e : eqs) {
        if (picked.size() == 2) break;
        if (e.coef.position == 0 && e.coef.size == 0) continue;
        if (!picked.empty() && !independent(picked[0].coef, e.coef)) continue;
        // A view placed by one equality that has a size of its own keeps that size; its
        // inequalities only limit it (below), as "H:|[a]-(>=8)-[b]|" leaves `a` its width.
        if (!e.equality && picked.size() == 1 && picked[0].equality && picked[0].coef.position != 0 && intrinsic >= 0)
            break;
        picked.push_back(e);
    }
    if (picked.size() == 1 && picked[0].equality && picked[0].coef.position != 0 && intrinsic >= 0) {
        const Equation& e = picked[0];
        const double l = intrinsic;
        const double x = (e.value - e.coef.size * l) / e.coef.position;
        // The first inequality (by priority) the intrinsic size breaks is met exactly.
        for (const Equation& limit : eqs) {
            if (limit.equality || !independent(e.coef, limit.coef)) continue;
            const double side = limit.coef.position * x + limit.coef.size * l;
            if (limit.direction * (side - limit.value) >= -1e-9) continue;
            picked.push_back(limit);
            break;
        }
        if (picked.size() == 1) {
            position = x;
            length = std::max(0.0, l);
            return;
        }
    }
    if (picked.size() == 2) {
        const Coef& a = picked[0].coef;
        const Coef& b = picked[1].coef;
        const double det = a.position * b.size - a.size * b.position;
        position = (picked[0].value * b.size - a.size * picked[1].value) / det;
        length = (a.position * picked[1].value - picked[0].value * b.position) / det;
    } else if (picked.size() == 1) {
        const Equation& e = picked[0];
        if (e.coef.position == 0) {
            length = e.value / e.coef.size;
        } else {
            if (intrinsic >= 0) length = intrinsic;
            position = (e.value - e.coef.size * length) / e.coef.position;
        }
    }
    if (length < 0) length = 0;
}

// One constraint that places a target, as seen from that target: the other item is the
// superview, a sibling, a guide, a view inside the target, or nothing (a constant).
struct Use {
    const LayoutConstraint* constraint = nullptr;
    std::shared_ptr<LayoutItem> first;
    std::shared_ptr<LayoutItem> second;
    bool firstIsTarget = false;
    bool secondIsTarget = false;
    bool anchored = true;
    bool throughDescendant = false;
};

} // namespace

void resolveConstraints(View& superview) {
    std::vector<std::shared_ptr<View>> targets;
    for (const auto& child : superview.subviews())
        if (!child->translatesAutoresizingMaskIntoConstraints()) targets.push_back(child);
    if (targets.empty()) return;
    auto targetIndex = [&](const LayoutItem* item) -> std::ptrdiff_t {
        if (!item) return -1;
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (static_cast<const LayoutItem*>(targets[i].get()) == item) return static_cast<std::ptrdiff_t>(i);
        return -1;
    };

    // The constraints that concern a target, each once, in the order they are found (the
    // superview's, its ancestors', then the targets' siblings'), per target. The tree and the
    // constraints stay as they are while the targets are placed; only frames change.
    std::vector<std::vector<Use>> uses(targets.size());
    std::vector<const LayoutConstraint*> seen;
    bool any = false;
    auto collect = [&](const View& v) {
        for (const auto& c : v.constraints()) {
            any = true;
            auto first = c->firstItem();
            auto second = c->secondItem();
            const auto firstTarget = targetIndex(first.get());
            const auto secondTarget = targetIndex(second.get());
            if (firstTarget < 0 && secondTarget < 0) continue;
            if (std::find(seen.begin(), seen.end(), c.get()) != seen.end()) continue;
            seen.push_back(c.get());
            for (std::size_t t = 0; t < targets.size(); ++t) {
                const auto index = static_cast<std::ptrdiff_t>(t);
                if (firstTarget != index && secondTarget != index) continue;
                Use use;
                use.constraint = c.get();
                use.first = first;
                use.second = second;
                use.firstIsTarget = firstTarget == index;
                use.secondIsTarget = secondTarget == index;
                const auto& other = use.firstIsTarget ? second : first;
                use.anchored = !other || targetIndex(other.get()) < 0;
                if (other) {
                    auto owner = other->layoutOwningView();
                    use.throughDescendant = owner && owner != targets[t] && owner->isDescendant(*targets[t]);
                }
                uses[t].push_back(std::move(use));
            }
        }
    };
    collect(superview);
    for (auto v = superview.superview(); v; v = v->superview()) collect(*v);
    for (const auto& child : superview.subviews()) collect(*child);
    if (!any) return;

    const bool rtl = superview.effectiveUserInterfaceLayoutDirection() == UserInterfaceLayoutDirection::rightToLeft;
    std::vector<Equation> horizontal, vertical;
    const std::size_t passes = targets.size() + 1;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        bool changed = false;
        for (std::size_t t = 0; t < targets.size(); ++t) {
            const auto& target = targets[t];
            horizontal.clear();
            vertical.clear();
            const Rect current = target->frame();
            for (const Use& use : uses[t]) {
                const LayoutConstraint& c = *use.constraint;
                if (!c.isActive()) continue;
                if (!use.first || (c.hasSecondItem() && !use.second)) continue;
                Equation e;
                e.priority = c.priority();
                e.anchored = use.anchored;
                e.throughDescendant = use.throughDescendant;
                e.equality = c.relation() == LayoutRelation::equal;
                // "first >= second" reads as "second <= first" when the view is the second item.
                e.direction = static_cast<int>(c.relation()) * (use.firstIsTarget ? 1 : -1);
                const double m = c.multiplier();
                if (use.firstIsTarget && use.secondIsTarget) {
                    // Self-relation (an aspect ratio): the other attribute is read as it is now.
                    if (isHorizontal(c.firstAttribute()) == isHorizontal(c.secondAttribute())) continue;
                    e.coef = coefficients(c.firstAttribute(), rtl);
                    e.value = m * valueOf(current, c.secondAttribute(), rtl) + c.constant();
                } else if (use.firstIsTarget) {
                    e.coef = coefficients(c.firstAttribute(), rtl);
                    if (use.second) {
                        auto frame = use.second->layoutFrameIn(superview);
                        if (!frame) continue;
                        e.value = m * valueOf(*frame, c.secondAttribute(), rtl) + c.constant();
                    } else {
                        e.value = c.constant();
                    }
                } else {
                    auto frame = use.first->layoutFrameIn(superview);
                    if (!frame || m == 0) continue;
                    const Coef k = coefficients(c.secondAttribute(), rtl);
                    e.coef = {k.position * m, k.size * m};
                    e.value = valueOf(*frame, c.firstAttribute(), rtl) - c.constant();
                }
                (isHorizontal(use.firstIsTarget ? c.firstAttribute() : c.secondAttribute()) ? horizontal : vertical)
                    .push_back(e);
            }
            const Size intrinsic = target->intrinsicContentSize();
            double x = current.minX(), w = current.width(), y = current.minY(), h = current.height();
            solveAxis(horizontal, x, w, intrinsic.width);
            solveAxis(vertical, y, h, intrinsic.height);
            const Rect next(x, y, w, h);
            if (!(next == current)) {
                target->setFrame(next);
                changed = true;
            }
        }
        if (!changed) break;
    }
}

} // namespace kestrevane::platform
