#pragma once
namespace kestrevane {

/// Fills the shared helpers' hooks (logging gate, settings language) from the core.
void installCoreServices();

} // namespace kestrevane
