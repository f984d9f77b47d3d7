/*
 * Answers what device the process runs on, either from a process-wide override or from values read
 * off the Linux host. The host values come from uname and os-release and are gathered once, while
 * the vendor identifier is looked up in the user defaults at each request that needs it. The
 * readers share the override and its mutex with setCurrent, and they leave the locked block before
 * they go to the host values or the defaults.
 */
#include "KestrevaneSDK/platform/device/DeviceInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"

namespace kestrevane::platform {

namespace {

std::mutex& deviceMutex() {
    static std::mutex mutex;
    return mutex;
}
std::atomic<std::uint64_t> deviceInfoChanges{0};
std::optional<DeviceInfo>& deviceInfoOverride() {
    // Allocated and never deleted, so the override stays usable by code that still runs during
    // static destruction.
    static auto* const info = new std::optional<DeviceInfo>;
    return *info;
}

// A uname field without surrounding control characters or spaces.
std::string trimmed(const char* field) {
    std::string text = field;
    // The unsigned parameter keeps bytes from 0x80 up, such as UTF-8 in a host name; as negative
    // signed chars they would count as junk.
    auto isJunk = [](unsigned char c) { return c < 0x21 || c == 0x7F; };
    while (!text.empty() && isJunk(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isJunk(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::optional<std::string> osReleaseVersion() {
    // The first file with a non-empty VERSION_ID wins; a file that cannot be opened yields no
    // lines, so the loop moves on.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("VERSION_ID=", 0) != 0) continue;
            // 11 is the length of "VERSION_ID=". The line VERSION_ID="22.04" leaves "22.04" with
            // its quotes, which the next step strips only as a matching pair.
            std::string value = line.substr(11);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (!value.empty()) return value;
        }
    }
    return std::nullopt;
}

std::string vendorIdentifier() {
    // One lock around read-or-create, so two first callers agree on one identifier.
    static std::mutex creation;
    std::lock_guard lock(creation);
    auto& defaults = UserDefaults::standard();
    if (auto stored = defaults.string(kIdentifierForVendorDefaultsKey)) {
        // Stored text that does not parse as a UUID falls through and is overwritten with a fresh
        // one.
        if (auto parsed = UUID::fromString(*stored)) return parsed->uuidString();
    }
    std::string fresh = UUID().uuidString();
    defaults.set(fresh, kIdentifierForVendorDefaultsKey);
    return fresh;
}

DeviceInfo machineValues() {
    DeviceInfo info;
    struct utsname names {};
    if (::uname(&names) == 0) {
        info.systemName = trimmed(names.sysname);
        info.machine = trimmed(names.machine);
        info.kernelRelease = trimmed(names.release);
        info.name = trimmed(names.nodename);
    }
    // When uname fails the fields are still empty, so systemVersion can end up empty too if
    // os-release gives nothing.
    if (info.systemName.empty()) info.systemName = "Linux";
    info.systemVersion = osReleaseVersion().value_or(info.kernelRelease);
    info.model = "Linux";
    info.idiom = UserInterfaceIdiom::unspecified;
    return info;
}

// The machine does not change while the process runs.
const DeviceInfo& deviceMachineValues() {
    static const auto& machine = *new DeviceInfo(machineValues());
    return machine;
}

} // namespace

DeviceInfo DeviceInfo::systemDefaults() {
    // The vendor identifier is read each time because the defaults holding it may be replaced.
    DeviceInfo info = deviceMachineValues();
    info.identifierForVendor = vendorIdentifier();
    return info;
}

DeviceInfo DeviceInfo::currentDescription() {
    {
        std::lock_guard lock(deviceMutex());
        if (const auto& info = deviceInfoOverride()) {
            DeviceInfo described = *info;
            // Matches the other branch, since machineValues never fills in the identifier.
            described.identifierForVendor.reset();
            return described;
        }
    }
    return deviceMachineValues();
}

DeviceInfo DeviceInfo::current() {
    {
        std::lock_guard lock(deviceMutex());
        if (deviceInfoOverride()) return *deviceInfoOverride();
    }
    return systemDefaults();
}

std::optional<std::string> DeviceInfo::currentIdentifierForVendor() {
    {
        std::lock_guard lock(deviceMutex());
        // An override without an identifier yields nullopt; the stored one is not consulted.
        if (deviceInfoOverride()) return deviceInfoOverride()->identifierForVendor;
    }
    return vendorIdentifier();
}

void DeviceInfo::setCurrent(std::optional<DeviceInfo> info) {
    std::lock_guard lock(deviceMutex());
    deviceInfoOverride() = std::move(info);
    deviceInfoChanges.fetch_add(1);
}

// Read this before currentDescription when caching: a change in between then shows up as a newer
// count, and the text is made again.
std::uint64_t DeviceInfo::changeCount() { return deviceInfoChanges.load(); }

} // namespace kestrevane::platform
