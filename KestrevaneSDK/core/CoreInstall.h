#pragma once
namespace kestrevane {

/// Registers the core's services for the shared helpers (the logging gate, the settings
/// language, the placeholder tables). Safe to call more than once.
void installCoreServices();

} // namespace kestrevane
