#pragma once
// A task that loads a response body into memory. Made with a completion handler, it
// reports (body, response, error) once: on success the body (possibly empty) and the
// response, whatever the HTTP status; on failure no body, the error, and the response when
// its head had arrived. Made without one, it reports to the session's delegate as it goes.
#include <functional>
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/net/URLSessionTask.h"

namespace kestrevane::platform {

class URLSessionDataTask final : public URLSessionTask {
public:
    using CompletionHandler =
        std::function<void(std::optional<Data>, std::optional<HTTPURLResponse>, std::optional<URLError>)>;

    URLSessionDataTask(std::shared_ptr<URLSession> session, std::uint64_t identifier, URLRequest request,
                       CompletionHandler completion);

private:
    void deliver(URLSession& session, Outcome& outcome) override;

    CompletionHandler completion_;
};

} // namespace kestrevane::platform
