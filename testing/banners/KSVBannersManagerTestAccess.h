#pragma once
// Resets the banners manager between tests.
namespace kestrevane {

struct KSVBannersManagerTestAccess {
    /// Forgets the preloaded places and the preloads under way (their chains still end, but
    /// serve nobody a later test waits for).
    static void reset();
};

} // namespace kestrevane
