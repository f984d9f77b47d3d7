/*
 * Runs a builder to get fresh view trees, then wakes each tree from the leaves up, so awakeFromNib
 * can count on subviews that are already awake.
 */
#include "KestrevaneSDK/platform/ui/Nib.h"

namespace kestrevane::platform {

namespace {

void awakeTreeFromNib(View& view) {
    // The list may not change while an override adds or removes subviews.
    const auto subviews = view.subviews();
    for (const auto& subview : subviews) awakeTreeFromNib(*subview);
    view.awakeFromNib();
}

} // namespace

std::shared_ptr<Nib> Nib::make(std::string name, Builder builder) {
    if (!builder) return nullptr;
    return std::make_shared<Nib>(std::move(name), std::move(builder));
}

std::vector<std::shared_ptr<View>> Nib::instantiate() const {
    std::vector<std::shared_ptr<View>> objects;
    for (auto& object : builder_()) {
        // Nulls must go here, because the waking loop dereferences every entry.
        if (object) objects.push_back(std::move(object));
    }
    for (const auto& object : objects) awakeTreeFromNib(*object);
    return objects;
}

} // namespace kestrevane::platform
