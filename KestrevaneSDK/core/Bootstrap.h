#pragma once
// Start-up wiring of the library's areas.
//
// Areas depend one way (platform <- util <- core <- models <- network <- stories <- cache <- ...).
// Where a lower area must call a higher one, it declares a small interface named for the job
// and the higher area registers its implementation in its install function (see
// util/AreaService.h); an interface nobody registered answers through the lower area's
// fallback, which says once that the service is not available. This one function runs every
// install function, lowest area first, exactly once per process; the entry object calls it
// when it is first created, and so does the test main.
namespace kestrevane {

void installServices();

} // namespace kestrevane
