#pragma once
// The key under which an open timing is kept until it ends.
//
// The key is the timing's name, "_" and the start date in whole seconds since 1970 (fraction
// cut off), e.g. "api_story_1772443800". Two timings of the same name started within the same
// second would share that key, and the second start would overwrite the first; so when the
// plain key is already in use (`isOpen` answers true for it), "_2", "_3", … is appended and the
// first key not in use is taken. The plain form is kept whenever it is free.
//
// The name is the kind's report name (TimingKind::name), or `name` when the kind has none;
// nothing when both are empty. Pure apart from `isOpen`; any thread (the caller guards the
// table `isOpen` reads).
#include <functional>
#include <optional>
#include <string>

namespace kestrevane {

std::optional<std::string> profilingTimingKey(int kind, const std::optional<std::string>& name, double date,
                                              const std::function<bool(const std::string& key)>& isOpen);

} // namespace kestrevane
