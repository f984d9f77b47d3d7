#include "KestrevaneSDK/ugc/UGCInstall.h"

#include "KestrevaneSDK/network/NetworkHooks.h"
#include "KestrevaneSDK/ugc/EditorDownloadService.h"

namespace kestrevane {

void installUGCServices() {
    auto& hooks = NetworkHooks::shared();
    hooks.downloadEditorArchive = [](platform::URLRequest request, std::function<void(double)> progress,
                                     std::function<void(std::optional<Data>)> complete) {
        auto download = EditorDownloadService::shared().download(std::move(request));
        download->progressHandler = std::move(progress);
        download->completionHandler = [complete = std::move(complete)](Result<Data, EditorError> result) {
            if (!complete) return;
            complete(result.isSuccess() ? std::optional<Data>(result.value()) : std::nullopt);
        };
        download->task->resume();
    };
    hooks.addUnzipProgress = [](std::shared_ptr<platform::Progress> progress) {
        EditorDownloadService::shared().addUnzipProgress(std::move(progress));
    };
    hooks.removeUnzipProgress = [](std::shared_ptr<platform::Progress> progress) {
        EditorDownloadService::shared().removeUnzipProgress(progress);
    };
}

} // namespace kestrevane
