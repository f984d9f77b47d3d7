/*
 * Reports a data task's end either to its completion handler or, without one, to the session's
 * delegate.
 */
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"

#include "KestrevaneSDK/platform/net/URLSession.h"

namespace kestrevane::platform {

// The base is initialised before completion_, so the kind is chosen while the handler has not yet
// been moved away.
URLSessionDataTask::URLSessionDataTask(std::shared_ptr<URLSession> session, std::uint64_t identifier,
                                       URLRequest request, CompletionHandler completion)
    : URLSessionTask(completion ? Kind::data : Kind::streamingData, std::move(session), identifier, std::move(request)),
      completion_(std::move(completion)) {}

void URLSessionDataTask::deliver(URLSession& session, Outcome& outcome) {
    if (completion_) {
        auto completion = std::move(completion_);
        completion_ = nullptr;
        // On failure the body is dropped even if part of it arrived, but the response is kept.
        completion(outcome.error ? std::nullopt : std::move(outcome.data), std::move(outcome.response),
                   std::move(outcome.error));
        return;
    }
    if (auto delegate = session.delegate()) delegate->urlSession(session, shared_from_this(), outcome.error);
}

} // namespace kestrevane::platform
