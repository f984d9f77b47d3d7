/*
 * Answers a request by handing the engine one end of a socket pair as the body and writing the
 * task's data into the other end. The response has to come first, since data that arrives with no
 * open socket is dropped. Data waits in a queue that flush empties; when the socket is full, a
 * main-loop watch calls flush again once there is room. answered_ makes sure the request is
 * finished once, with a response or an error, and closing the socket tells the engine that the
 * body is over.
 */
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitSchemeAnswer.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cerrno>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::platform {

namespace {

// GLib keeps the pointer it is given here, so the name has to be a literal that lives as long as
// the process.
GQuark answerErrorDomain() { return g_quark_from_static_string("KestrevaneURLSchemeTask"); }

} // namespace

WebKitSchemeAnswer::WebKitSchemeAnswer(WebKitURISchemeRequest* request)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

WebKitSchemeAnswer::~WebKitSchemeAnswer() {
    // A request nobody answered is not left waiting in the engine.
    if (!answered_) fail(WebError::cancelled());
    closeBody();
    g_object_unref(request_);
}

void WebKitSchemeAnswer::attach(const std::shared_ptr<URLSchemeTask>& task, const std::shared_ptr<WebView>& view) {
    task_ = task;
    view_ = view;
}

void WebKitSchemeAnswer::refuse(const WebError& error) { fail(error); }

// The first answer wins: once a response or an error has gone out, a later call does nothing, so
// callers need not check before calling.
void WebKitSchemeAnswer::fail(const WebError& error) {
    if (answered_) return;
    answered_ = true;
    GError* failure = g_error_new_literal(answerErrorDomain(), static_cast<gint>(error.code),
                                          error.localizedDescription.c_str());
    webkit_uri_scheme_request_finish_error(request_, failure);
    g_error_free(failure);
}

void WebKitSchemeAnswer::taskDidReceiveResponse(const HTTPURLResponse& response) {
    if (answered_) return;
    int ends[2];
    // Close-on-exec keeps the descriptors out of child processes; a copy of the writing end held
    // there would keep the body from ending when this side closes its own.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        fail(WebError::bridged("NSPOSIXErrorDomain", errno, "no socket for the answer"));
        return;
    }
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    socket_ = ends[1];
    // TRUE gives ends[0] to the stream, which closes it; from here on this object closes just
    // ends[1].
    GInputStream* body = g_unix_input_stream_new(ends[0], TRUE);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(body, response.expectedContentLength);
    // A response without a positive status, such as 0, is passed on as 200.
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.statusCode > 0 ? response.statusCode : 200),
                                          nullptr);
    if (auto type = response.value("Content-Type")) webkit_uri_scheme_response_set_content_type(answer, type->c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& field : response.allHeaderFields)
        soup_message_headers_append(headers, field.first.c_str(), field.second.c_str());
    // The response takes over the headers, which is why they are not freed here, unlike the answer
    // and the body below.
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    answered_ = true;
    webkit_uri_scheme_request_finish_with_response(request_, answer);
    g_object_unref(answer);
    g_object_unref(body);
}

void WebKitSchemeAnswer::taskDidReceiveData(const Data& data) {
    if (socket_ < 0 || data.empty()) return;
    pending_.push_back(data);
    flush();
}

void WebKitSchemeAnswer::taskDidFinish() {
    finished_ = true;
    // With chunks still queued the socket stays open, and flush closes it after the last byte.
    if (pending_.empty()) closeBody();
}

void WebKitSchemeAnswer::taskDidFail(const WebError& error) {
    // Before the response the engine hears the error; after it the body just ends short.
    if (!answered_) {
        fail(error);
        return;
    }
    pending_.clear();
    closeBody();
}

void WebKitSchemeAnswer::taskWasStopped() {
    pending_.clear();
    if (!answered_) fail(WebError::cancelled());
    closeBody();
}

// Writes until the queue is empty or the socket is full. A send may take part of a chunk: of 10
// bytes with 4 written, pendingOffset_ becomes 4 and the next send starts there with 6 left.
void WebKitSchemeAnswer::flush() {
    while (socket_ >= 0 && !pending_.empty()) {
        const Data& chunk = pending_.front();
        const auto* from = chunk.data() + pendingOffset_;
        const std::size_t left = chunk.size() - pendingOffset_;
        // Without MSG_NOSIGNAL, writing after the reader closed its end would raise SIGPIPE and
        // end the process; with it the call fails and the task is stopped below.
        const ssize_t written = ::send(socket_, from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                watchWritable();
                return;
            }
            engineStoppedReading();
            return;
        }
        pendingOffset_ += static_cast<std::size_t>(written);
        if (pendingOffset_ == chunk.size()) {
            pending_.pop_front();
            pendingOffset_ = 0;
        }
    }
    if (finished_ && pending_.empty()) closeBody();
}

void WebKitSchemeAnswer::watchWritable() {
    if (watch_ != 0) return;
    // The watch holds a weak pointer, so waiting for room does not keep the answer alive. GLib
    // deletes the holder when the source goes, whether it fired or was removed.
    auto* weak = new std::weak_ptr<WebKitSchemeAnswer>(weak_from_this());
    watch_ = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, socket_, static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP),
        [](gint, GIOCondition, gpointer data) -> gboolean {
            if (auto self = static_cast<std::weak_ptr<WebKitSchemeAnswer>*>(data)->lock()) {
                // The source is removed on return, so its id is cleared before flush: flush may
                // need a new watch, and closeBody must not remove this one a second time.
                self->watch_ = 0;
                self->flush();
            }
            return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<WebKitSchemeAnswer>*>(data); });
}

void WebKitSchemeAnswer::closeBody() {
    // The watch goes before the descriptor, whose number the system may give to another file as
    // soon as it is closed.
    if (watch_ != 0) {
        g_source_remove(watch_);
        watch_ = 0;
    }
    if (socket_ >= 0) {
        ::close(socket_);
        // With -1 here later data is dropped, so a pendingOffset_ left over from a cleared queue
        // is not used again.
        socket_ = -1;
    }
}

void WebKitSchemeAnswer::engineStoppedReading() {
    pending_.clear();
    closeBody();
    // The page let the request go: its handler is told as when the web view stops a task.
    MainQueue::shared().async([task = task_, view = view_] {
        auto stopped = task.lock();
        auto web = view.lock();
        if (stopped && web) web->engineStopSchemeTask(stopped);
    });
}

} // namespace kestrevane::platform
