#pragma once
// Registers the content caches for the areas below: the least-recently-used file cache's
// index (the entry object's reset, the story models' lookups, the network client's records
// of the files it writes), the byte-range media cache's start-up, the favorite previews with
// their count, the session's shared assets (their list and downloads) and the page scripts'
// data stores. Safe to call more than once.
namespace kestrevane {

void installCacheServices();

} // namespace kestrevane
