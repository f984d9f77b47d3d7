#pragma once
// Installs the user-content services into the network client's slots (the editor archive
// download and its unpacking progress). Safe to call more than once.
namespace kestrevane {

void installUGCServices();

} // namespace kestrevane
