/*
 * Hands a finished download to its handler, or its end to the delegate, then deletes the temporary
 * file.
 */
#include "KestrevaneSDK/platform/net/URLSessionDownloadTask.h"

#include <unistd.h>

#include "KestrevaneSDK/platform/net/URLSession.h"

namespace kestrevane::platform {

URLSessionDownloadTask::URLSessionDownloadTask(std::shared_ptr<URLSession> session, std::uint64_t identifier,
                                               URLRequest request, CompletionHandler completion)
    : URLSessionTask(Kind::download, std::move(session), identifier, std::move(request)),
      completion_(std::move(completion)) {}

void URLSessionDownloadTask::deliver(URLSession& session, Outcome& outcome) {
    std::optional<URL> fileURL;
    // The URL is made only on success, so a partial file from a failed transfer is never offered.
    if (outcome.filePath && !outcome.error) fileURL = URL::fileURL(*outcome.filePath);
    if (completion_) {
        auto completion = std::move(completion_);
        completion_ = nullptr;
        completion(fileURL, std::move(outcome.response), outcome.error);
    } else if (auto delegate = session.delegate()) {
        delegate->urlSession(session, shared_from_this(), outcome.error);
    }
    // Must come after the handler returns, which needs the file in place. It also removes files
    // left by failures; if the handler moved the file, this path no longer exists and unlink
    // merely fails.
    if (outcome.filePath) ::unlink(outcome.filePath->c_str());
}

} // namespace kestrevane::platform
