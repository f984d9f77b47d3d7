#include "KestrevaneSDK/util/LayoutDirection.h"

#include "KestrevaneSDK/platform/foundation/Locale.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/SettingsLanguage.h"

namespace kestrevane {

platform::SemanticContentAttribute sdkSemanticContentAttribute(const platform::View&) {
    using platform::SemanticContentAttribute;
    const std::optional<std::string> language = AreaService<SettingsLanguage>::get()->language();
    if (!language) return SemanticContentAttribute::unspecified;
    const auto code = platform::Locale::languageCode(*language);
    if (!code) return SemanticContentAttribute::unspecified;
    if (platform::Locale::characterDirection(*code) == platform::Locale::LanguageDirection::rightToLeft) {
        return SemanticContentAttribute::forceRightToLeft;
    }
    return SemanticContentAttribute::forceLeftToRight;
}

void applySemanticContentAttributeRecursively(platform::View& view, platform::SemanticContentAttribute attribute) {
    view.setSemanticContentAttribute(attribute);
    const auto subviews = view.subviews();
    for (const auto& subview : subviews) applySemanticContentAttributeRecursively(*subview, attribute);
    view.setNeedsLayout();
    view.layoutIfNeeded();
}

void handleLayoutDirectionChange(platform::View& view, const platform::Notification&) {
    applySemanticContentAttributeRecursively(view, sdkSemanticContentAttribute(view));
}

} // namespace kestrevane
