#pragma once
// The four placeholder tables that content substitution reads.
//
// The entry object owns the tables: the server's values from the session answer
// (`defaultPlaceholders`, `defaultImagesPlaceholders`) and the host's values from its settings
// (`localPlaceholders`, `localImagesPlaceholders`). It installs a provider at start-up; until
// then, and whenever the provider is cleared, every table reads as empty. Safe from any thread.
#include <functional>
#include <map>
#include <string>

namespace kestrevane {

struct PlaceholderTables {
    using Table = std::map<std::string, std::string>;
    /// Returns a consistent copy of the entry object's four tables.
    using Provider = std::function<PlaceholderTables()>;

    Table defaultPlaceholders;
    Table defaultImagesPlaceholders;
    Table localPlaceholders;
    Table localImagesPlaceholders;

    /// Installs (or, with an empty function, removes) the source of the tables.
    static void setProvider(Provider provider);
    /// A snapshot of the tables as they are now; all empty when no provider is installed.
    /// The provider is called without any lock of this slot held.
    static PlaceholderTables current();

    bool operator==(const PlaceholderTables&) const = default;
};

} // namespace kestrevane
