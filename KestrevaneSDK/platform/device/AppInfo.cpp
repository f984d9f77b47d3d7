/*
 * Keeps what the process says about its application. current returns the host's override when one
 * is set and otherwise builds the defaults afresh from the executable's name. One mutex guards the
 * override, and a counter raised by each write lets callers notice that text they kept is out of
 * date.
 */
#include "KestrevaneSDK/platform/device/AppInfo.h"

#include <atomic>
#include <cerrno>
#include <mutex>

namespace kestrevane::platform {

namespace {
std::mutex& infoMutex() {
    static std::mutex mutex;
    return mutex;
}
std::atomic<std::uint64_t> appInfoChanges{0};
std::optional<AppInfo>& appInfoOverride() {
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static auto* const info = new std::optional<AppInfo>;
    return *info;
}
} // namespace

std::string AppInfo::folderName() const {
    std::string source = bundleIdentifier.value_or("");
    if (source.empty()) source = name;
    std::string result;
    // Works byte by byte: "my app" becomes "my_app", and a letter that takes two bytes in UTF-8
    // becomes two underscores.
    for (char c : source) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
        result += safe ? c : '_';
    }
    // "." and ".." (or any all-dot text) would not name a folder of our own.
    if (result.find_first_not_of('.') == std::string::npos) return "application";
    return result;
}

AppInfo AppInfo::systemDefaults() {
    AppInfo info;
    const char* executable = program_invocation_short_name;
    info.name = executable && *executable ? executable : "application";
    info.bundleIdentifier = info.name;
    return info;
}

AppInfo AppInfo::current() {
    std::lock_guard lock(infoMutex());
    if (appInfoOverride()) return *appInfoOverride();
    return systemDefaults();
}

void AppInfo::setCurrent(AppInfo info) {
    std::lock_guard lock(infoMutex());
    appInfoOverride() = std::move(info);
    // Raised after the write and under the lock, so whoever sees the new count and then calls
    // current does not get the older information.
    appInfoChanges.fetch_add(1);
}

void AppInfo::resetToSystemDefaults() {
    std::lock_guard lock(infoMutex());
    appInfoOverride().reset();
    appInfoChanges.fetch_add(1);
}

std::uint64_t AppInfo::changeCount() { return appInfoChanges.load(); }

} // namespace kestrevane::platform
