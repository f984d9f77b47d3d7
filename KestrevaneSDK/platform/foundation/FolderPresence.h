#pragma once
// Answers whether a file of a given name is in a folder, from memory once the name was seen
// there: a process-wide list of names found present, kept right by the kernel's change notices
// (inotify) on the folder. A name removed from the folder or moved out of it is forgotten as
// soon as the removal has happened, whoever made it; everything is forgotten when the folder
// itself is removed, moved, replaced by another at its path (also through a parent folder
// moved), or when notices were lost. So an answer is never older than the last change.
//
// One folder is watched at a time (a look into another folder moves the watch there). Without
// a watch every answer is a fresh look at the file system, as `FileManager::fileExists` gives
// it: when the system has none to give, the folder is missing, or it lies on a file system
// whose changes made elsewhere bring no notice (network and user-space file systems).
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

    /// True when `folder` holds an entry named `name` (one path component; an empty name, or
    /// one holding a zero byte, names none).
    bool contains(const std::string& folder, const std::string& name);
    /// For each of `names`, whether `folder` holds it; the folder is brought up to date once.
    std::vector<bool> containsAll(const std::string& folder, const std::vector<std::string_view>& names);
    /// How many names of `folder` are answered from memory now (none when it is not the folder
    /// watched): what a look would find without touching the file system.
    std::size_t remembered(const std::string& folder);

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
    unsigned forkGeneration_ = 0;
    std::unordered_set<std::string, TextHash, std::equal_to<>> present_;
};

} // namespace kestrevane::platform
