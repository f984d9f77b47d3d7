#include "KestrevaneSDK/platform/ui/ConstraintSolver.h"

#include <algorithm>
#include <cmath>
#include <set>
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

// Position and length of one axis of `subview`, from the equations that concern it. A view
// placed along the axis by a single equality keeps its intrinsic size there; its inequalities
// then only limit it: the first one that size would break (by priority) is met exactly.
void solveAxis(std::vector<Equation> eqs, double& position, double& length, double intrinsic) {
    std::stable_sort(eqs.begin(), eqs.end(), [](const Equation& a, const Equation& b) {
        if (a.equality != b.equality) return a.equality;
        if (a.priority != b.priority) return a.priority > b.priority;
        // What lies inside the view follows from where the view goes: such an equation places
        // the view only when nothing outside it does (a view sized by its content).
        if (a.throughDescendant != b.throughDescendant) return !a.throughDescendant;
        return a.anchored && !b.anchored;
    });
    std::vector<Equation> picked;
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

} // namespace

void resolveConstraints(View& superview) {
    std::vector<std::shared_ptr<View>> targets;
    for (const auto& child : superview.subviews())
        if (!child->translatesAutoresizingMaskIntoConstraints()) targets.push_back(child);
    if (targets.empty()) return;

    std::vector<std::shared_ptr<LayoutConstraint>> all;
    std::set<const LayoutConstraint*> seen;
    auto collect = [&](const View& v) {
        for (const auto& c : v.constraints())
            if (seen.insert(c.get()).second) all.push_back(c);
    };
    collect(superview);
    for (auto v = superview.superview(); v; v = v->superview()) collect(*v);
    for (const auto& child : superview.subviews()) collect(*child);
    if (all.empty()) return;

    const bool rtl = superview.effectiveUserInterfaceLayoutDirection() == UserInterfaceLayoutDirection::rightToLeft;
    const std::size_t passes = targets.size() + 1;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        bool changed = false;
        for (const auto& target : targets) {
            std::vector<Equation> horizontal, vertical;
            const Rect current = target->frame();
            for (const auto& c : all) {
                if (!c->isActive()) continue;
                auto first = c->firstItem();
                auto second = c->secondItem();
                if (!first || (c->hasSecondItem() && !second)) continue;
                const bool firstIsTarget = first == std::static_pointer_cast<LayoutItem>(target);
                const bool secondIsTarget = second && second == std::static_pointer_cast<LayoutItem>(target);
                if (!firstIsTarget && !secondIsTarget) continue;
                Equation e;
                e.priority = c->priority();
                auto other = firstIsTarget ? second : first;
                e.anchored = !other || std::none_of(targets.begin(), targets.end(), [&](const auto& t) {
                    return other == std::static_pointer_cast<LayoutItem>(t);
                });
                if (other) {
                    auto owner = other->layoutOwningView();
                    e.throughDescendant = owner && owner != target && owner->isDescendant(*target);
                }
                e.equality = c->relation() == LayoutRelation::equal;
                // "first >= second" reads as "second <= first" when the view is the second item.
                e.direction = static_cast<int>(c->relation()) * (firstIsTarget ? 1 : -1);
                const double m = c->multiplier();
                if (firstIsTarget && secondIsTarget) {
                    // Self-relation (an aspect ratio): the other attribute is read as it is now.
                    if (isHorizontal(c->firstAttribute()) == isHorizontal(c->secondAttribute())) continue;
                    e.coef = coefficients(c->firstAttribute(), rtl);
                    e.value = m * valueOf(current, c->secondAttribute(), rtl) + c->constant();
                } else if (firstIsTarget) {
                    e.coef = coefficients(c->firstAttribute(), rtl);
                    if (second) {
                        auto frame = second->layoutFrameIn(superview);
                        if (!frame) continue;
                        e.value = m * valueOf(*frame, c->secondAttribute(), rtl) + c->constant();
                    } else {
                        e.value = c->constant();
                    }
                } else {
                    auto frame = first->layoutFrameIn(superview);
                    if (!frame || m == 0) continue;
                    const Coef k = coefficients(c->secondAttribute(), rtl);
                    e.coef = {k.position * m, k.size * m};
                    e.value = valueOf(*frame, c->firstAttribute(), rtl) - c->constant();
                }
                (isHorizontal(firstIsTarget ? c->firstAttribute() : c->secondAttribute()) ? horizontal : vertical)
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
