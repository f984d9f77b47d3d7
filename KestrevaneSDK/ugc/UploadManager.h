#pragma once
// The running file uploads of one page (one game reader).
//
// - `uploadFile` answers through `uploadComplete` exactly once per call, on the main queue:
//   with the server's final answer text or nothing (a failure). Offline it fails at once,
//   without any request; otherwise it asks the backend for the upload server (which must be
//   an http(s) address) and starts an `AssetUploadProgress`. A call whose "uploadId" belongs
//   to a running upload fails at once and leaves that upload alone.
// - `cancelUpload` stops the upload with that "uploadId" and `cancelAll` every upload; no
//   answer follows for them, not even one already on its way.
// Main queue only. The manager stays alive while an upload still may answer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/ugc/AssetUploadProgress.h"
#include "KestrevaneSDK/ugc/FileUploadRecords.h"

namespace kestrevane {

class UploadManager : public std::enable_shared_from_this<UploadManager> {
public:
    using UploadComplete = AssetUploadProgress::UploadComplete;

    static std::shared_ptr<UploadManager> make() { return std::make_shared<UploadManager>(); }
    /// Uploads still running stop with their owner: no timer, poll or answer outlives it.
    ~UploadManager();

    /// The uploads running or waiting, oldest first.
    std::vector<std::shared_ptr<AssetUploadProgress>> assetsProgress;

    void uploadFile(const FileUploadOptions& options, UploadComplete uploadComplete);
    void cancelUpload(const std::string& uploadId);
    void cancelAll();

private:
    void finish(const std::shared_ptr<AssetUploadProgress>& upload, const FileUploadOptions& options,
                std::optional<std::string> text, const UploadComplete& uploadComplete);
    bool isRunning(const std::string& uploadId) const;
    struct Starting {
        std::uint64_t token;
        std::string uploadId;
    };
    std::vector<Starting> starting_; // uploads waiting for the upload server's address
    std::uint64_t nextToken_ = 1;
};

} // namespace kestrevane
