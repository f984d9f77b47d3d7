#pragma once
// The library reset for a test of story pages against a local backend: fresh entry object and
// network client, empty caches and statistics queues, the backend playing the API, statistics
// and profiling hosts, and no shared assets.
#include "testing/LocalBackend.h"

namespace kestrevane::testing {

void resetLibraryForPages(LocalBackend& api);

} // namespace kestrevane::testing
