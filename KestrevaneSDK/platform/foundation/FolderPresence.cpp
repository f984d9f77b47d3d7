#include "KestrevaneSDK/platform/foundation/FolderPresence.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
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

// File systems whose changes made elsewhere (another machine, a server, a user-space driver)
// bring no notice here: folders on them are looked at each time.
bool noticesEveryChange(const std::string& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
    case 0x01161970UL: // GFS2
    case 0x0BD00BD0UL: // Lustre
        return false;
    default:
        return true;
    }
}

bool sameFolder(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Moves on in a child made by fork: the notices descriptor is shared with the parent there, and
// each would take the other's notices.
std::atomic<unsigned> forkGeneration{0};

unsigned currentForkGeneration() {
    static const bool registered = [] {
        ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); });
        return true;
    }();
    (void)registered;
    return forkGeneration.load();
}

} // namespace

FolderPresence& FolderPresence::shared() {
    // Never destroyed: lookups may come from threads still running while the process ends.
    static FolderPresence* presence = new FolderPresence();
    return *presence;
}

FolderPresence::FolderPresence()
    : notices_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), forkGeneration_(currentForkGeneration()) {}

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

std::size_t FolderPresence::remembered(const std::string& folder) {
    std::lock_guard lock(mutex_);
    refresh(folder);
    return watch_ >= 0 && folder == folder_ ? present_.size() : 0;
}

void FolderPresence::refresh(const std::string& folder) {
    if (const unsigned generation = currentForkGeneration(); generation != forkGeneration_) {
        forkGeneration_ = generation;
        if (notices_ >= 0) ::close(notices_);
        notices_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watch_ = -1;
        folder_.clear();
        forgetAll();
    }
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
    // The folder read before and after the watch is put on: the same folder both times is the
    // one watched (a path repointed or mounted over in between gives no memory this time).
    struct stat before {};
    if (::stat(folder.c_str(), &before) != 0 || !noticesEveryChange(folder)) return;
    const int watch = ::inotify_add_watch(notices_, folder.c_str(), kWatchedChanges);
    if (watch < 0) return;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !sameFolder(before, status)) {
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
            if (event.len > static_cast<std::size_t>(length) - offset - sizeof(inotify_event)) {
                forgetAll(); // a notice cut short (never made so): trust nothing read
                break;
            }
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
                const auto found = present_.find(std::string_view(name, ::strnlen(name, event.len)));
                if (found != present_.end()) present_.erase(found);
            }
        }
    }
}

bool FolderPresence::lookUp(const std::string& folder, std::string_view name) {
    // An empty name names no entry (nor the folder itself); one holding a zero byte would be
    // looked up shortened.
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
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
