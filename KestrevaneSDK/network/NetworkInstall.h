#pragma once
// Installs the network client into the core's slots (the network client and reachability).
namespace kestrevane {

void installNetworkServices();

} // namespace kestrevane
