#include "testing/LocalBackend.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/net/HTTPHeaders.h"

namespace kestrevane::testing {

// Counts the completed TLS handshakes of a server context (its app data points at the counts).
// Outside the file's anonymous namespace: the backend's state holds one.
struct LocalBackendHandshakeCounts {
    // Atomic because connection threads raise the counts while a test reads them.
    std::atomic<std::size_t> full{0};
    std::atomic<std::size_t> resumed{0};
    bool wakesPumpingWaits = true; // see LocalBackend::Options
};

namespace {

// Writes to a socket the peer (or the backend itself) closed must fail, not kill the process.
void blockBrokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // The mask belongs to the calling thread, and a broken pipe is signalled to the thread that
    // wrote, so the listener and each connection thread call this before they do anything else.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// One thread per connection, so hanging answers and idle kept-alive connections never hold
// back other requests. `shutdown` joins them all. The server hands over each accepted
// connection as one piece of work, so the pieces count the connections.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::atomic<std::size_t>& accepted) : accepted_(accepted) {}

    void enqueue(std::function<void()> work) override {
        ++accepted_;
        std::lock_guard lock(mutex_);
        // Threads of ended connections are joined here, when the next connection arrives, so the
        // list does not grow with every connection a long test makes.
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        // The thread and its entry share the flag through a pointer, because entries move when the
        // vector grows or erases and the thread needs an address that stays.
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([work = std::move(work), done] {
                                blockBrokenPipeSignal();
                                work();
                                // Set as the last step, so that a join in `enqueue` has next to
                                // nothing left to wait for.
                                done->store(true);
                            }),
                            done});
    }

    void shutdown() override {
        std::vector<Entry> threads;
        {
            std::lock_guard lock(mutex_);
            // The list is taken out under the lock and joined without it, since a join can last as
            // long as its connection does.
            threads.swap(threads_);
        }
        for (auto& entry : threads) entry.thread.join();
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::atomic<std::size_t>& accepted_;
    std::mutex mutex_;
    std::vector<Entry> threads_;
};

void countHandshake(const SSL* ssl, int where, int) {
    // OpenSSL calls this at many points of a connection; only the end of a handshake is counted.
    if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
    auto* counts = static_cast<LocalBackendHandshakeCounts*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (counts == nullptr) return;
    ++(SSL_session_reused(const_cast<SSL*>(ssl)) ? counts->resumed : counts->full);
    // The server may finish a handshake after its client moved on (a client that refuses the
    // connection before sending anything): a test may be waiting for the count.
    if (counts->wakesPumpingWaits) platform::MainQueue::shared().wakeWaiters();
}

// Whether the server thread's current request got as far as the routes (see the error handler).
thread_local bool requestWasRead = false;

// Marks a multipart body's content type while the request is read, so that the server hands
// over the body's bytes as they came instead of parsing its parts; the record shows the
// type as it was sent.
constexpr const char* kRawBodyMark = "raw-body;";

int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    // Matches no real port, so sockets of other families drop out of the search below.
    return -1;
}

// The accepted connections of this process on `port` (optionally from one peer port).
std::vector<int> connectionSockets(int port, std::optional<int> peerPort) {
    std::vector<int> sockets;
    // Linux lists the open descriptors of the process here, one entry named after each number. If
    // the folder cannot be opened, the result is empty.
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) return sockets;
    while (dirent* entry = ::readdir(directory)) {
        int fd = -1;
        const std::string_view name = entry->d_name;
        // "." and ".." are not numbers, and the descriptor that reads this folder is left out as
        // well.
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd == ::dirfd(directory)) {
            continue;
        }
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        // The local port must be the server's. A client in the same process holds the other end of
        // the connection, whose local port differs, so its socket is not returned.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || portOf(local) != port) continue;
        sockaddr_storage peer{};
        length = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue; // the listening socket
        if (peerPort && portOf(peer) != *peerPort) continue;
        sockets.push_back(fd);
    }
    ::closedir(directory);
    return sockets;
}

struct ByteRange {
    enum class Kind { ignore, satisfiable, unsatisfiable };
    // `start` and `end` mean something only when the kind is `satisfiable`.
    Kind kind = Kind::ignore;
    std::size_t start = 0;
    std::size_t end = 0; // inclusive
};

