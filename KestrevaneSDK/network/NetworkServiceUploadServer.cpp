// The address of the server that takes a page's file uploads.
#include <string_view>
#include <utility>

#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/RequestTiming.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/network/UploadServerEndpoint.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane {

namespace {

using TextResult = Result<std::string, NetworkError>;

// Every outcome of the upload server request passes through here. The call is queued even when the
// caller is already on the main queue, so there the completion runs after the current work. An
// empty completion is allowed and skipped.
void completeOnMain(NetworkService::TextCompletion complete, TextResult result) {
    platform::MainQueue::shared().async([complete = std::move(complete), result = std::move(result)]() mutable {
        if (complete) complete(std::move(result));
    });
}

// A transfer failure is passed on with its own error. An answer that arrived but does not decode
// becomes a task error.
TextResult endpointFrom(const NetworkResult& result) {
    if (result.isFailure()) return TextResult::failure(result.error());
    const Data& bytes = result.value();
    try {
        // The view does not copy the bytes, so it may only be used while the result is alive.
        auto json = parseJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return TextResult::success(UploadServerEndpoint::decode(json).url);
    } catch (const DecodingError&) {
        return TextResult::failure(NetworkError::task());
    }
}

} // namespace

void NetworkService::getUploadServerEndpoint(TextCompletion complete) {
    if (!ReachabilityService::shared().isOnline()) {
        FailureReports::networkFailure(SessionService::noInternetMessage);
        // The caller still hears of the outcome, so that the page's upload is answered.
        completeOnMain(std::move(complete), TextResult::failure(NetworkError::task()));
        return;
    }
    timedRequest(*this, TimingKind::editorGetUploadServer, NetworkServiceMethod::get,
                 NetworkServiceAPI::ugcUploadServer, std::nullopt, std::nullopt,
                 [complete = std::move(complete)](const NetworkResult& result) mutable {
                     // Decoding happens here, before the hop to the main queue. The completion is
                     // moved out, so this callback can serve one call only.
                     completeOnMain(std::move(complete), endpointFrom(result));
                 });
}

} // namespace kestrevane
