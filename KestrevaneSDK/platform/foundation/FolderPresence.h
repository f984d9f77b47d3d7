#pragma once
// Answers whether a file of a given name is in a folder, from memory once the name was seen
// there: a process-wide list of names found present, kept right by the kernel's change notices
// (inotify) on the folder. A name removed from the folder or moved out of it is forgotten as
// soon as the removal has happened, whoever made it; everything is forgotten when the folder
// itself is removed, moved, replaced by another at its path (also through a parent folder
// moved), or when notices were lost. So an answer is never older than the last change.
//
// One folder is watched at a time (a look into another folder moves the watch there). Without
// a watch (the system has none to give, or the folder is missing) every answer is a fresh look
// at the file system, as `FileManager::fileExists` gives it.
//
// Cost of an answer from memory: one look at the folder's identity and one read of pending
// notices, whatever the number of names asked for in `containsAll`. Any thread.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "KestrevaneSDK/platform/foundation/TextHash.h"

namespace kestrevane::platform {

class FolderPresence {
public:
    static FolderPresence& shared();

    FolderPresence();
    ~FolderPresence();
    FolderPresence(const FolderPresence&) = delete;
    FolderPresence& operator=(const FolderPresence&) = delete;

    /// True when `folder` holds an entry named `name` (one path component; an empty name
    /// names none).
    bool contains(const std::string& folder, const std::string& name);
    /// For each of `names`, whether `folder` holds it; the folder is brought up to date once.
    std::vector<bool> containsAll(const std::string& folder, const std::vector<std::string_view>& names);

private:
    // With the lock held: the watch on `folder` up to date and its pending notices applied.
    void refresh(const std::string& folder);
    void forgetAll();
    void drainNotices();
    bool lookUp(const std::string& folder, std::string_view name);

    std::mutex mutex_;
    int notices_ = -1;  // the inotify descriptor, or -1
    int watch_ = -1;    // the watch on `folder_`, or -1
    std::string folder_;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::unordered_set<std::string, TextHash, std::equal_to<>> present_;
};

} // namespace kestrevane::platform