std::optional<std::size_t> parseNumber(std::string_view text) {
    std::size_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be one number: "", "12x", "-1" and a value too large for size_t all
    // give nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A single "bytes=a-b", "bytes=a-" or "bytes=-n" range; anything else is ignored (the whole
// body is sent).
ByteRange parseRange(std::string_view header, std::size_t length) {
    ByteRange range;
    constexpr std::string_view kPrefix = "bytes=";
    if (!header.starts_with(kPrefix)) return range;
    const auto ranges = header.substr(kPrefix.size());
    if (ranges.find(',') != std::string_view::npos) return range;
    const auto dash = ranges.find('-');
    if (dash == std::string_view::npos) return range;
    const auto first = ranges.substr(0, dash);
    const auto last = ranges.substr(dash + 1);
    // A suffix range counts from the end: for 10 bytes, "bytes=-3" gives 7 to 9, and "bytes=-20"
    // is cut to the whole body, 0 to 9.
    if (first.empty()) {
        const auto suffix = parseNumber(last);
        if (!suffix) return range;
        if (*suffix == 0 || length == 0) {
            range.kind = ByteRange::Kind::unsatisfiable;
            return range;
        }
        range.kind = ByteRange::Kind::satisfiable;
        range.start = length - std::min(*suffix, length);
        range.end = length - 1;
        return range;
    }
    const auto start = parseNumber(first);
    // An open end means the last byte: "bytes=4-" of 10 bytes is 4 to 9. For an empty body the end
    // is put at 0, as length - 1 would wrap; the start is then past the end and the range
    // unsatisfiable.
    const auto end = last.empty() ? std::optional<std::size_t>(length == 0 ? 0 : length - 1) : parseNumber(last);
    // The order is checked only for a stated end. "bytes=20-" of 10 bytes has end 9 before start
    // 20, yet must reach the next test and count as unsatisfiable, while "bytes=5-2" is ignored.
    if (!start || !end || (!last.empty() && *end < *start)) return range;
    if (*start >= length) {
        range.kind = ByteRange::Kind::unsatisfiable;
        return range;
    }
    range.kind = ByteRange::Kind::satisfiable;
    range.start = *start;
    // An end past the body is cut: "bytes=2-50" of 10 bytes gives 2 to 9.
    range.end = std::min(*end, length - 1);
    return range;
}

bool methodMatches(const std::string& routeMethod, const std::string& method) {
    // "*" and an empty method take every request, and a GET route also answers HEAD.
    return routeMethod == "*" || routeMethod.empty() || routeMethod == method ||
           (routeMethod == "GET" && method == "HEAD");
}

} // namespace

// State shared by the test's threads, the listener and the connection threads. It lives on the
// heap, so the pointers and references that the server's callbacks keep stay valid until it is
// destroyed.
struct LocalBackend::Impl {
    // A route holds either a handler or a list of at least one answer; the `route` overloads
    // refuse anything else, and `answerFor` relies on it.
    struct Route {
        std::string method;
        RouteMatch match;
        std::vector<BackendAnswer> answers;
        // How many requests took an answer from the list; it goes on counting after the last
        // answer is reached.
        std::size_t served = 0;
        Handler handler;
    };

    Options options;
    std::string folder;
    std::optional<TestCertificates> certificates;
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    // Set once listening has ended; `stop` keeps closing connections until it sees this.
    std::atomic<bool> listenerDone{false};
    int port = 0;
    std::atomic<std::size_t> accepted{0};
    LocalBackendHandshakeCounts handshakes;

    // Guards the stop and hold flags, the routes, the records and the saved-body list with its
    // counter.
    mutable std::mutex mutex;
    // Notified for a stop and for a release of held answers, so each wait checks its own condition
    // again.
    std::condition_variable stopSignal;
    bool stopping = false;
    bool held = false;
    std::vector<Route> routes;
    std::vector<RecordedRequest> recorded;
    struct SavedBodies {
        std::string method;
        RouteMatch match;
    };
    std::vector<SavedBodies> savedBodies;
    std::size_t savedBodyCount = 0;

