// Loading one story by id, for every road that opens a given story.
#include <utility>

#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"

namespace kestrevane {

namespace {

using Reports = StoryServiceReports;

constexpr const char* kGetSingleFunction = "getSingle(id:once:complete:)";
constexpr const char* kLoading = "Single story loading failure";
constexpr const char* kEmpty = "Data is empty";
constexpr const char* kDecoding = "Single story decoding failure";

// The outcomes differ in what the host is told: a failed request and an undecodable body give an
// event, a notification and a log record, an empty body gives a log record alone, and success
// gives none of them.
void handleSingle(const NetworkResult& result, const StoryService::StoryCompletion& complete) {
    using R = StoryService::StoryResult;
    if (result.isFailure()) {
        Reports::reportStoryFailure(kLoading, NotificationNames::StoryFailure,
                                    kGetSingleFunction, __LINE__);
        // Called directly, on whatever thread delivered the answer, so it can run before the event
        // queued just above.
        if (complete) complete(R::failure(result.error()));
        return;
    }
    // Checked before decoding, so that an empty body ends with NetworkError::once() and not with
    // the decoding failure's NetworkError::task().
    if (result.value().empty()) {
        Reports::log(kEmpty, kGetSingleFunction, __LINE__);
        if (complete) complete(R::failure(NetworkError::once()));
        return;
    }
    auto story = Reports::decode(result.value(), [](const JSON& json) { return Story::decode(json); });
    if (story) {
        if (complete) complete(R::success(std::move(*story)));
        return;
    }
    Reports::reportStoryFailure(kDecoding, NotificationNames::StoryFailure, kGetSingleFunction, __LINE__);
    // Queued after the event, so the completion runs behind it on the main queue, unlike the
    // direct calls above.
    Reports::completeOnMain(complete, R::failure(NetworkError::task()));
}

} // namespace

void StoryService::getSingle(const std::string& id, bool once, StoryCompletion complete) {
    if (!Reports::isConnected()) {
        // No log record for this operation's offline report.
        Reports::reportOffline();
        Reports::completeOnMain(complete, StoryResult::failure(NetworkError::task()));
        return;
    }
    NetworkService::shared().getSingleStoryScript(id, once, [complete = std::move(complete)](const NetworkResult& result) {
        handleSingle(result, complete);
    });
}

} // namespace kestrevane
