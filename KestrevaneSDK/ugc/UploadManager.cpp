/*
 * Runs uploads in two stages: a call first waits in starting_ under a token while the upload
 * server's address is fetched, then an AssetUploadProgress in assetsProgress takes over. Later
 * answers are accepted only while the entry for that stage is still listed, so cancelling starts
 * with removing the entry. Calls refused at the start are answered through failUploadLater.
 */
#include "KestrevaneSDK/ugc/UploadManager.h"

#include <algorithm>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane {

namespace {

constexpr const char* kUploadFileFunction = "uploadFile(_:uploadComplete:)";

// Answers in a later main-queue turn, so the caller's handler does not run inside uploadFile.
void failUploadLater(const FileUploadOptions& options, const UploadManager::UploadComplete& uploadComplete) {
    platform::MainQueue::shared().async([options, uploadComplete] {
        if (uploadComplete) uploadComplete(options, std::nullopt);
    });
}

} // namespace

// Checks both stages; with assetsProgress alone, a second call with the same id would pass while
// the first still waits for its address.
bool UploadManager::isRunning(const std::string& uploadId) const {
    return std::ranges::any_of(starting_, [&uploadId](const Starting& start) { return start.uploadId == uploadId; }) ||
           std::ranges::any_of(assetsProgress, [&uploadId](const auto& upload) {
               return upload->uploadOtions && upload->uploadOtions->uploadId == uploadId;
           });
}

void UploadManager::uploadFile(const FileUploadOptions& options, UploadComplete uploadComplete) {
    if (!ReachabilityService::shared().isOnline() || isRunning(options.uploadId)) {
        return failUploadLater(options, uploadComplete);
    }
    // The token tells two waits for one id apart: if "a" is cancelled and started again, the first
    // address answer carries token 1, finds only token 2 and is dropped.
    const std::uint64_t token = nextToken_++;
    starting_.push_back({token, options.uploadId});
    std::weak_ptr<UploadManager> weak = weak_from_this();
    NetworkService::shared().getUploadServerEndpoint(
        [weak, token, options, uploadComplete = std::move(uploadComplete)](Result<std::string, NetworkError> result) {
            auto manager = weak.lock();
            if (!manager) return;
            const auto starting = std::ranges::find(manager->starting_, token, &Starting::token);
            if (starting == manager->starting_.end()) return; // cancelled meanwhile
            manager->starting_.erase(starting);
            const auto url = result.isSuccess() ? platform::URL::makeWeb(result.value()) : std::nullopt;
            if (!url) {
                failUploadLater(options, uploadComplete);
            } else {
                // The callback is needed before the upload exists, so it reads the upload from
                // this slot, filled once make returns. The slot is weak so that a callback kept by
                // the upload does not keep that upload alive.
                auto slot = std::make_shared<std::weak_ptr<AssetUploadProgress>>();
                auto upload = AssetUploadProgress::make(
                    *url, options,
                    [weak, slot, uploadComplete](const FileUploadOptions& reported, std::optional<std::string> text) {
                        // Held weakly: the manager owns its uploads, not the other way round.
                        if (auto owner = weak.lock()) owner->finish(slot->lock(), reported, std::move(text), uploadComplete);
                    });
                *slot = upload;
                manager->assetsProgress.push_back(std::move(upload));
            }
            logMessage(KSVLogLevel::network, "Start upload", kUploadFileFunction, __LINE__);
        });
}

void UploadManager::finish(const std::shared_ptr<AssetUploadProgress>& upload, const FileUploadOptions& options,
                           std::optional<std::string> text, const UploadComplete& uploadComplete) {
    // The upload that reported, and no other one, is done.
    auto keep = shared_from_this();
    // A report from an upload no longer listed is dropped here. The entry goes before the handler
    // runs, so the handler may start the same uploadId again.
    const auto found = std::ranges::find(assetsProgress, upload);
    if (found == assetsProgress.end()) return;
    (*found)->cancel();
    assetsProgress.erase(found);
    if (uploadComplete) uploadComplete(options, std::move(text));
}

void UploadManager::cancelUpload(const std::string& uploadId) {
    const auto starting = std::ranges::find(starting_, uploadId, &Starting::uploadId);
    if (starting != starting_.end()) {
        starting_.erase(starting);
        return;
    }
    const auto found = std::ranges::find_if(assetsProgress, [&uploadId](const auto& upload) {
        return upload->uploadOtions && upload->uploadOtions->uploadId == uploadId;
    });
    if (found == assetsProgress.end()) return;
    auto upload = *found;
    // Removed before cancel, so a report made during cancelling finds no entry in finish; the
    // local copy keeps the upload alive meanwhile.
    assetsProgress.erase(found);
    upload->cancel();
}

UploadManager::~UploadManager() {
    for (const auto& upload : assetsProgress) upload->cancel();
}

void UploadManager::cancelAll() {
    starting_.clear();
    auto uploads = std::move(assetsProgress);
    assetsProgress.clear();
    for (const auto& upload : uploads) upload->cancel();
}

} // namespace kestrevane
