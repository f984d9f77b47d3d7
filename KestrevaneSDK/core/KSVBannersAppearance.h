#pragma once
// The look of one banner carousel, given when the carousel view is created.
namespace kestrevane {

struct KSVBannersAppearance {
    bool shouldLoop = false;
    double sideInset = 0;
    double interItemSpacing = 0;
    double cornerRadius = 0;

    bool operator==(const KSVBannersAppearance&) const = default;
};

} // namespace kestrevane
