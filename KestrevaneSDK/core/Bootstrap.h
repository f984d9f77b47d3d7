#pragma once
// Start-up wiring of the library's areas.
//
// Areas depend one way (platform <- util <- core <- network <- stories <- cache <- ...). Where a
// lower area must call a higher one, it declares a small hook (a struct of std::function slots
// or an interface pointer) and the higher area fills it in its install function. This one
// function runs every install function, lowest area first, exactly once per process; the entry
// object calls it when it is first created, and so does the test main.
namespace kestrevane {

void installServices();

} // namespace kestrevane