    void handle(const httplib::Request& request, httplib::Response& response, std::string requestBody,
                std::optional<std::string> bodyFile);
    /// A path for the next saved body, when `request`'s body is to be saved.
    std::optional<std::string> bodyFileFor(const httplib::Request& request);
    BackendAnswer answerFor(const RecordedRequest& request);
    bool waitUnlessStopping(double seconds);
    int socketOf(const httplib::Request& request) const;
    void hang(const httplib::Request& request);
    void drop(const httplib::Request& request) const;
    bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }
};

std::optional<std::string> LocalBackend::Impl::bodyFileFor(const httplib::Request& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::lock_guard lock(mutex);
    for (const auto& saved : savedBodies) {
        if (!methodMatches(saved.method, request.method) || !saved.match.matches(path)) continue;
        // The number rises under the lock, so two bodies arriving together get different files,
        // body-1 and body-2.
        return folder + "/body-" + std::to_string(++savedBodyCount);
    }
    return std::nullopt;
}

// Runs on the connection's thread. The request is recorded before its answer is chosen, so a test
// can see a request whose answer is held, delayed or never sent.
void LocalBackend::Impl::handle(const httplib::Request& request, httplib::Response& response,
                                std::string requestBody, std::optional<std::string> bodyFile) {
    RecordedRequest record;
    record.method = request.method;
    const auto question = request.target.find('?');
    record.path = request.target.substr(0, question);
    if (question != std::string::npos) record.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) {
        // The library adds these four entries to the headers itself; they were not sent by the
        // client.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        // Takes off the mark that the pre-routing handler put before a multipart type.
        if (value.starts_with(kRawBodyMark)) {
            record.headers.emplace_back(name, value.substr(std::string_view(kRawBodyMark).size()));
            continue;
        }
        record.headers.emplace_back(name, value);
    }
    record.body = std::move(requestBody);
    record.bodyFile = std::move(bodyFile);
    record.time = platform::Clock::shared().now();

    // Answers go out exactly as scripted: no compression and no automatic byte ranges.
    auto& editable = const_cast<httplib::Request&>(request);
    // Done after the headers were copied, so the record still shows what the client asked for, and
    // the "Range" answer below reads it from there.
    editable.headers.erase("Accept-Encoding");
    editable.ranges.clear();

    {
        std::unique_lock lock(mutex);
        recorded.push_back(record);
        // A test may be waiting in `waitForRequests`, whose condition has just changed.
        if (options.wakesPumpingWaits) platform::MainQueue::shared().wakeWaiters();
        // The wait gives up the mutex while it blocks, so other requests are still recorded and
        // `releaseAnswers` can get in. A stop ends it as well.
        stopSignal.wait(lock, [this] { return !held || stopping; });
    }
    // Chosen after the hold ends, so a route added while answers were held applies to this request
    // too.
    BackendAnswer answer = answerFor(record);
    response.status = 500;
    // A delay cut short by a stop ends the connection instead of sending the answer early.
    if (answer.delay > 0 && !waitUnlessStopping(answer.delay)) {
        drop(request);
        return;
    }
    switch (answer.behaviour) {
    case BackendAnswer::Behaviour::drop:
        drop(request);
        return;
    case BackendAnswer::Behaviour::hang:
        hang(request);
        // Hanging ends when the client leaves or the backend stops; in both cases the connection
        // is then shut down, so no answer gets through.
        drop(request);
        return;
    case BackendAnswer::Behaviour::answer:
        break;
    }

    response.status = answer.status;
    bool hasContentType = false;
    for (const auto& [name, value] : answer.headers) {
        response.set_header(name, value);
        if (platform::HTTPHeaders::namesEqual(name, "Content-Type")) hasContentType = true;
    }
    std::string body = std::move(answer.body);
    if (answer.byteRanges) {
        response.set_header("Accept-Ranges", "bytes");
        if (const auto header = record.header("Range")) {
            const auto range = parseRange(*header, body.size());
            // Range faults apply only to a range that could be satisfied. Here the status becomes
            // 200 and the body stays whole, as from a server that ignores ranges.
            if (range.kind == ByteRange::Kind::satisfiable && answer.rangeFault == BackendAnswer::RangeFault::wholeBody) {
                response.status = 200;
            } else if (range.kind == ByteRange::Kind::satisfiable) {
                using Fault = BackendAnswer::RangeFault;
                // With the shift, a request for bytes 0 to 99 is labelled 1 to 100 while the bytes
                // sent are still 0 to 99.
                const std::size_t shift = answer.rangeFault == Fault::wrongContentRange ? 1 : 0;
                response.status = 206;
                if (answer.rangeFault != Fault::noContentRange) {
                    response.set_header("Content-Range", "bytes " + std::to_string(range.start + shift) + "-" +
                                                             std::to_string(range.end + shift) + "/" +
                                                             (answer.unstatedLength ? std::string("*")
                                                                                    : std::to_string(body.size())));
                }
                // Both ends are included: 2 to 5 is 4 bytes, of which `shortBody` sends 2. Half of
                // a one-byte range is no byte at all.
                const std::size_t length = range.end - range.start + 1;
                switch (answer.rangeFault) {
                case Fault::shortBody: body = body.substr(range.start, length / 2); break;
                case Fault::emptyPartial: body.clear(); break;
                default: body = body.substr(range.start, length); break;
                }
            } else if (range.kind == ByteRange::Kind::unsatisfiable) {
                response.status = 416;
                if (!answer.unstatedLength) response.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
                body.clear();
            }
        }
    }
    if (!hasContentType && !answer.contentType.empty()) response.set_header("Content-Type", answer.contentType);
    if (answer.chunked) {
        // The provider runs after this method has returned, so it shares ownership of the body
        // rather than pointing at a local.
        auto shared = std::make_shared<std::string>(std::move(body));
        const auto stallAfter = answer.stallAfterBytes;
        response.set_chunked_content_provider(
            answer.contentType, [this, shared, stallAfter](std::size_t offset, httplib::DataSink& sink) {
                // A stall point past the end is cut to the body's size: all of the body goes out,
                // and the answer still does not finish.
                const std::size_t end = stallAfter ? std::min(*stallAfter, shared->size()) : shared->size();
                if (offset < end) {
                    // The library calls again with the offset moved on, so a large body leaves in
                    // pieces of at most 64 KiB.
                    const std::size_t count = std::min<std::size_t>(end - offset, 64 * 1024);
                    return sink.write(shared->data() + offset, count);
                }
                if (stallAfter) {
                    // Holds the answer open until the client leaves or the backend stops.
                    while (sink.is_writable() && waitUnlessStopping(0.05)) {
                    }
                    // Reports failure, so the closing chunk is not sent and the client cannot take
                    // the part it has for a finished body.
                    return false;
                }
                sink.done();
                return true;
            });
        return;
    }
    response.body = std::move(body);
}

