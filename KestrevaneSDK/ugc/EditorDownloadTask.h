#pragma once
// One editor archive download as its starter holds it: the starter sets the two handlers,
// then resumes `task`. The editor download service calls them on the main queue: the
// progress handler with the fraction received (while a 2xx answer states its length, and 1 at
// the end of a good download), then the completion handler exactly once with the bytes of a
// 2xx answer or the failure (a transport error, a cancel, or `downloadError` for another
// status).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"
#include "KestrevaneSDK/ugc/EditorError.h"

namespace kestrevane {

class EditorDownloadTask {
public:
    using CompletionHandler = std::function<void(Result<Data, EditorError>)>;
    using ProgressHandler = std::function<void(double)>;

    explicit EditorDownloadTask(std::shared_ptr<platform::URLSessionDataTask> task) : task(std::move(task)) {}

    CompletionHandler completionHandler;
    ProgressHandler progressHandler;
    /// The transfer, not yet started.
    const std::shared_ptr<platform::URLSessionDataTask> task;

    // ---- kept by the service, on its delegate queue ----------------------------------------
    /// The length the answer states; -1 when it states none.
    std::int64_t expectedContentLength = 0;
    std::optional<int> statusCode;
    /// The body of a 2xx answer so far; an answer with another status keeps none.
    Data buffer;
};

} // namespace kestrevane
