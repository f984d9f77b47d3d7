#pragma once
// Small enumerations shared by views: content mode, layout direction, autoresizing.
namespace kestrevane::platform {

enum class ContentMode {
    scaleToFill,
    scaleAspectFit,
    scaleAspectFill,
    redraw,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
};

enum class SemanticContentAttribute { unspecified, playback, spatial, forceLeftToRight, forceRightToLeft };

enum class UserInterfaceLayoutDirection { leftToRight, rightToLeft };

/// The standard edit actions a responder may offer in the edit menu, in menu order. Platform
/// name mapping: delete → deleteText (a C++ keyword).
enum class EditAction { cut, copy, paste, select, selectAll, deleteText };

/// How a view's frame follows its superview's size changes (bits).
enum class AutoresizingMask : unsigned {
    none = 0,
    flexibleLeftMargin = 1,
    flexibleWidth = 2,
    flexibleRightMargin = 4,
    flexibleTopMargin = 8,
    flexibleHeight = 16,
    flexibleBottomMargin = 32,
};
constexpr AutoresizingMask operator|(AutoresizingMask a, AutoresizingMask b) {
    return static_cast<AutoresizingMask>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(AutoresizingMask set, AutoresizingMask bit) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(bit)) != 0;
}

/// Animation options (bits; the curve and transition fields are small enums inside).
enum class AnimationOptions : unsigned {
    none = 0,
    layoutSubviews = 1u << 0,
    allowUserInteraction = 1u << 1,
    beginFromCurrentState = 1u << 2,
    repeat = 1u << 3,
    autoreverse = 1u << 4,
    overrideInheritedDuration = 1u << 5,
    overrideInheritedCurve = 1u << 6,
    allowAnimatedContent = 1u << 7,
    showHideTransitionViews = 1u << 8,
    curveEaseInOut = 0u << 16,
    curveEaseIn = 1u << 16,
    curveEaseOut = 2u << 16,
    curveLinear = 3u << 16,
    transitionNone = 0u << 20,
    transitionFlipFromLeft = 1u << 20,
    transitionFlipFromRight = 2u << 20,
    transitionCurlUp = 3u << 20,
    transitionCurlDown = 4u << 20,
    transitionCrossDissolve = 5u << 20,
    transitionFlipFromTop = 6u << 20,
    transitionFlipFromBottom = 7u << 20,
};
constexpr AnimationOptions operator|(AnimationOptions a, AnimationOptions b) {
    return static_cast<AnimationOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
/// True when every bit of `bits` is set in `set` (for the curve and transition fields,
/// compare the field with `animationCurve`/`animationTransition` instead).
constexpr bool contains(AnimationOptions set, AnimationOptions bits) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(bits)) == static_cast<unsigned>(bits);
}
constexpr AnimationOptions animationCurve(AnimationOptions o) {
    return static_cast<AnimationOptions>(static_cast<unsigned>(o) & (0xFu << 16));
}
constexpr AnimationOptions animationTransition(AnimationOptions o) {
    return static_cast<AnimationOptions>(static_cast<unsigned>(o) & (0xFu << 20));
}

} // namespace kestrevane::platform