BackendAnswer LocalBackend::Impl::answerFor(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex);
        // Goes from the newest route to the oldest, so a test can override an earlier route by
        // adding another.
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            if (!methodMatches(it->method, request.method) || !it->match.matches(request.path)) continue;
            if (it->handler) {
                // The handler is copied and called after the lock is gone. It may then call back
                // into the backend, for example to read `requests`, without locking the same mutex
                // twice, and a slow one does not hold up other connections.
                handler = it->handler;
                break;
            }
            // The last answer repeats: with three answers, requests take 0, 1, 2, 2 and so on.
            const auto index = std::min(it->served, it->answers.size() - 1);
            ++it->served;
            return it->answers[index];
        }
    }
    if (handler) return handler(request);
    return BackendAnswer::text("no route for " + request.method + " " + request.path, "text/plain", 404);
}

bool LocalBackend::Impl::waitUnlessStopping(double seconds) {
    std::unique_lock lock(mutex);
    // True when the whole time passed, false as soon as the backend is stopping. Releasing held
    // answers also wakes this wait, but the condition sends it back to sleep.
    return !stopSignal.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
}

int LocalBackend::Impl::socketOf(const httplib::Request& request) const {
    // A TLS request carries its connection. A plain one is found by the server's port together
    // with the client's, which tells simultaneous connections apart; -1 means that no socket was
    // found.
    if (request.ssl != nullptr) return SSL_get_fd(request.ssl);
    const auto sockets = connectionSockets(port, request.remote_port);
    return sockets.empty() ? -1 : sockets.front();
}

