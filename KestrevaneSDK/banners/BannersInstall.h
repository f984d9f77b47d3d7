#pragma once
namespace kestrevane {

/// Registers the banners area's services for the areas below it (the entry object's banner
/// preloading and the clearing of preloaded places). Safe to call more than once.
void installBannerServices();

} // namespace kestrevane
