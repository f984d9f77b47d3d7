#pragma once
// Modal presentation and transition styles, and status-bar styles.
namespace kestrevane::platform {

enum class ModalPresentationStyle {
    fullScreen,
    pageSheet,
    formSheet,
    currentContext,
    custom,
    overFullScreen,
    overCurrentContext,
    popover,
    none,
    automatic,
};

enum class ModalTransitionStyle { coverVertical, flipHorizontal, crossDissolve, partialCurl };

enum class StatusBarStyle { defaultStyle, lightContent, darkContent };

/// The style a presentation actually uses: automatic resolves to pageSheet.
constexpr ModalPresentationStyle resolvedPresentationStyle(ModalPresentationStyle s) {
    return s == ModalPresentationStyle::automatic ? ModalPresentationStyle::pageSheet : s;
}

/// True for the styles whose presentation takes the presenter's view off screen
/// (fullScreen, currentContext): the presenter disappears and reappears on dismissal.
constexpr bool removesPresentersView(ModalPresentationStyle s) {
    return s == ModalPresentationStyle::fullScreen || s == ModalPresentationStyle::currentContext;
}

/// True for sheet-like styles that the user can swipe away (pageSheet, formSheet, and
/// automatic, which resolves to pageSheet).
constexpr bool isSheetStyle(ModalPresentationStyle s) {
    return s == ModalPresentationStyle::pageSheet || s == ModalPresentationStyle::formSheet ||
           s == ModalPresentationStyle::automatic;
}

} // namespace kestrevane::platform
