/*
 * Walks a view tree from its root and collects layout problems: controls or tappable views that
 * leave the window, tap targets that are too small, and labels whose text does not fit. Each step
 * of the walk carries what the ancestors pass down, namely the visible area, whether touches get
 * through and the path used as a name. Frames are converted to the root's space first, so they can
 * be compared with its bounds. describe turns the result into text for a failure message.
 */
#include "testing/platform/ui/LayoutCheck.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <typeinfo>

#include "KestrevaneSDK/platform/ui/AttributedString.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TextMeasure.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::testing {

using platform::Rect;
using platform::View;

namespace {

// Half a point of slack for rounding in layouts.
constexpr double kSlack = 0.5;

// Demangles the dynamic type and keeps what follows the last "::", so kestrevane::platform::Label
// becomes "Label". If demangling fails the raw type name is used; freeing a null pointer is
// harmless.
std::string className(const View& view) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(view).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(view).name();
    std::free(demangled);
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

// Builds a path such as View > Label "title", adding the identifier just when there is one.
std::string nameOf(const View& view, const std::string& parentPath) {
    std::string name = className(view);
    if (!view.accessibilityIdentifier().empty()) name += " \"" + view.accessibilityIdentifier() + "\"";
    return parentPath.empty() ? name : parentPath + " > " + name;
}

std::string size(const Rect& r) {
    std::ostringstream out;
    out << r.width() << "x" << r.height();
    return out.str();
}

// An enabled control counts even without a recognizer; other views need an enabled tap recognizer
// of their own.
bool takesTaps(const View& view) {
    if (const auto* control = dynamic_cast<const platform::Control*>(&view); control && control->isEnabled()) return true;
    for (const auto& recognizer : view.gestureRecognizers()) {
        if (recognizer && recognizer->isEnabled() &&
            dynamic_cast<const platform::TapGestureRecognizer*>(recognizer.get()))
            return true;
    }
    return false;
}

bool truncates(platform::LineBreakMode mode) {
    return mode == platform::LineBreakMode::byTruncatingHead || mode == platform::LineBreakMode::byTruncatingTail ||
           mode == platform::LineBreakMode::byTruncatingMiddle;
}

void checkLabel(const platform::Label& label, const Rect& frame, const std::string& name,
                std::vector<LayoutProblem>& problems) {
    platform::AttributedString text;
    // Attributed text wins over plain text, and a label with neither, or with empty text, has
    // nothing to check.
    if (auto attributed = label.attributedText()) text = *attributed;
    else if (auto plain = label.text()) text = platform::AttributedString(*plain);
    if (text.empty()) return;
    const Rect b = label.bounds();
    const double lineHeight = label.font().lineHeight();
    // Checked before the truncation exemption, since a label too low for one line is a fault in
    // any mode. With a line height of 17, a height of 16.5 passes and 16.4 is reported.
    if (b.height() + kSlack < lineHeight || b.width() <= kSlack) {
        problems.push_back({name, "a label of " + size(b) + " cannot show one line of its text", frame});
        return;
    }
    // Such labels have a way to cope with text that is too long, so its full size is not held
    // against them.
    if (label.adjustsFontSizeToFitWidth() || truncates(label.lineBreakMode())) return;
    const int lines = label.numberOfLines();
    // A one-line label passes 0 instead of its own width; the comparison below then sets the width
    // its text needs against the width it has.
    const double width = lines == 1 ? 0 : b.width();
    const platform::Size needed = platform::TextMeasure::measure(text, label.font(), width, lines);
    if (needed.width > b.width() + kSlack || needed.height > b.height() + kSlack) {
        std::ostringstream out;
        out << "its text needs " << needed.width << "x" << needed.height << " in " << size(b)
            << " and is cut without truncating";
        problems.push_back({name, out.str(), frame});
    }
}

} // namespace

std::vector<LayoutProblem> checkLayout(const View& root, const LayoutCheckOptions& options) {
    std::vector<LayoutProblem> problems;
    const Rect screen = root.bounds();
    // A quarter of the largest double, so that the doubled width and the far edge computed from it
    // stay finite.
    constexpr double kHuge = std::numeric_limits<double>::max() / 4;
    const Rect everywhere(-kHuge, -kHuge, 2 * kHuge, 2 * kHuge);
    struct Step {
        const View* view;
        // What the ancestors that clip leave visible, in the root's space.
        Rect clip;
        // True while the ancestors all let touches through; one that does not turns it off for its
        // whole subtree.
        bool touchable;
        std::string path;
    };
    // Iterative, so that a deep tree costs no stack.
    std::vector<Step> pending{{&root, everywhere, true, ""}};
    while (!pending.empty()) {
        Step step = std::move(pending.back());
        pending.pop_back();
        const View& view = *step.view;
        const bool isRoot = &view == &root;
        // Skipping here also drops the subviews, which are queued at the end of the loop. The root
        // is exempt, so a hidden root is still checked.
        if (!isRoot && (view.isHidden() || view.alpha() < 0.01)) continue;
        const Rect frame = isRoot ? screen : view.convert(view.bounds(), &root);
        // Written as "not greater than zero" so that a NaN size counts as no area too.
        const bool noArea = !(frame.width() > 0) || !(frame.height() > 0);
        Rect shown = frame.intersection(step.clip);
        // Clipped away entirely: not on the screen. A view of no area is still checked.
        if (!isRoot && !noArea && (shown.isNull() || shown.isEmpty())) continue;
        // A view of no area may have no intersection at all; its own frame then stands in for the
        // window check.
        if (shown.isNull()) shown = frame;
        const std::string name = nameOf(view, step.path);
        const bool touchable = step.touchable && view.isUserInteractionEnabled();
        const bool isControl = dynamic_cast<const platform::Control*>(&view) != nullptr;
        const bool taps = touchable && takesTaps(view);
        // Tests the visible part, so a button half scrolled out of a clipping container is judged
        // by what still shows. Disabled controls are included, unlike in the size check below.
        if (!isRoot && (isControl || taps) && !screen.insetBy(-kSlack, -kSlack).contains(shown)) {
            problems.push_back({name, "reaches outside its window (" + size(screen) + ")", frame});
        }
        // Measures the full frame, not the clipped part, so scrolling does not make a target too
        // small. With a minimum of 44, a side of 43.5 passes and 43.4 is reported.
        if (!isRoot && taps && (frame.width() + kSlack < options.minimumTapSide ||
                                frame.height() + kSlack < options.minimumTapSide)) {
            problems.push_back({name, "takes taps but is only " + size(frame), frame});
        }
        if (const auto* label = dynamic_cast<const platform::Label*>(&view)) checkLabel(*label, frame, name, problems);
        // Only a clipping view narrows the area; subviews of other views may stick out and still
        // count as visible.
        const Rect clip = view.clipsToBounds() ? step.clip.intersection(frame) : step.clip;
        const auto& children = view.subviews();
        // Pushed in reverse because the last entry is taken first, so problems come out parent
        // first and subviews in their own order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (*it) pending.push_back({it->get(), clip, touchable, name});
        }
    }
    return problems;
}

// Gives one line per problem, such as "Label at (10, 20 100x8): " and the reason, and an empty
// string when there are none.
std::string describe(const std::vector<LayoutProblem>& problems) {
    std::ostringstream out;
    for (const auto& p : problems) {
        out << p.view << " at (" << p.frame.minX() << ", " << p.frame.minY() << " " << size(p.frame) << "): " << p.what
            << "\n";
    }
    return out.str();
}

} // namespace kestrevane::testing
