#pragma once
// Installs the content caches into the slots of the areas below (the story models' cache
// lookups, the entry object's clearing of the cache registry). Safe to call more than once.
namespace kestrevane {

void installCacheServices();

} // namespace kestrevane
