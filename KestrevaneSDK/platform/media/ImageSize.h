#pragma once
// A width and height, in points or pixels as the member that returns it says.
namespace kestrevane::platform {

struct ImageSize {
    double width = 0;
    double height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

} // namespace kestrevane::platform
