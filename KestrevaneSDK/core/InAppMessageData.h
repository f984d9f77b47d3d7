#pragma once
// An in-app message as the host sees it in events.
#include <optional>
#include <string>

namespace kestrevane {

struct InAppMessageData {
    std::optional<std::string> id;
    std::optional<std::string> campaign;

    bool operator==(const InAppMessageData&) const = default;
};

} // namespace kestrevane
