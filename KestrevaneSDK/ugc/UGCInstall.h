#pragma once
// Registers the user-content services: for the network client the editor archive download
// and the cancelling of its unpacking, for the folder layout the loaded editor (the entry
// object's editor model). Safe to call more than once.
namespace kestrevane {

void installUGCServices();

} // namespace kestrevane
