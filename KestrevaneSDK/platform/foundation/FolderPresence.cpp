#include "KestrevaneSDK/platform/foundation/FolderPresence.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "KestrevaneSDK/platform/foundation/FileManager.h"

namespace kestrevane::platform {

namespace {

constexpr std::uint32_t kWatchedChanges = IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Whatever ends the watch or means notices were lost: nothing remembered can be trusted.
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// A name that stands for one entry directly inside a folder: only those are remembered,
// because only their removal is noticed on the folder.
bool isOneComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

} // namespace

FolderPresence& FolderPresence::shared() {
    // Never destroyed: lookups may come from threads still running while the process ends.
    static FolderPresence* presence = new FolderPresence();
    return *presence;
}

FolderPresence::FolderPresence() : notices_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderPresence::~FolderPresence() {
    if (notices_ >= 0) ::close(notices_);
}

bool FolderPresence::contains(const std::string& folder, const std::string& name) {
    std::lock_guard lock(mutex_);
    refresh(folder);
    return lookUp(folder, name);
}

std::vector<bool> FolderPresence::containsAll(const std::string& folder, const std::vector<std::string_view>& names) {
    std::lock_guard lock(mutex_);
    refresh(folder);
    std::vector<bool> answers;
    answers.reserve(names.size());
    for (const auto& name : names) answers.push_back(lookUp(folder, name));
    return answers;
}

void FolderPresence::refresh(const std::string& folder) {
    if (notices_ < 0) return;
    if (watch_ >= 0) drainNotices();
    // The same folder at the same path: its notices are all there is to apply. A folder put in
    // its place (or reached through a parent that moved) is another folder.
    if (watch_ >= 0 && folder == folder_) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == device_ &&
            static_cast<std::uint64_t>(status.st_ino) == inode_) {
            return;
        }
    }
    if (watch_ >= 0) ::inotify_rm_watch(notices_, watch_);
    watch_ = -1;
    folder_.clear();
    forgetAll();
    const int watch = ::inotify_add_watch(notices_, folder.c_str(), kWatchedChanges);
    if (watch < 0) return;
    // Read after the watch is in place: the folder recorded is one whose changes are noticed
    // (one replaced in between shows as moved or removed, and is forgotten at the next look).
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        ::inotify_rm_watch(notices_, watch);
        return;
    }
    watch_ = watch;
    folder_ = folder;
    device_ = static_cast<std::uint64_t>(status.st_dev);
    inode_ = static_cast<std::uint64_t>(status.st_ino);
}

void FolderPresence::forgetAll() { present_.clear(); }

void FolderPresence::drainNotices() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(notices_, buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && errno == EINTR) continue;
            return; // EAGAIN: nothing pending
        }
        for (std::size_t offset = 0; offset + sizeof(inotify_event) <= static_cast<std::size_t>(length);) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = buffer + offset + sizeof(inotify_event);
            offset += sizeof(inotify_event) + event.len;
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                forgetAll();
                continue;
            }
            if (event.wd != watch_) continue; // a watch given up earlier
            if ((event.mask & kFolderGone) != 0) {
                forgetAll();
                if ((event.mask & IN_IGNORED) == 0) ::inotify_rm_watch(notices_, watch_);
                watch_ = -1;
                folder_.clear();
                continue;
            }
            if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && event.len > 0) {
                present_.erase(std::string(name, ::strnlen(name, event.len)));
            }
        }
    }
}

bool FolderPresence::lookUp(const std::string& folder, std::string_view name) {
    if (name.empty()) return false; // names no entry (and not the folder itself)
    const bool remembered = watch_ >= 0 && folder == folder_ && isOneComponent(name);
    if (remembered && present_.find(name) != present_.end()) return true;
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += name;
    const bool exists = FileManager::defaultManager().fileExists(path);
    // Seen while the watch was on: a removal from now on is in the notices.
    if (exists && remembered) present_.emplace(name);
    return exists;
}

} // namespace kestrevane::platform
