#include "KestrevaneSDK/util/LayoutDirection.h"

#include <memory>
#include <vector>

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
    // Every view of the tree takes the attribute (which asks it to lay out again), depth first,
    // in constant stack; then one layout of the tree lays out each view that asked, parents
    // before their subviews.
    std::vector<std::shared_ptr<platform::View>> pending;
    view.setSemanticContentAttribute(attribute);
    pending.assign(view.subviews().rbegin(), view.subviews().rend());
    while (!pending.empty()) {
        const auto next = std::move(pending.back());
        pending.pop_back();
        next->setSemanticContentAttribute(attribute);
        const auto& subviews = next->subviews();
        pending.insert(pending.end(), subviews.rbegin(), subviews.rend());
    }
    view.setNeedsLayout();
    view.layoutIfNeeded();
}

void handleLayoutDirectionChange(platform::View& view, const platform::Notification&) {
    applySemanticContentAttributeRecursively(view, sdkSemanticContentAttribute(view));
}

} // namespace kestrevane