void LocalBackend::Impl::hang(const httplib::Request& request) {
    const int fd = socketOf(request);
    while (!isStopping()) {
        // Without a socket to watch, only a stop can end the wait.
        if (fd < 0) {
            waitUnlessStopping(0.02);
            continue;
        }
        // Polls in slices of 20 ms so that a stop is noticed soon. Only the peer's hang-up is
        // asked for, as poll reports the other three events unasked; further bytes from the client
        // do not end the wait.
        pollfd watched{fd, POLLRDHUP, 0};
        if (::poll(&watched, 1, 20) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return; // the client gave up
        }
    }
}

void LocalBackend::Impl::drop(const httplib::Request& request) const {
    const int fd = socketOf(request);
    // Shut down but not closed: the server owns the descriptor and closes it later, and a second
    // close could hit another file that was given the same number.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// ---- LocalBackend ------------------------------------------------------------------------

LocalBackend::LocalBackend() : LocalBackend(Options{}) {}

LocalBackend::LocalBackend(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.options = options;
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    std::string pattern = (temporary / "kestrevane-backend-XXXXXX").string();
    // Fills in the X's in place and creates the folder for this user only.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the backend's folder");
    d.folder = pattern;

    if (options.tls) {
        // Stored in the state before the server is made, because the set-up callback below keeps a
        // reference to the certificates.
        d.certificates = TestCertificates::generate(d.folder, options.keyType, options.leafKind);
        const TestCertificates& certificates = *d.certificates;
        LocalBackendHandshakeCounts* counts = &d.handshakes;
        counts->wakesPumpingWaits = options.wakesPumpingWaits;
        d.server = std::make_unique<httplib::SSLServer>([&certificates, counts](SSL_CTX& context) {
            // `countHandshake` finds the counts through this pointer.
            SSL_CTX_set_app_data(&context, counts);
            SSL_CTX_set_info_callback(&context, &countHandshake);
            return certificates.configure(&context);
        });
    } else {
        d.server = std::make_unique<httplib::Server>();
    }
    if (!d.server->is_valid()) throw std::runtime_error("the backend's server could not be set up");
    // The server takes ownership of the queue and deletes it, hence the plain `new`.
    d.server->new_task_queue = [accepted = &d.accepted] { return new ConnectionThreads(*accepted); };
    // Answers leave at once (accepted sockets inherit the option on Linux), and a connection
    // serves as many requests as its client sends.
    d.server->set_tcp_nodelay(true);
    d.server->set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());

    const httplib::Server::Handler handler = [impl = &d](const httplib::Request& request, httplib::Response& response) {
        impl->handle(request, response, request.body, std::nullopt);
    };
    // One pattern takes every path, and `answerFor` does the real routing, so requests without a
    // route are recorded too. The library sends HEAD through the GET handlers.
    d.server->Get(".*", handler);
    d.server->Post(".*", handler);
    // Bodies of POST, PUT and PATCH requests are read here, into memory or, for the routes
    // that save them, straight into a file.
    const httplib::Server::HandlerWithContentReader bodyReader = [impl = &d](const httplib::Request& request,
                                                                             httplib::Response& response,
                                                                             const httplib::ContentReader& reader) {
        std::string body;
        auto bodyFile = impl->bodyFileFor(request);
        if (bodyFile) {
            std::FILE* file = std::fopen(bodyFile->c_str(), "wb");
            reader([file](const char* data, std::size_t length) {
                return file != nullptr && std::fwrite(data, 1, length, file) == length;
            });
            // Closed before `handle` records the request, so whoever sees the record finds the
            // bytes already written to the file.
            if (file != nullptr) std::fclose(file);
        } else {
            reader([&body](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
        }
        impl->handle(request, response, std::move(body), std::move(bodyFile));
    };
    d.server->Post(".*", bodyReader);
    d.server->Put(".*", bodyReader);
    d.server->Patch(".*", bodyReader);
    d.server->Put(".*", handler);
    d.server->Patch(".*", handler);
    d.server->Delete(".*", handler);
    d.server->Options(".*", handler);
    // Reached when a scripted handler throws inside `answerFor`; the request is in the record by
    // then.
    d.server->set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("the route's handler threw", "text/plain");
    });
    // A request the server could not read (an unknown method, a malformed head) leaves the
    // rest of its bytes unread, so its connection cannot carry another request: the answer
    // closes it. Answers of the routes keep their connection.
    d.server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        requestWasRead = true;
        // For example, "multipart/form-data; boundary=x" becomes "raw-body;multipart/form-data;
        // boundary=x", which the server no longer takes for a multipart form.
        if (request.is_multipart_form_data()) {
            auto& editable = const_cast<httplib::Request&>(request);
            const std::string type = editable.get_header_value("Content-Type");
            editable.headers.erase("Content-Type");
            editable.headers.emplace("Content-Type", kRawBodyMark + type);
        }
        // Lets the request go on to the handlers above.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    d.server->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            // This handler also runs for scripted error answers such as a 404; the flag tells them
            // from requests that never got as far as routing.
            if (!requestWasRead) response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Unhandled;
        }));
    // The logger is called after an answer has been written, which makes it the place to reset the
    // flag for the connection's next request.
    d.server->set_logger([](const httplib::Request&, const httplib::Response&) { requestWasRead = false; });

    // The system picks a free port, so several backends can run side by side. It is stored before
    // the listener starts, as the connection threads read it.
    d.port = d.server->bind_to_any_port("127.0.0.1");
    if (d.port <= 0) throw std::runtime_error("the backend could not bind 127.0.0.1");
    d.listener = std::thread([impl = &d] {
        blockBrokenPipeSignal();
        // Blocks until the server is stopped.
        impl->server->listen_after_bind();
        impl->listenerDone = true;
    });
    // Until the server runs, stop() could not end it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Also ends when the listener has already returned, or after ten seconds.
    while (!d.server->is_running() && !d.listenerDone && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LocalBackend::~LocalBackend() { stop(); }

void LocalBackend::stop() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        // A second call, such as the destructor's after an explicit stop, returns here.
        if (d.stopping) return;
        // Changed under the mutex, so a thread about to wait either sees the flag or is already
        // waiting when the notification comes.
        d.stopping = true;
    }
    d.stopSignal.notify_all();
    // Open connections keep their threads waiting for another request: end them until the
    // server has joined every thread.
    while (!d.listenerDone) {
        d.server->stop();
        // Shutting a socket down wakes a thread blocked in a read on it. The pass is repeated
        // because a connection may have been accepted after the last one.
        for (const int fd : connectionSockets(d.port, std::nullopt)) ::shutdown(fd, SHUT_RDWR);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (d.listener.joinable()) d.listener.join();
    std::error_code error;
    // Certificates and saved bodies go with the folder, so a test must read a body file before
    // stopping. A failed removal is ignored, as this also runs from the destructor.
    std::filesystem::remove_all(d.folder, error);
}

