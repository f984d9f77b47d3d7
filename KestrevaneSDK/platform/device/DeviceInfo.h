#pragma once
// What the library may know about the device it runs on.
//
// Real values on Linux: system name from uname ("Linux"), system version from the
// distribution's os-release VERSION_ID (else the kernel release), the machine identifier and
// kernel release from uname, the host name as device name, model "Linux" with an unspecified
// idiom. The vendor identifier is a random UUID created once and kept in the standard user
// defaults, so it stays the same for this installation until the defaults are removed.
// Tests (and hosts that know better) replace the values with `setCurrent`. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrevane::platform {

enum class UserInterfaceIdiom { unspecified, phone, pad, tv, carPlay, mac };

struct DeviceInfo {
    std::string systemName;
    std::string systemVersion;
    /// The hardware machine identifier (uname machine: "x86_64", "aarch64", "iPhone15,2").
    std::string machine;
    /// The kernel release (uname release).
    std::string kernelRelease;
    /// The kind of device ("iPhone", "iPad", "Linux").
    std::string model;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::unspecified;
    /// The device's name chosen by its owner (host name on Linux).
    std::string name;
    /// Upper-case UUID text; absent when the platform gives none.
    std::optional<std::string> identifierForVendor;

    /// The values in force now.
    static DeviceInfo current();
    /// The values in force now without the vendor identifier (which `current` reads from the
    /// user defaults each time): for callers that only describe the device.
    static DeviceInfo currentDescription();
    /// The vendor identifier in force now: `current().identifierForVendor` without the rest.
    static std::optional<std::string> currentIdentifierForVendor();
    /// The machine's own values (the vendor identifier is created on first use).
    static DeviceInfo systemDefaults();
    /// Replaces the values for the whole process; nullopt returns to the machine's own.
    static void setCurrent(std::optional<DeviceInfo> info);
    /// Grows with every `setCurrent`: text made from `currentDescription` may be kept while it
    /// stays the same (the machine's own values do not change while the process runs).
    static std::uint64_t changeCount();

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

/// The user-defaults key of the stored vendor identifier.
inline constexpr const char* kIdentifierForVendorDefaultsKey = "KestrevanePlatform.identifierForVendor";

} // namespace kestrevane::platform
