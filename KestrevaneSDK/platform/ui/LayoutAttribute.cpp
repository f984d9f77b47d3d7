/*
 * Sorts layout attributes by axis and turns them into text, with no state of its own.
 */
#include "KestrevaneSDK/platform/ui/LayoutAttribute.h"

namespace kestrevane::platform {

bool isHorizontal(LayoutAttribute a) {
    switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::right:
    case LayoutAttribute::leading:
    case LayoutAttribute::trailing:
    case LayoutAttribute::width:
    case LayoutAttribute::centerX: return true;
    // Covers top, bottom, height and centerY, but notAnAttribute too, so a false result alone does
    // not prove that the attribute is vertical.
    default: return false;
    }
}

std::string attributeName(LayoutAttribute a) {
    switch (a) {
    case LayoutAttribute::notAnAttribute: return "notAnAttribute";
    case LayoutAttribute::left: return "left";
    case LayoutAttribute::right: return "right";
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
    }
    // Reached just for a value outside the enumerators; the switch has no default, so compilers
    // can warn when a new enumerator lacks a name.
    return "?";
}

} // namespace kestrevane::platform
