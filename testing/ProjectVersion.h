#pragma once
// The SDK's version as the build states it (the project's version, label and build number), for
// tests that check where the library hands it out.
#include <string>

namespace kestrevane::testing {

/// "<major>.<minor>.<patch> <label>".
std::string projectVersion();
/// The build number.
std::string projectBuildNumber();

} // namespace kestrevane::testing
