#pragma once
// A task that writes a response body to a temporary file. Its completion handler gets
// (file URL, response, error) once: on success the file URL and the response, whatever the
// HTTP status; on failure no URL and the error. The file is removed when the handler
// returns: move or copy it inside the handler to keep it.
#include <functional>
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLSessionTask.h"

namespace kestrevane::platform {

class URLSessionDownloadTask final : public URLSessionTask {
public:
    using CompletionHandler =
        std::function<void(std::optional<URL>, std::optional<HTTPURLResponse>, std::optional<URLError>)>;

    URLSessionDownloadTask(std::shared_ptr<URLSession> session, std::uint64_t identifier, URLRequest request,
                           CompletionHandler completion);

private:
    void deliver(URLSession& session, Outcome& outcome) override;

    CompletionHandler completion_;
};

} // namespace kestrevane::platform
