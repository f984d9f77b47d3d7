#pragma once
// Registers the in-app messages for the entry object: preloading works; showing a message is
// not available yet (it answers false after saying so once). Safe to call more than once.
namespace kestrevane {

void installMessageServices();

} // namespace kestrevane
