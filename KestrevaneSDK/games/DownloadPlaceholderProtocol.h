#pragma once
// The progress view the game reader drives while a game downloads and starts. A host may give
// its own (`Kestrevane::gamePlaceholderView`); `DownloadPlaceholder` is used otherwise.
// Called on the main queue.
namespace kestrevane {

class DownloadPlaceholderProtocol {
public:
    virtual ~DownloadPlaceholderProtocol() = default;
    /// The download's progress, nominally 0 … 1 (any double may arrive).
    virtual void setProgress(double progress) = 0;
};

} // namespace kestrevane
