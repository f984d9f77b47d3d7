#pragma once
// An error handed to host completions: a domain, a code, a description and an optional
// failure reason (the configuration message that caused it).
#include <optional>
#include <string>

namespace kestrevane {

struct KSVError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
    std::optional<std::string> localizedFailureReason;

    /// An error of the empty domain with code 0.
    static KSVError make(std::string description, std::optional<std::string> reason = std::nullopt) {
        return KSVError{"", 0, std::move(description), std::move(reason)};
    }

    bool operator==(const KSVError&) const = default;
};

} // namespace kestrevane
