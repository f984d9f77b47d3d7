#pragma once
// The answer to one request of a custom URL scheme, taken from the platform's scheme task to
// the engine: the response with its status and headers when it comes, then the body as it is
// handed over, streamed to the engine through a socket so that no more of it than the engine
// has yet to read stays in memory. When the engine stops reading (the page let the request go),
// the task is stopped as the web view stops it. Main thread.
#include <cstdint>
#include <deque>
#include <memory>

#include "KestrevaneSDK/platform/web/URLSchemeTask.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace kestrevane::platform {

class WebView;

class WebKitSchemeAnswer final : public URLSchemeTask::Receiver,
                                 public std::enable_shared_from_this<WebKitSchemeAnswer> {
public:
    /// Takes a reference on `request`.
    explicit WebKitSchemeAnswer(WebKitURISchemeRequest* request);
    ~WebKitSchemeAnswer() override;
    WebKitSchemeAnswer(const WebKitSchemeAnswer&) = delete;
    WebKitSchemeAnswer& operator=(const WebKitSchemeAnswer&) = delete;

    /// The task the answer is for, in the web view that started it.
    void attach(const std::shared_ptr<URLSchemeTask>& task, const std::shared_ptr<WebView>& view);
    /// No handler serves the request: the engine gets `error`.
    void refuse(const WebError& error);

    void taskDidReceiveResponse(const HTTPURLResponse& response) override;
    void taskDidReceiveData(const Data& data) override;
    void taskDidFinish() override;
    void taskDidFail(const WebError& error) override;
    void taskWasStopped() override;

private:
    void fail(const WebError& error);
    void flush();
    void closeBody();
    void engineStoppedReading();
    void watchWritable();

    WebKitURISchemeRequest* request_;
    std::weak_ptr<URLSchemeTask> task_;
    std::weak_ptr<WebView> view_;
    bool answered_ = false;  // the engine has the response (or an error)
    bool finished_ = false;  // the task finished: the body ends once it is written
    int socket_ = -1;        // the writing end of the body
    unsigned watch_ = 0;     // waits for room in the socket
    std::deque<Data> pending_;
    std::size_t pendingOffset_ = 0;
};

} // namespace kestrevane::platform
