#pragma once
// What the host application says about itself (the platform's main-bundle information).
//
// On Linux there is no information file: by default the name and bundle identifier are the
// executable's name and the version and build are absent. A host sets its real values once at
// start-up with `setCurrent`; tests do the same. Reads and writes are thread-safe.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrevane::platform {

struct AppInfo {
    /// Display name of the application.
    std::string name;
    /// Reverse-DNS identifier of the application; absent when the host has none.
    std::optional<std::string> bundleIdentifier;
    /// Marketing version ("1.4.2"); absent when unknown.
    std::optional<std::string> version;
    /// Build number ("512"); absent when unknown.
    std::optional<std::string> build;

    /// One safe path component naming the application's own folders (caches, settings): the
    /// bundle identifier, else the name, else "application"; characters other than letters,
    /// digits, '.', '-' and '_' become '_'.
    std::string folderName() const;

    /// The information in force now.
    static AppInfo current();
    /// What the process would report without `setCurrent`.
    static AppInfo systemDefaults();
    /// Replaces the information for the whole process (hosts at start-up, tests).
    static void setCurrent(AppInfo info);
    static void resetToSystemDefaults();
    /// Grows with every `setCurrent` and `resetToSystemDefaults`: text made from the
    /// information may be kept while it stays the same.
    static std::uint64_t changeCount();

    friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

} // namespace kestrevane::platform
