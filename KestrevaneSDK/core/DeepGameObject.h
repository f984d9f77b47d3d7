#pragma once
// A story's game reference (the game a story's cover opens).
#include <optional>
#include <string>

namespace kestrevane {

struct DeepGameObject {
    std::optional<std::string> id;

    bool operator==(const DeepGameObject&) const = default;
};

} // namespace kestrevane
