#pragma once
// A game served by the local backend as a game page's tests need it: its launch answer and its
// archive, which holds `entries` (the first one the start page, "index.html").
#include <string>
#include <vector>

#include "testing/LocalBackend.h"
#include "testing/ZipFixtures.h"

namespace kestrevane::testing {

/// Serves game `id`: "POST /v2/game/<id>/launch" answers its model (no splash, portrait, the
/// archive's items and digests, two reloads) and the archive is served at the address it names.
/// False when the archive could not be made.
bool serveGamePage(LocalBackend& api, const std::string& id, const std::vector<ZipFixtureEntry>& entries);

} // namespace kestrevane::testing
