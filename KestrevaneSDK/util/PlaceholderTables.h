#pragma once
// The four placeholder tables that content substitution reads.
//
// The entry object owns the tables: the server's values from the session answer
// (`defaultPlaceholders`, `defaultImagesPlaceholders`) and the host's values from its settings
// (`localPlaceholders`, `localImagesPlaceholders`). The core registers their source
// (PlaceholderSource) at start-up; without one every table reads as empty. Safe from any
// thread.
#include <map>
#include <memory>
#include <string>

namespace kestrevane {

struct PlaceholderTables {
    using Table = std::map<std::string, std::string>;

    Table defaultPlaceholders;
    Table defaultImagesPlaceholders;
    Table localPlaceholders;
    Table localImagesPlaceholders;

    /// A snapshot of the tables as they are now, from the registered source.
    static PlaceholderTables current();

    bool operator==(const PlaceholderTables&) const = default;
};

/// Where the tables come from: the entry object, registered by the core.
class PlaceholderSource {
public:
    virtual ~PlaceholderSource() = default;
    /// A consistent copy of the four tables. Any thread.
    virtual PlaceholderTables tables() = 0;

    static std::shared_ptr<PlaceholderSource> fallback();
};

} // namespace kestrevane
