#pragma once
// Set-up of the session-asset and URL-scheme tests: the started library against a local
// backend, a fresh session assets manager with an empty record, a recorder of its states and
// of the library's log records, and assets served by the backend.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "tests/cache/CacheTestSupport.h"

namespace kestrevane::testing {

/// Keeps "<function>: <message>" and "<function>: <error>" of every record (any thread).
class AssetLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override;
    std::vector<std::string> messages() const;
    std::vector<std::string> errors() const;
    /// How many errors begin with `prefix`.
    std::size_t errorsStartingWith(const std::string& prefix) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> errors_;
};

class StoryAssetsTest : public CacheBackendTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static StoryAssetsManager& manager() { return StoryAssetsManager::shared(); }
    /// Starts again with a new manager and an empty record; the states recorded so far go.
    void freshManager();
    /// An asset whose file `name` the backend serves at "/assets/<name>" with `body`.
    StoryAsset serve(const std::string& name, const std::string& body, const std::string& mimeType = "font/woff2");
    /// An asset as the session lists it, served by nobody.
    static StoryAsset listed(const std::string& name, const std::string& url, const std::string& sha1);
    /// The states the handler was told, in order ("process", "cancel", …).
    std::vector<std::string> states() const;
    void clearStates();
    /// Pumps until the manager has left `process` and has taken the outcome of every download
    /// it started (cancelled and superseded ones included).
    static bool settled();
    /// The bytes of the asset file `name`, or nothing when there is none.
    static std::optional<std::string> storedFile(const std::string& name);
    /// Requests the backend received for "/assets/<name>".
    std::size_t assetHits(const std::string& name) const { return hits("/assets/" + name); }

    std::shared_ptr<AssetLogRecorder> log;

private:
    std::vector<std::string> states_;
    std::uint64_t stateObserver_ = 0;
};

} // namespace kestrevane::testing
