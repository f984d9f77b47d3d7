#pragma once
// Registers the network client's services for the areas below it: the network client and
// reachability monitoring for the entry object, the font loader for the session opening,
// image downloads for the image-view helpers. Safe to call more than once.
namespace kestrevane {

void installNetworkServices();

} // namespace kestrevane
