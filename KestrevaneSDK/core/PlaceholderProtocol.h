#pragma once
// A host's loading placeholder view, shown by story pages, in-app message views and banner
// pages instead of the library's own while content loads. Called on the main queue.
namespace kestrevane {

class PlaceholderProtocol {
public:
    virtual ~PlaceholderProtocol() = default;
    /// True while the placeholder animates.
    virtual bool isAnimate() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace kestrevane
