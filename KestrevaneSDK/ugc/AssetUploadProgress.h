#pragma once
// One file upload of a page: the file sent as a multipart POST ("file" part, streamed from
// disk) to the upload server, then, while the server answers "PROGRESS", its "progressUrl"
// polled 1.5 s after each answer, for at most 30 s after the first "PROGRESS" answer.
//
// What the report closure gets, exactly once and always on the main queue (never after
// `cancel()`): the server's final answer text (any "result" other than "PROGRESS", from a
// 2xx answer), or nothing for any failure: offline at the start or at a poll, a "localFilePath"
// that is no file URL naming a regular file inside the picked-files folder
// (`NSFileManager::assetsCachePath`; links refused), a file that cannot be read, a transport
// failure, a non-2xx status, a body that is no `UploadResult`, a "progressUrl" that is
// missing or not http(s), or the 30 s limit.
//
// Requests go through a plain session of the upload's own (the trust anchors the host set for
// the library, no key pinning) with only the upload User-Agent: none of the library's
// authentication or other headers. Creating an upload starts it. Main queue only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/net/URLSession.h"
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"
#include "KestrevaneSDK/ugc/FileUploadRecords.h"

namespace kestrevane {

class AssetUploadProgress : public std::enable_shared_from_this<AssetUploadProgress> {
public:
    using UploadComplete = std::function<void(const FileUploadOptions&, std::optional<std::string>)>;

    static constexpr double processingLimit = 30;
    static constexpr double pollingDelay = 1.5;
    static constexpr double requestTimeout = 60;

    /// Makes the upload and starts it (`createTask()`).
    static std::shared_ptr<AssetUploadProgress> make(platform::URL url, FileUploadOptions options,
                                                     UploadComplete uploadComplete);

    const std::optional<platform::URL> uploadURL;
    const std::optional<FileUploadOptions> uploadOtions;
    UploadComplete uploadComplete;
    std::shared_ptr<platform::URLSessionDataTask> task;
    std::shared_ptr<platform::URLSessionDataTask> taskProcess;
    std::shared_ptr<platform::Timer> totalProgressTimer;
    std::shared_ptr<platform::Timer> taskProgressTimer;

    void createTask();
    void startTotalTimer();
    void startProcessTimer(const UploadResult& result);
    void createProcessTask(const UploadResult& result);
    /// Stops timers and requests and drops the report closure: nothing is reported any more.
    /// Safe to call more than once.
    void cancel();

    /// The multipart request for the file at `filePath` (already checked), sent as
    /// `fileName` (escaped: `"` %22, CR %0D, LF %0A) with `mimeType`.
    static platform::URLRequest multipartRequest(const platform::URL& url, const std::string& filePath,
                                                 const std::string& fileName, const std::string& mimeType,
                                                 const std::string& boundary);
    /// The file a "localFilePath" names when it may be sent: a file URL of a regular file (no
    /// link) inside the picked-files folder, resolved; nullopt otherwise.
    static std::optional<std::string> allowedFilePath(const std::string& localFilePath);

    AssetUploadProgress(platform::URL url, FileUploadOptions options, UploadComplete uploadComplete);

private:
    enum class Origin { upload, progress };
    void handleAnswer(Origin origin, const std::optional<UploadResult>& polled, std::optional<Data> data,
                      std::optional<platform::HTTPURLResponse> response, std::optional<platform::URLError> error);
    void report(std::optional<std::string> text);
    void stopWork();
    platform::URLSession& session();
    bool reported_ = false;
    std::shared_ptr<platform::URLSession> session_;
};

} // namespace kestrevane
