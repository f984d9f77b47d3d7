#pragma once
// The frame a script message or navigation comes from or targets.
namespace kestrevane::platform {

struct FrameInfo {
    bool isMainFrame = true;

    friend bool operator==(const FrameInfo&, const FrameInfo&) = default;
};

} // namespace kestrevane::platform
