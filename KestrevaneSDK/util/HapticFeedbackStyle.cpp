/*
 * Maps a style name to one platform feedback generator and fires it once. Notification styles go
 * through notify and impact styles through impact, while the selection change is played in place.
 * Each generator lives only for the call, so nothing is shared between calls.
 */
#include "KestrevaneSDK/util/HapticFeedbackStyle.h"

#include "KestrevaneSDK/platform/device/ImpactFeedbackGenerator.h"
#include "KestrevaneSDK/platform/device/NotificationFeedbackGenerator.h"
#include "KestrevaneSDK/platform/device/SelectionFeedbackGenerator.h"

namespace kestrevane {

namespace {

// The generator is a local object, prepared before it fires and destroyed on return.
void notify(platform::NotificationFeedbackType type) {
    platform::NotificationFeedbackGenerator generator;
    generator.prepare();
    generator.notificationOccurred(type);
}

// Takes the generator by value, so the caller's choice of weight is already built in.
void impact(platform::ImpactFeedbackGenerator generator) {
    generator.prepare();
    generator.impactOccurred();
}

} // namespace

void playFeedbackStyle(const std::string& style) {
    using platform::ImpactFeedbackStyle;
    using platform::NotificationFeedbackType;
    if (style == "notificationError") {
        notify(NotificationFeedbackType::error);
    } else if (style == "notificationSuccess") {
        notify(NotificationFeedbackType::success);
    } else if (style == "notificationWarning") {
        notify(NotificationFeedbackType::warning);
    } else if (style == "selection") {
        // Despite its name, this style plays an impact, not the selection change of the last
        // branch.
        impact(platform::ImpactFeedbackGenerator());
    } else if (style == "impactLight") {
        impact(platform::ImpactFeedbackGenerator(ImpactFeedbackStyle::light));
    } else if (style == "impactMedium") {
        impact(platform::ImpactFeedbackGenerator(ImpactFeedbackStyle::medium));
    } else if (style == "impactHeavy") {
        impact(platform::ImpactFeedbackGenerator(ImpactFeedbackStyle::heavy));
    } else {
        // Also reached by an empty name or one in different case, such as "impactlight".
        platform::SelectionFeedbackGenerator generator;
        generator.prepare();
        generator.selectionChanged();
    }
}

} // namespace kestrevane
