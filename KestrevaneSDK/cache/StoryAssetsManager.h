#pragma once
// The session's shared assets (chiefly web fonts) kept as files, so that slide, message and
// banner pages can load them through the "story-asset" scheme.
//
// Files: "<caches>/Kestrevane/StoryAssetsCache/<filename>", the exact bytes of a download whose
// SHA-1 matched the list's `sha1` (hexadecimal compared without regard to case). An asset whose
// `filename` is not one plain file name is left out of the list (logged); one whose `url` is no
// http or https address is never fetched.
// Record: the standard user defaults keep under "KSV_assets_data" a dictionary from file name
// to the `sha1` of the file written; anything else stored there reads as empty.
//
// States (every state observer hears each change as it is made):
//   setAssets      nothing to fetch: complete; otherwise process, then the pass below
//   a pass         the folder cannot be made: failure. While an earlier pass still runs, that
//                  pass is superseded (its downloads are cancelled and nothing it does changes
//                  state, files or record): cancel. Then process; each download's outcome:
//                  success stores file and record, failure (transport, status outside 2xx,
//                  digest mismatch, failed write) gives failure once per pass; when the last
//                  download ended, complete unless the state is failure.
//   cancel()       cancels the running downloads (whose outcomes then count as failures) and
//                  enters cancel; so a pass cancelled midway ends in failure.
//   checkingAssets does nothing during process; otherwise drops the files and record entries
//                  that no longer match the list (digests are kept per file and reused while
//                  the file's number, size and modification date stay the same), then runs
//                  setAssets with the list (complete at once for an empty list).
// Each download: GET with the library's download headers (never key, session or user), 15 s,
// on the network client's URL session (so pinned keys are checked for the API host), its
// answer announced with "AppendResponse" ("requestID" is its own UUID, never "X-Request-id").
// With logging on it prints "Downloaded asset <filename>" and, before writing,
// "File path: <folder>/<filename>" to standard output.
//
// Threads: everything but `assets()` and `asset()` is called on the main queue, and every state
// change, handler call and record change happens there. Bodies are checked and written on a
// serial queue of the manager, off the main queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/StoryAsset.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/net/URLError.h"

namespace kestrevane {

namespace platform {
class DispatchQueue;
class URLSessionDataTask;
} // namespace platform

enum class StoryAssetsState { idle, process, complete, cancel, failure };

class StoryAssetsManager : public std::enable_shared_from_this<StoryAssetsManager> {
public:
    /// The user-defaults key of the record.
    static constexpr const char* recordKey = "KSV_assets_data";

    /// The process-wide manager, made on first use.
    static StoryAssetsManager& shared();

    /// Use `shared()` (or a test's own instance through `std::make_shared`).
    StoryAssetsManager();
    ~StoryAssetsManager();
    StoryAssetsManager(const StoryAssetsManager&) = delete;
    StoryAssetsManager& operator=(const StoryAssetsManager&) = delete;

    /// Hears a state change, on the main queue, as it is made.
    using StateObserver = std::function<void(StoryAssetsState)>;
    /// Names one registration; unique in the process (never 0), so removing a token from a
    /// manager that never handed it out does nothing.
    using ObserverToken = std::uint64_t;

    /// Registers `observer` for every later state change until its token is removed; observers
    /// are called in the order they were added. An observer added while the others are being
    /// told hears from the next change on; one removed meanwhile is not called any more. An
    /// observer that changes the state itself cuts the older round short: those not told yet
    /// hear only the newer state. An empty observer is refused (0).
    ObserverToken addStateObserver(StateObserver observer);
    /// Ends the registration of `token`; nothing when it is not registered here.
    void removeStateObserver(ObserverToken token);
    StoryAssetsState state() const { return state_; }

    /// The list of the last `setAssets`, in the server's order (unsafe names left out). Any
    /// thread.
    std::vector<StoryAsset> assets() const;
    /// The first listed asset whose `filename` equals `filename` exactly. Any thread.
    std::optional<StoryAsset> asset(const std::string& filename) const;

    /// Takes the session's list and fetches what the record does not hold with the same digest.
    void setAssets(std::vector<StoryAsset> assets);
    /// Checks the stored files of the list against their digests, then `setAssets` with it.
    void checkingAssets();
    /// Cancels the running downloads and enters `cancel`.
    void cancel();

    /// The assets folder.
    static std::string folderPath();
    /// The record as it is stored now.
    static std::map<std::string, std::string> storedAssetRecords();

private:
    struct Pass;
    struct RunningDownload;
    /// What a download's check and write found.
    struct Outcome {
        bool stored = false;
        std::string digest;
        std::uint64_t fileNumber = 0;
        std::uint64_t systemNumber = 0;
        std::uint64_t size = 0;
        double modificationDate = 0;
    };
    struct KnownDigest;

    void setState(StoryAssetsState state);
    void download(const std::vector<StoryAsset>& assets);
    void removeAsset(const StoryAsset& asset);
    static void storeRecord(const StoryAsset& asset);
    static void removeStoredRecord(const StoryAsset& asset);
    /// The SHA-1 text of the file at `path` (reused while the file is unchanged); nothing when
    /// it cannot be read.
    std::optional<std::string> digestOfFile(const std::string& filename, const std::string& path);

    static void answerArrived(const std::weak_ptr<StoryAssetsManager>& weak, const std::shared_ptr<Pass>& pass,
                              std::uint64_t id, const StoryAsset& asset, const std::string& requestID,
                              std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                              std::optional<platform::URLError> error);
    void finished(const std::shared_ptr<Pass>& pass, std::uint64_t id, const StoryAsset& asset, const Outcome& outcome);
    void passEnded(const std::shared_ptr<Pass>& pass);

    // Any thread.
    mutable std::mutex assetsLock_;
    std::vector<StoryAsset> assets_;
    // Main queue.
    StoryAssetsState state_ = StoryAssetsState::idle;
    std::uint64_t stateChanges_ = 0;
    struct ObserverEntry;
    mutable std::mutex observersLock_;
    /// The observers (under `observersLock_`); the downloads running and the digests known (main
    /// queue): StoryAssetsManager.cpp.
    struct Impl;
    platform::PrivateState<Impl> impl_;
    std::uint64_t nextDownload_ = 1;
    // Checks and writes bodies.
    std::shared_ptr<platform::DispatchQueue> fileQueue_;

    friend struct StoryAssetsManagerTestAccess;
    /// Makes a new shared manager (the one before lives on for work still holding it).
    static void resetShared();
    /// The downloads running (main queue) and the state observers, for tests.
    std::size_t runningDownloadCount() const;
    std::size_t stateObserverCount() const;
};

/// "idle", "process", "complete", "cancel" or "failure".
std::string description(StoryAssetsState state);

} // namespace kestrevane
