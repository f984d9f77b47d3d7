#pragma once
// The fixture files of testing/fixtures (backend answers shared by tests and the demo).
#include <string>

namespace kestrevane::testing {

/// The absolute path of testing/fixtures in the source tree.
std::string fixturesDirectory();

/// The text of a fixture file, with every "{{backend}}" replaced by `backendBaseURL` (left as
/// it is when `backendBaseURL` is empty). Throws std::runtime_error when the file cannot be
/// read.
std::string fixtureText(const std::string& name, const std::string& backendBaseURL = "");

} // namespace kestrevane::testing
