#pragma once
// What the entry object needs of the network client: the keys, the sandbox switch, the
// settings in force with their change handling, and the cache-folder removal. The network
// area implements it and registers its shared client at start-up.
//
// Not registered: no keys, no settings and no session are kept (writes are dropped, reads
// answer nothing), and a cache-folder removal only posts "CacheCleared".
//
// All members may be called from any thread.
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/Settings.h"

namespace kestrevane {

class NetworkClient {
public:
    virtual ~NetworkClient() = default;

    /// The service key; absent until the host starts the library. Writing a key that differs
    /// from the last one seen (absent and present differ) drops the server session.
    virtual std::optional<std::string> serviceKey() const = 0;
    virtual void setServiceKey(std::optional<std::string> key) = 0;

    /// The test key, stored as given (no change handling).
    virtual std::optional<std::string> testKey() const = 0;
    virtual void setTestKey(std::optional<std::string> key) = 0;

    /// Selects the test API host for service keys that carry no host.
    virtual bool sandBox() const = 0;
    virtual void setSandBox(bool value) = 0;

    /// The settings in force. Writing runs the client's change handling around the store:
    /// a change of user id, signature, language or anonymous flag drops the server session
    /// (or, while a reader is open, defers the change and posts "SessionUpdate"), posts
    /// "RefreshLists" when old and new settings are both present and
    /// "LayoutDirectionDidChangeNotification" when the language changed. A change of tags or
    /// placeholders alone changes nothing else.
    virtual std::optional<Settings> settings() const = 0;
    virtual void setSettings(std::optional<Settings> settings) = 0;

    /// True while the client applies a settings change.
    virtual bool isSettingsChanging() const = 0;
    /// The settings kept aside when a change was deferred while a reader was open.
    virtual std::optional<Settings> dashSettings() const = 0;
    /// True while a server session is open.
    virtual bool hasSession() const = 0;

    /// Deletes the library's folder under the caches directory when it exists (a removal
    /// error is dropped), then posts "CacheCleared".
    virtual void removeCacheFolder() = 0;

    static std::shared_ptr<NetworkClient> fallback();
};

} // namespace kestrevane
