#pragma once
// The download of the editor's archive and the cancelling of its unpacking: the network
// client installs the editor bundle, the user-content area's download service fetches the
// archive and can cancel the unpacking. Implemented by the user-content area, registered at
// start-up.
//
// Not registered: nothing is fetched; the download completes with `task`.
#include <functional>
#include <memory>

#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/foundation/Progress.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane {

class EditorArchiveDownload {
public:
    virtual ~EditorArchiveDownload() = default;
    /// Downloads `request` into memory: `progress` gets the fraction received, `complete` the
    /// bytes of a 2xx answer or the failure (`task` with the answer's HTTP status, or with the
    /// transport's failure, a cancelled download included), exactly once; both on the main
    /// queue.
    virtual void download(platform::URLRequest request, std::function<void(double)> progress,
                          std::function<void(Result<Data, NetworkError>)> complete) = 0;
    /// Hands the progress of an unpacking to the service (whose cancel reaches it) and takes it
    /// back when the unpacking has ended. Any thread.
    virtual void addUnzipProgress(std::shared_ptr<platform::Progress> progress) = 0;
    virtual void removeUnzipProgress(std::shared_ptr<platform::Progress> progress) = 0;

    static std::shared_ptr<EditorArchiveDownload> fallback();
};

} // namespace kestrevane
