// The editor bundle: its ZIP archive (`Editor::zipURL`) downloaded through the editor download
// service, stored beside the bundle's name folder and unpacked into
// "<name folder>/<Editor::version()>".
//
// Steps and what the caller sees:
// - "<name folder>/<version>" exists: success with its "index.html" path at once (the file
//   is not looked for); nothing is fetched.
// - The version is not one plain file name, or the archive address is no URL: failure "The
//   url of the editor's archive is not correct" at once.
// - Otherwise the "editor_download" timing starts and the archive is fetched (GET with the
//   download headers, reloading, 30 s), each progress report posted as
//   "editorZipDownloadProgress" {"progress": fraction} on the main queue. A failed download
//   (transport, non-2xx, cancelled) gives "Unable to load the editor's archive", with the
//   answer's status or the transport's failure.
// - On a serial "unzip" queue of utility priority (one per download) the timing ends, the
//   bytes are written to "<name folder>.zip", the "editor_unzip" timing starts and the archive
//   is unpacked into the bundle folder (made with its parents) with a progress object whose
//   changes are posted as "EditorUnzipProgress" {"progress": fraction} on the main queue and
//   that the editor service can cancel while the unpacking runs; then the archive is deleted.
//   An archive that would unpack to more than `NSFileManager::maxUnpackedBytes` of its length
//   is refused before anything is written.
//   Success: the timing ends and the "index.html" path is answered. Any failure (the write,
//   the folder, a damaged or hostile archive, a cancel) gives "The editor's archive could not
//   be unpacked"; the archive file is deleted, and a cancelled unpacking also deletes its
//   bundle folder. Once the unpacking has ended its progress object is handed back, so a later
//   cancel cannot touch the installed bundle.
// Every answer but the immediate ones arrives on the main queue; exactly one per call.
#include <cstdint>
#include <memory>

#include "KestrevaneSDK/models/Editor.h"
#include "KestrevaneSDK/network/DownloadRequest.h"
#include "KestrevaneSDK/network/EditorArchiveDownload.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestTiming.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/KeyValueObserver.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

constexpr double kArchiveTimeout = 30;
constexpr const char* kURLNotCorrect = "The url of the editor's archive is not correct";
constexpr const char* kUnableToLoad = "Unable to load the editor's archive";
constexpr const char* kCannotUnpack = "The editor's archive could not be unpacked";
constexpr const char* kDownloadProgress = "editorZipDownloadProgress";
constexpr const char* kUnzipProgress = "EditorUnzipProgress";

using TextResult = Result<std::string, NetworkError>;

void answerOnMain(const NetworkService::TextCompletion& complete, TextResult result) {
    platform::MainQueue::shared().async([complete, result = std::move(result)]() mutable {
        if (complete) complete(std::move(result));
    });
}

void postProgress(const char* name, double fraction) {
    platform::NotificationCenter::defaultCenter().post(name, {{"progress", fraction}});
}

struct UnpackJob {
    std::string namePath;
    std::string bundlePath;
    std::optional<std::string> downloadTiming;
    NetworkService::TextCompletion complete;
};

// Runs on the job's "unzip" queue.
void unpack(const UnpackJob& job, Data bytes) {
    completeRequestTiming(job.downloadTiming, TimingKind::editorDownload);
    auto& files = platform::FileManager::defaultManager();
    const std::string archivePath = job.namePath + ".zip";
    const auto slash = job.namePath.find_last_of('/');
    if (slash != std::string::npos && slash > 0) files.createDirectory(job.namePath.substr(0, slash), true);
    bool ok = files.writeData(bytes, archivePath, true);
    const std::uint64_t archiveBytes = bytes.size();
    Data().swap(bytes); // on disk now: the unpacking reads the file

    auto progress = platform::Progress::create();
    auto service = AreaService<EditorArchiveDownload>::get();
    service->addUnzipProgress(progress);
    auto observer = std::make_unique<KeyValueObserver>(
        progress, "fractionCompleted", [](const std::string&, const std::optional<KeyValueObserver::Change>& change) {
            if (!change) return;
            const auto fraction = platform::userInfoValue<double>(*change, KeyValueObserver::newKey);
            if (!fraction) return;
            platform::MainQueue::shared().async([value = *fraction] { postProgress(kUnzipProgress, value); });
        });

    const auto unzipTiming = startRequestTiming(TimingKind::editorUnzip);
    ok = ok && files.createDirectory(job.bundlePath, true);
    ok = ok && NSFileManager().adoptUnzipItem(archivePath, job.bundlePath, progress, nullptr,
                                              NSFileManager::maxUnpackedBytes(archiveBytes));
    ok = ok && files.removeItem(archivePath);

    // The unpacking has ended: its progress is no longer the service's to cancel.
    observer.reset();
    service->removeUnzipProgress(progress);

    if (!ok) {
        if (progress->isCancelled()) files.removeItem(job.bundlePath);
        if (files.fileExists(archivePath)) files.removeItem(archivePath);
        answerOnMain(job.complete, TextResult::failure(NetworkError::editor(kCannotUnpack)));
        return;
    }
    completeRequestTiming(unzipTiming, TimingKind::editorUnzip);
    answerOnMain(job.complete, TextResult::success(appendingPathComponent(job.bundlePath, "index.html")));
}

} // namespace

void NetworkService::downloadEditorArchive(const Editor& editor, const std::string& path, TextCompletion complete) {
    auto call = [&complete](TextResult result) {
        if (complete) complete(std::move(result));
    };
    const std::string& zipURL = editor.zipURL;
    const std::string version = editor.version();
    // The version comes from the archive's name: it becomes a folder only as one plain name.
    if (!isSafePathComponent(version) || path.empty()) return call(TextResult::failure(NetworkError::editor(kURLNotCorrect)));
    const std::string bundlePath = appendingPathComponent(path, version);
    if (platform::FileManager::defaultManager().fileExists(bundlePath)) {
        return call(TextResult::success(appendingPathComponent(bundlePath, "index.html")));
    }
    const auto url = platform::URL::make(zipURL);
    if (!url) return call(TextResult::failure(NetworkError::editor(kURLNotCorrect)));

    UnpackJob job{path, bundlePath, startRequestTiming(TimingKind::editorDownload), std::move(complete)};
    auto request =
        DownloadRequest::make(*url, kArchiveTimeout, platform::URLRequest::CachePolicy::reloadIgnoringLocalCacheData);
    AreaService<EditorArchiveDownload>::get()->download(
        std::move(request), [](double fraction) { postProgress(kDownloadProgress, fraction); },
        [job = std::move(job)](Result<Data, NetworkError> bytes) {
            // Each download is unpacked on a queue of its own.
            auto queue = platform::DispatchQueue::create("unzip", platform::DispatchQueue::Attributes::serial,
                                                         platform::DispatchQueue::QoS::utility);
            queue->async([job, bytes = std::move(bytes)]() mutable {
                if (bytes.isFailure()) {
                    answerOnMain(job.complete,
                                 TextResult::failure(NetworkError::editor(kUnableToLoad).withCauseOf(bytes.error())));
                    return;
                }
                unpack(job, std::move(bytes).value());
            });
        });
}

} // namespace kestrevane
