#pragma once
// The grouped public interface: `KestrevaneAPI::shared()` and its sub-interfaces forward every
// member to `Kestrevane::shared()` with the same effects, checks and failure reports. The only
// value the facade keeps itself is the host platform (`plaform`), copied into the entry
// object's `platform` on every write. Creating the facade does not create the entry object.
#include <memory>
#include <optional>

#include "KestrevaneSDK/core/AppearanceAPI.h"
#include "KestrevaneSDK/core/CallbacksAPI.h"
#include "KestrevaneSDK/core/ExternalPlatforms.h"
#include "KestrevaneSDK/core/FavoritesAPI.h"
#include "KestrevaneSDK/core/GamesAPI.h"
#include "KestrevaneSDK/core/InAppMessagesAPI.h"
#include "KestrevaneSDK/core/OnboardingsAPI.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/core/SettingsAPI.h"
#include "KestrevaneSDK/core/SingleStoryAPI.h"
#include "KestrevaneSDK/core/StackFeedAPI.h"

namespace kestrevane {

class KestrevaneAPI {
public:
    /// Created on first use (thread-safe); the same object ever after.
    static KestrevaneAPI& shared();

    /// The host platform; `base` until written. A write also sets the entry object's
    /// `platform` (creating the entry object if needed).
    ExternalPlatforms plaform() const { return plaform_; }
    void setPlaform(ExternalPlatforms value);

    SettingsAPI& settingsAPI() { return settingsAPI_; }
    AppearanceAPI& appearanceAPI() { return appearanceAPI_; }
    FavoritesAPI& favoritesAPI() { return favoritesAPI_; }
    SingleStoryAPI& singleStoryAPI() { return singleStoryAPI_; }
    OnboardingsAPI& onboardingsAPI() { return onboardingsAPI_; }
    InAppMessagesAPI& inappmessagesAPI() { return inappmessagesAPI_; }
    StackFeedAPI& stackFeedAPI() { return stackFeedAPI_; }
    GamesAPI& gamesAPI() { return gamesAPI_; }
    CallbacksAPI& callbacksAPI() { return callbacksAPI_; }

    std::optional<Settings> settings() const;
    void setSettings(std::optional<Settings> settings);
    void initWith(const std::string& serviceKey, std::optional<std::string> testKey,
                  std::optional<Settings> settings);
    void clearMemory();
    void clearCache();
    void closeReader(std::function<void()> complete);

private:
    KestrevaneAPI() = default;

    ExternalPlatforms plaform_ = ExternalPlatforms::base;
    SettingsAPI settingsAPI_;
    AppearanceAPI appearanceAPI_;
    FavoritesAPI favoritesAPI_;
    SingleStoryAPI singleStoryAPI_;
    OnboardingsAPI onboardingsAPI_;
    InAppMessagesAPI inappmessagesAPI_;
    StackFeedAPI stackFeedAPI_;
    GamesAPI gamesAPI_;
    CallbacksAPI callbacksAPI_;
};

} // namespace kestrevane
