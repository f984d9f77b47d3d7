#pragma once
// The test pages of testing/pages: pages that play their side of the library's bridges with
// real script, for the web engine's suite and the demo.
#include <string>

namespace kestrevane::testing {

/// The absolute path of testing/pages in the source tree.
std::string testPagesDirectory();

/// The text of a test page. Throws std::runtime_error when the file cannot be read.
std::string testPageText(const std::string& name);

} // namespace kestrevane::testing
