/*
 * Connects the editor download service and the entry object's editor model to the two interfaces
 * that other code looks up through AreaService. The adapters hold no state of their own: each call
 * is passed on to a shared object, and download errors are translated on the way back.
 * installUGCServices() has to run before anything relies on these registrations.
 */
#include "KestrevaneSDK/ugc/UGCInstall.h"

#include <memory>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/Editor.h"
#include "KestrevaneSDK/network/EditorArchiveDownload.h"
#include "KestrevaneSDK/util/LoadedEditor.h"
#include "KestrevaneSDK/ugc/EditorDownloadService.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

// A failed editor download as the network client tells it: the transport's failure, else the
// answer's status.
NetworkError networkError(const EditorError& error) {
    // The order decides when both values are set: a transport failure hides the status. With only
    // a status of 404 the result is httpStatus(404), and with neither it is the general task()
    // error.
    if (error.urlError) return NetworkError::transport(*error.urlError);
    if (error.statusCode) return NetworkError::httpStatus(*error.statusCode);
    return NetworkError::task();
}

class EditorServiceArchiveDownload final : public EditorArchiveDownload {
public:
    void download(platform::URLRequest request, std::function<void(double)> progress,
                  std::function<void(Result<Data, NetworkError>)> complete) override {
        auto download = EditorDownloadService::shared().download(std::move(request));
        // Both handlers are in place before resume() starts the task, so an early callback finds
        // them.
        download->progressHandler = std::move(progress);
        download->completionHandler = [complete = std::move(complete)](Result<Data, EditorError> result) {
            // The caller may pass an empty function; calling that would throw.
            if (!complete) return;
            if (result.isSuccess()) return complete(Result<Data, NetworkError>::success(std::move(result).value()));
            complete(Result<Data, NetworkError>::failure(networkError(result.error())));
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

// The editor whose model the entry object holds (read on the thread asking, in practice the
// main queue where the model is stored).
class EntryObjectLoadedEditor final : public LoadedEditor {
public:
    std::optional<LoadedEditorFolder> folder() override {
        // Read anew on each call, so a changed model is seen without installing again. The local
        // copy makes sure that the name and the version come from the same model.
        auto editor = Kestrevane::shared().editorModel;
        if (!editor) return std::nullopt;
        return LoadedEditorFolder{editor->name(), editor->version()};
    }
};

} // namespace

// A repeated call sets new adapters, which behave the same because they keep nothing between
// calls.
void installUGCServices() {
    AreaService<EditorArchiveDownload>::set(std::make_shared<EditorServiceArchiveDownload>());
    AreaService<LoadedEditor>::set(std::make_shared<EntryObjectLoadedEditor>());
}

} // namespace kestrevane
