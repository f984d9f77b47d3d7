/*
 * Forwards calls to the current `Kestrevane` instance, looked up anew each time so that one
 * replaced through `Kestrevane::setShared` is not used again.
 */
#include "KestrevaneSDK/core/KestrevaneAPI.h"

#include "KestrevaneSDK/core/Kestrevane.h"

namespace kestrevane {

KestrevaneAPI& KestrevaneAPI::shared() {
    // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
    static KestrevaneAPI* facade = new KestrevaneAPI();
    return *facade;
}

void KestrevaneAPI::setPlaform(ExternalPlatforms value) {
    // The copy runs one way: writing the entry object's `platform` directly leaves `plaform_`
    // unchanged.
    plaform_ = value;
    Kestrevane::shared().platform = plaform_;
}

std::optional<Settings> KestrevaneAPI::settings() const { return Kestrevane::shared().settings(); }

void KestrevaneAPI::setSettings(std::optional<Settings> settings) {
    Kestrevane::shared().setSettings(std::move(settings));
}

void KestrevaneAPI::initWith(const std::string& serviceKey, std::optional<std::string> testKey,
                             std::optional<Settings> settings) {
    Kestrevane::shared().initWith(serviceKey, std::move(testKey), std::move(settings));
}

void KestrevaneAPI::clearMemory() { Kestrevane::shared().clearMemory(); }
void KestrevaneAPI::clearCache() { Kestrevane::shared().clearCache(); }
// `complete` is moved on; this layer neither calls nor keeps it.
void KestrevaneAPI::closeReader(std::function<void()> complete) {
    Kestrevane::shared().closeReader(std::move(complete));
}

} // namespace kestrevane
