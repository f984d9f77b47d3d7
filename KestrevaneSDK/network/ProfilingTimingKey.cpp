/*
 * Builds the key of an open timing from its name and start second, and asks the isOpen callback
 * whether a numbered suffix is needed.
 */
#include "KestrevaneSDK/network/ProfilingTimingKey.h"

#include <cmath>
#include <cstdint>

#include "KestrevaneSDK/network/TimingKind.h"

namespace kestrevane {

std::optional<std::string> profilingTimingKey(int kind, const std::optional<std::string>& name, double date,
                                              const std::function<bool(const std::string& key)>& isOpen) {
    std::string timingName = TimingKind::name(kind);
    if (timingName.empty()) timingName = name.value_or("");
    if (timingName.empty()) return std::nullopt;

    const std::string plain = timingName + "_" + std::to_string(static_cast<std::int64_t>(std::trunc(date)));
    // Without a callback the plain key is returned unchecked.
    if (!isOpen || !isOpen(plain)) return plain;
    // With "a_5" and "a_5_2" open, the result is "a_5_3". The loop ends only when isOpen answers
    // false.
    for (std::uint64_t suffix = 2;; ++suffix) {
        std::string candidate = plain + "_" + std::to_string(suffix);
        if (!isOpen(candidate)) return candidate;
    }
}

} // namespace kestrevane
