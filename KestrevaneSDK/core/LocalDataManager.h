#pragma once
// Small per-user records kept in the user defaults across restarts: the stories the user has
// opened, and when each in-app message and banner was last shown (whole seconds since 1970).
//
// The user is the user id of the settings the network client holds ("KSV_ANONYMOUS" for
// anonymous users); without settings nothing is read or written (reads give false / none).
//
// Records live under keys of their own namespace, "KSV_LocalData.opened." + user id,
// "KSV_LocalData.IAM_" + user id and "KSV_LocalData.IAB_" + user id, so that no user id can
// name another record of the library or the host. Records of the earlier layout (the user id
// itself, "IAM_" + user id, "IAB_" + user id) are still read, and carried over into the new
// record on the next mark; they are never deleted. A stored value of another type reads as
// empty. Every operation may be called from any thread; marks are serialised, so concurrent
// marks never lose each other's change.
//
// Opened stories are read from the defaults once per user and then kept in memory, where marks
// and lookups take constant time. Changed records are written back to the defaults once per
// turn of the main queue (after the item that marked them), on a queue of their own, and
// when the manager is destroyed. A `reload` of the defaults drops the kept records, which are
// read again.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrevane {

namespace platform {
class UserDefaults;
}

class LocalDataManager {
public:
    /// The process-wide manager over the standard user defaults.
    static LocalDataManager& shared();
    /// A manager over `defaults` (which must outlive it).
    explicit LocalDataManager(platform::UserDefaults& defaults);
    /// Writes back changed records.
    ~LocalDataManager();
    LocalDataManager(const LocalDataManager&) = delete;
    LocalDataManager& operator=(const LocalDataManager&) = delete;

    void markOpened(const std::string& storyID);
    bool isOpened(const std::string& storyID) const;

    void markMessageShown(const std::string& id) { markShown(id, "IAM_"); }
    std::optional<std::int64_t> messageShownTime(const std::string& id) const { return shownTime(id, "IAM_"); }
    bool hasShownMessage(const std::string& id) const { return hasShown(id, "IAM_"); }

    void markBannerShown(const std::string& id) { markShown(id, "IAB_"); }
    std::optional<std::int64_t> bannerShownTime(const std::string& id) const { return shownTime(id, "IAB_"); }
    bool hasShownBanner(const std::string& id) const { return hasShown(id, "IAB_"); }

    /// Shared bodies of the message ("IAM_") and banner ("IAB_") operations.
    void markShown(const std::string& id, const std::string& prefix);
    std::optional<std::int64_t> shownTime(const std::string& id, const std::string& prefix) const;
    bool hasShown(const std::string& id, const std::string& prefix) const;

    /// The key namespace of the records.
    static constexpr const char* keyPrefix = "KSV_LocalData.";

private:
    struct OpenedRecords;

    platform::UserDefaults& defaults;
    mutable std::mutex mutex_;
    std::shared_ptr<OpenedRecords> opened_;
};

} // namespace kestrevane
