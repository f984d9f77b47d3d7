#pragma once
// The library set-up shared by the tests of story pages and of the reader against a local
// backend: fresh entry object and network client, empty caches and statistics queues, the
// backend playing the API, statistics and profiling hosts, and no shared assets; a session
// for "user-1" that allows every statistic; stories whose layout document is cached as an
// earlier run would have left it; and the tear-down that puts the shared services back.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/LocalBackend.h"

namespace kestrevane {
class Story;
}

namespace kestrevane::testing {

void resetLibraryForPages(LocalBackend& api);

/// Starts the library for "user-1" (anonymous when asked) and opens a session "sess-1" that
/// allows every statistic; shared assets are complete afterwards. False when it did not open.
bool openPageSession(LocalBackend& api, bool anonymous = false);

/// A story: id, `slides` slides (HTML "<p>slide i</p>"), updated at 7, with the flags given as
/// JSON keys (e.g. {"like_functional": true}).
nlohmann::json pageStoryJSON(const std::string& id, int slides, const nlohmann::json& flags = {});

/// Writes the story's layout document into the file cache, as the pre-cacher would.
void cachePageLayout(const Story& story);

/// Stops statistics and the backend and gives the next test a fresh entry object and client.
void tearDownLibraryForPages(LocalBackend& api);

} // namespace kestrevane::testing
