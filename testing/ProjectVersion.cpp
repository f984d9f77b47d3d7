/*
 * Hands out the version and build number from two macros, unchanged.
 */
#include "testing/ProjectVersion.h"

namespace kestrevane::testing {

std::string projectVersion() { return KESTREVANE_PROJECT_VERSION; }

std::string projectBuildNumber() { return KESTREVANE_PROJECT_BUILD; }

} // namespace kestrevane::testing