void LocalBackend::holdAnswers() {
    std::lock_guard lock(impl_->mutex);
    // Affects requests that have yet to reach the wait in `handle`; one already past it is
    // answered.
    impl_->held = true;
}

void LocalBackend::releaseAnswers() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->held = false;
    }
    // Wakes all held requests at once, so their answers may leave in any order.
    impl_->stopSignal.notify_all();
}

LocalBackend::ConnectionCounts LocalBackend::connectionCounts() const {
    ConnectionCounts counts;
    counts.connections = impl_->accepted.load();
    // Full and resumed handshakes together: 3 full and 2 resumed give 5, of which 2 are resumed.
    // Without TLS both stay 0.
    counts.handshakes = impl_->handshakes.full.load() + impl_->handshakes.resumed.load();
    counts.resumedHandshakes = impl_->handshakes.resumed.load();
    return counts;
}

int LocalBackend::port() const { return impl_->port; }
std::string LocalBackend::host() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::string LocalBackend::baseURL() const { return (impl_->options.tls ? "https://" : "http://") + host(); }
platform::URL LocalBackend::url(std::string_view pathAndQuery) const {
    // The text is put straight after the port number, so it must begin with a slash, as in
    // "/a?b=1"; `value` throws when the result is not a URL.
    return platform::URL::make(baseURL() + std::string(pathAndQuery)).value();
}

