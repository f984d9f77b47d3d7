#pragma once
// The library's layout direction (left-to-right or right-to-left, chosen by the language of
// the entry object's settings) and its propagation through a view tree. Main thread only.
//
// Library views apply `sdkSemanticContentAttribute` when they are built and register
// `handleLayoutDirectionChange` for "LayoutDirectionDidChangeNotification", which is posted
// when the settings' language changes.
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/ViewTypes.h"

namespace kestrevane {

/// Force right-to-left for a settings language written right to left, force left-to-right
/// for any other language code; unspecified without settings, language or language code.
/// Does not depend on `view`.
platform::SemanticContentAttribute sdkSemanticContentAttribute(const platform::View& view);

/// Sets `attribute` on the view and, depth first, on every subview; the tree then lays out
/// at once, each view of it once (before its subviews).
void applySemanticContentAttributeRecursively(platform::View& view, platform::SemanticContentAttribute attribute);

/// Applies `sdkSemanticContentAttribute` to the view and its subviews as above.
void handleLayoutDirectionChange(platform::View& view, const platform::Notification& notification);

} // namespace kestrevane
