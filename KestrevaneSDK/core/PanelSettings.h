#pragma once
// Which buttons a story reader's panel offers.
namespace kestrevane {

struct PanelSettings {
    bool like = false;
    bool favorites = false;
    bool share = false;

    bool operator==(const PanelSettings&) const = default;
};

} // namespace kestrevane