std::string LocalBackend::caBundlePath() const {
    // This and the certificate getters below give an empty value when the backend runs without
    // TLS.
    return impl_->certificates ? impl_->certificates->caBundlePath() : std::string();
}
platform::URLSessionConfiguration LocalBackend::sessionConfiguration() const {
    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    // Lets the session verify the generated certificates, which the system's own list does not
    // contain.
    if (impl_->certificates) configuration.caBundlePath = caBundlePath();
    return configuration;
}
std::string LocalBackend::leafSPKISHA256Base64() const {
    return impl_->certificates ? impl_->certificates->leafSPKISHA256Base64() : std::string();
}
std::string LocalBackend::intermediateSPKISHA256Base64() const {
    return impl_->certificates ? impl_->certificates->intermediateSPKISHA256Base64() : std::string();
}
std::string LocalBackend::caSPKISHA256Base64() const {
    return impl_->certificates ? impl_->certificates->caSPKISHA256Base64() : std::string();
}
Data LocalBackend::leafCertificateDER() const {
    return impl_->certificates ? impl_->certificates->leafCertificateDER() : Data();
}
Data LocalBackend::leafPublicKeyExternalRepresentation() const {
    return impl_->certificates ? impl_->certificates->leafPublicKeyExternalRepresentation() : Data();
}

void LocalBackend::route(std::string method, RouteMatch match, BackendAnswer answer) {
    // A list of one, so this answer is given to every request the route matches.
    route(std::move(method), std::move(match), std::vector<BackendAnswer>{std::move(answer)});
}

void LocalBackend::route(std::string method, RouteMatch match, std::vector<BackendAnswer> answers) {
    // An empty list would make the index in `answerFor` wrap below zero, so no route is added.
    if (answers.empty()) return;
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back({std::move(method), std::move(match), std::move(answers), 0, nullptr});
}

void LocalBackend::route(std::string method, RouteMatch match, Handler handler) {
    // An empty handler would be taken for a route with a list, and that list has no answers.
    if (!handler) return;
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back({std::move(method), std::move(match), {}, 0, std::move(handler)});
}

void LocalBackend::saveBodies(std::string method, RouteMatch match) {
    std::lock_guard lock(impl_->mutex);
    // Looked up when a body starts to be read, so this has to be called before the request is
    // sent.
    impl_->savedBodies.push_back({std::move(method), std::move(match)});
}

void LocalBackend::clearRoutes() {
    std::lock_guard lock(impl_->mutex);
    // Later requests get the 404 answer until routes are added again; the rules for saving bodies
    // stay.
    impl_->routes.clear();
}

std::vector<RecordedRequest> LocalBackend::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, because connection threads may add records as soon as the lock is released.
    return impl_->recorded;
}

std::vector<RecordedRequest> LocalBackend::requests(std::string_view method, const RouteMatch& match) const {
    std::vector<RecordedRequest> selected;
    std::lock_guard lock(impl_->mutex);
    for (const auto& request : impl_->recorded) {
        // Stricter than the matching of routes: "GET" does not select HEAD requests here, and only
        // "*" stands for every method.
        if ((method == "*" || method == request.method) && match.matches(request.path)) selected.push_back(request);
    }
    return selected;
}

std::size_t LocalBackend::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

std::optional<RecordedRequest> LocalBackend::lastRequest() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->recorded.empty()) return std::nullopt;
    return impl_->recorded.back();
}

bool LocalBackend::waitForRequests(std::size_t count, double timeoutSeconds) const {
    // The count covers everything recorded since the start or the last `clearRequests`, not just
    // what arrives during the call: with two requests on record, waiting for 2 is already
    // fulfilled.
    return platform::MainQueue::shared().waitPumping([&] { return requestCount() >= count; }, timeoutSeconds);
}

void LocalBackend::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    // Forgets the records only; each route keeps its place in its list of answers, and the
    // connection counts go on.
    impl_->recorded.clear();
}

} // namespace kestrevane::testing
