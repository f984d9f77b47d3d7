#include "KestrevaneSDK/ugc/UGCInstall.h"

#include <memory>

#include "KestrevaneSDK/network/EditorArchiveDownload.h"
#include "KestrevaneSDK/ugc/EditorDownloadService.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

class EditorServiceArchiveDownload final : public EditorArchiveDownload {
public:
    void download(platform::URLRequest request, std::function<void(double)> progress,
                  std::function<void(std::optional<Data>)> complete) override {
        auto download = EditorDownloadService::shared().download(std::move(request));
        download->progressHandler = std::move(progress);
        download->completionHandler = [complete = std::move(complete)](Result<Data, EditorError> result) {
            if (!complete) return;
            complete(result.isSuccess() ? std::optional<Data>(result.value()) : std::nullopt);
        };
        download->task->resume();
    }
    void addUnzipProgress(std::shared_ptr<platform::Progress> progress) override {
        EditorDownloadService::shared().addUnzipProgress(std::move(progress));
    }
    void removeUnzipProgress(std::shared_ptr<platform::Progress> progress) override {
        EditorDownloadService::shared().removeUnzipProgress(progress);
    }
};

} // namespace

void installUGCServices() { AreaService<EditorArchiveDownload>::set(std::make_shared<EditorServiceArchiveDownload>()); }

} // namespace kestrevane
