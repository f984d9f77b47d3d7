#include "KestrevaneSDK/util/PlaceholderTables.h"

#include <memory>
#include <mutex>

namespace kestrevane {

namespace {
std::mutex& placeholderProviderMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<const PlaceholderTables::Provider>& providerSlot() {
    static std::shared_ptr<const PlaceholderTables::Provider> slot;
    return slot;
}
} // namespace

void PlaceholderTables::setProvider(Provider provider) {
    auto next = provider ? std::make_shared<const Provider>(std::move(provider)) : nullptr;
    std::lock_guard lock(placeholderProviderMutex());
    providerSlot() = std::move(next);
}

PlaceholderTables PlaceholderTables::current() {
    std::shared_ptr<const Provider> provider;
    {
        std::lock_guard lock(placeholderProviderMutex());
        provider = providerSlot();
    }
    if (!provider) return {};
    return (*provider)();
}

} // namespace kestrevane
