#pragma once
// Installs the content caches into the slots of the areas below (the story models' cache
// lookups and favorite previews, the network client's records of the pages it writes and
// its emptying of the favorite previews, the entry object's clearing of the cache registry
// and its count of favorites). Safe to call more than once.
namespace kestrevane {

void installCacheServices();

} // namespace kestrevane
