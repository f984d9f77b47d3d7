#pragma once
// Keys of the entry object's `options` dictionary that the library reads.
namespace kestrevane {

struct OptionsKeys {
    /// Sent as the request parameter "options[pos]" with feed, onboarding, banner-place and
    /// in-app message requests when present.
    static constexpr const char* POS = "pos";
};

} // namespace kestrevane
