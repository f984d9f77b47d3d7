#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"

#include "KestrevaneSDK/platform/dispatch/ThreadPriority.h"
#include "KestrevaneSDK/platform/net/LoopbackHTTPHead.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrevane::platform {

namespace {

constexpr std::size_t kMostConnections = LoopbackMediaServer::mostConnections;
// Connections the system holds for the server until it takes them: more than may be open, so
// that a burst of other clients does not make a page's connection wait for the system to retry.
constexpr int kListenBacklog = 256;
// Milliseconds the listening socket rests after the process ran out of descriptors.
constexpr int kAcceptPause = 100;
// The longest request head taken, and the most a connection buffers of what a client sends
// while its request is answered.
constexpr std::size_t kLargestHead = 16 * 1024;
constexpr std::size_t kLargestWaitingInput = 64 * 1024;
// The next piece is read, and the client's next request taken, once less than this waits to
// be sent.
constexpr std::size_t kOutputLow = 256 * 1024;
// A connection whose client takes nothing of its answer closes.
constexpr auto kStalled = std::chrono::seconds(60);

using SteadyClock = std::chrono::steady_clock;

void serverLog(const std::string& text) {
    std::fprintf(stderr, "[KestrevaneSDK media server] %s\n", text.c_str());
    std::fflush(stderr);
}

std::string randomToken() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

} // namespace

// ---- one run of the server: its socket, thread and connections ---------------------------------

struct LoopbackMediaServer::Impl {
    class Run;

    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<MediaSource>> sites;
    std::shared_ptr<Run> run;
    bool listenFailureLogged = false;
    // Taken by each run when it starts.
    std::chrono::milliseconds headDeadline = LoopbackMediaServer::headDeadline;
    std::chrono::milliseconds idleTime = LoopbackMediaServer::idleTime;

    // Every open site's token is compared in full, in constant time, so that how long a wrong
    // guess takes says nothing of how much of it was right.
    std::shared_ptr<MediaSource> source(const std::string& token) const {
        std::lock_guard guard(mutex);
        std::shared_ptr<MediaSource> match;
        for (const auto& [known, site] : sites) {
            if (known.size() == token.size() && CRYPTO_memcmp(known.data(), token.data(), known.size()) == 0)
                match = site;
        }
        return match;
    }
};

class LoopbackMediaServer::Impl::Run : public std::enable_shared_from_this<Run> {
public:
    Run(std::weak_ptr<Impl> owner, int listening, int wake, std::uint16_t port, std::chrono::milliseconds headDeadline,
        std::chrono::milliseconds idleTime)
        : owner_(std::move(owner)), listening_(listening), wake_(wake), port_(port),
          host_("127.0.0.1:" + std::to_string(port)), headDeadline_(headDeadline), idleTime_(idleTime) {}
    ~Run() {
        if (listening_ >= 0) ::close(listening_);
        if (wake_ >= 0) ::close(wake_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    std::uint16_t port() const { return port_; }
    std::size_t connections() const { return connectionCount_.load(); }
    bool isServerThread() const { return std::this_thread::get_id() == threadID_.load(); }

    // The pages' media wait for nothing else: the server runs at the process's own priority,
    // whichever thread opened the first site.
    void start() {
        thread_ = threads::startAtProcessPriority([self = shared_from_this()] { self->loop(); });
    }
    // Any thread but the server's: ends the loop and waits for it.
    void stop() {
        post({}, true);
        if (thread_.joinable()) {
            if (isServerThread()) thread_.detach();
            else thread_.join();
        }
    }
    // Runs `task` on the server's thread (dropped once the run ends).
    void post(std::function<void()> task, bool stopping = false) {
        {
            std::lock_guard guard(tasksLock_);
            if (stopping) stopping_ = true;
            else tasks_.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
    // A site closed: its connections end (their readers are let go on this thread).
    void siteClosed(const std::string& token) {
        post([this, token] {
            std::vector<std::uint64_t> ended;
            for (const auto& [id, connection] : connections_)
                if (connection->token == token) ended.push_back(id);
            for (const auto id : ended) drop(id);
        });
    }

private:
    struct Output {
        Data bytes;
        std::size_t from = 0;
    };
    struct Connection {
        std::uint64_t id = 0;
        int descriptor = -1;
        std::string input;
        std::deque<Output> output;
        std::size_t waitingBytes = 0;
        SteadyClock::time_point lastActive = SteadyClock::now();
        // When the connection last had nothing to do: accepted, or its last answer sent.
        SteadyClock::time_point waitingSince = SteadyClock::now();
        // When the head under way began (accepted, its first byte after an idle spell, or the
        // last answer sent with more input behind it); none while idle or answering.
        std::optional<SteadyClock::time_point> headSince = SteadyClock::now();
        // A request of this connection named an open site (only a holder of its path can).
        bool reachedSite = false;
        bool closeWhenSent = false;
        // The request being answered.
        bool answering = false;
        std::uint64_t serial = 0;
        std::string token;
        std::shared_ptr<MediaReader> reader;
        bool headOnly = false;
        bool keepAlive = true;
        bool rangeAsked = false;
        bool httpOne = true; // HTTP/1.1 (chunked bodies possible)
        std::uint64_t first = 0;
        std::optional<std::uint64_t> asked; // last byte asked for
        std::uint64_t position = 0;         // next byte of the resource to send
        std::optional<std::uint64_t> end;   // last byte the answer holds, once known
        bool headSent = false;
        bool chunked = false;
        bool reading = false;
        // A range not from the start, of a resource whose length is not known: its bytes are
        // gathered (at most a piece) before the head, which then states them exactly.
        bool gathering = false;
        std::uint64_t gatherLast = 0; // the last byte gathered at most
        Data gathered;
        std::string gatheredType;
        bool gatheredAnyOrigin = false;
    };

    void loop() {
        threadID_ = std::this_thread::get_id();
        std::vector<pollfd> polled;
        std::vector<std::uint64_t> ids;
        int wait = 1000;
        while (true) {
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard guard(tasksLock_);
                if (stopping_) break;
                tasks.swap(tasks_);
            }
            for (auto& task : tasks)
                if (task) task();
            polled.clear();
            ids.clear();
            polled.push_back({wake_, POLLIN, 0});
            // Out of descriptors, a waiting connection cannot be taken: the socket is left alone
            // for a while instead of being polled again at once.
            const bool accepting = std::chrono::steady_clock::now() >= acceptsAgain_;
            polled.push_back({listening_, static_cast<short>(accepting ? POLLIN : 0), 0});
            for (const auto& [id, connection] : connections_) {
                short events = 0;
                // A client that does not read its answers is not read either.
                if (connection->input.size() < kLargestWaitingInput && connection->waitingBytes < kOutputLow)
                    events |= POLLIN;
                if (connection->waitingBytes > 0) events |= POLLOUT;
                polled.push_back({connection->descriptor, events, 0});
                ids.push_back(id);
            }
            const int ready = ::poll(polled.data(), polled.size(), accepting ? wait : std::min(wait, kAcceptPause));
            if (ready < 0 && errno != EINTR) {
                serverLog(std::string("the server stops: ") + std::strerror(errno));
                break;
            }
            if (ready > 0) {
                if (polled[0].revents & POLLIN) {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
                }
                if (polled[1].revents & POLLIN) acceptAll();
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    const auto revents = polled[i + 2].revents;
                    if (revents == 0) continue;
                    auto* connection = find(ids[i]);
                    if (!connection) continue;
                    if (revents & (POLLERR | POLLNVAL)) {
                        drop(ids[i]);
                        continue;
                    }
                    if (revents & (POLLIN | POLLHUP)) {
                        if (!takeInput(*connection)) {
                            drop(ids[i]);
                            continue;
                        }
                    }
                    if ((connection = find(ids[i])) && (revents & POLLOUT)) {
                        send(*connection);
                        // The answers that waited went: the requests behind them are taken.
                        if ((connection = find(ids[i])) && !connection->input.empty()) serveInput(*connection);
                    }
                }
            }
            wait = sweep();
        }
        // Readers go here, on the server's thread.
        std::vector<std::uint64_t> all;
        for (const auto& [id, connection] : connections_) all.push_back(id);
        for (const auto id : all) drop(id);
        threadID_ = std::thread::id();
    }

    Connection* find(std::uint64_t id) {
        auto found = connections_.find(id);
        return found == connections_.end() ? nullptr : found->second.get();
    }

    void drop(std::uint64_t id) {
        auto found = connections_.find(id);
        if (found == connections_.end()) return;
        ::close(found->second->descriptor);
        connections_.erase(found);
        connectionCount_ = connections_.size();
    }

    // Takes the waiting connections (at most as many as may be open, so that a flood of them
    // does not hold the loop). A full server first closes the connection that has waited longest
    // with nothing under way: idle between requests, still without a whole head, or with only
    // refusals to send (a client that never named a site); one that is answering, or sending a
    // site's answer, is kept. The request a client sent with its connection is read at once, so
    // that the connections accepted behind it cannot push it out first.
    void acceptAll() {
        for (std::size_t taken = 0; taken < kMostConnections; ++taken) {
            const int descriptor = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    acceptsAgain_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptPause);
                return;
            }
            if (connections_.size() >= kMostConnections && !evictOne()) {
                ::close(descriptor);
                continue;
            }
            auto connection = std::make_unique<Connection>();
            const auto id = nextID_++;
            connection->id = id;
            connection->descriptor = descriptor;
            auto& added = *connection;
            connections_.emplace(id, std::move(connection));
            connectionCount_ = connections_.size();
            if (!takeInput(added)) drop(id);
        }
    }

    // Closes the connection that has waited longest with nothing under way; false when every
    // one is busy.
    bool evictOne() {
        const Connection* oldest = nullptr;
        for (const auto& [id, connection] : connections_) {
            const bool idle = !connection->answering && (connection->waitingBytes == 0 || !connection->reachedSite);
            if (idle && (!oldest || connection->waitingSince < oldest->waitingSince)) oldest = connection.get();
        }
        if (!oldest) return false;
        drop(oldest->id);
        return true;
    }

    // Reads what the client sent; false when the connection is over.
    bool takeInput(Connection& connection) {
        char buffer[16384];
        while (connection.input.size() < kLargestWaitingInput) {
            const ssize_t got = ::recv(connection.descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0) return false;
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return false;
            }
            connection.input.append(buffer, static_cast<std::size_t>(got));
            connection.lastActive = SteadyClock::now();
            // The first byte of a head after an idle spell starts its deadline; more bytes do
            // not move it.
            if (!connection.headSince && !connection.answering && connection.output.empty())
                connection.headSince = connection.lastActive;
        }
        serveInput(connection);
        return true;
    }

    // Answers the requests the client sent, one after another, while none is under way and the
    // client takes what was sent.
    void serveInput(Connection& connection) {
        const auto id = connection.id;
        while (Connection* each = find(id)) {
            if (each->answering || each->closeWhenSent || each->waitingBytes >= kOutputLow) return;
            const auto headEnd = each->input.find("\r\n\r\n");
            if (headEnd == std::string::npos) {
                if (each->input.size() > kLargestHead) refuse(*each, 431);
                return;
            }
            if (headEnd > kLargestHead) {
                refuse(*each, 431);
                return;
            }
            const std::string text = each->input.substr(0, headEnd);
            each->input.erase(0, headEnd + 4);
            startRequest(*each, text);
        }
    }

    void startRequest(Connection& connection, const std::string& text) {
        const auto head = parseHead(text);
        if (!head) return refuse(connection, 400);
        // Two of the fields that say where the request ends or whom it is for: a peer that
        // reads the other one would see another request than this server does.
        for (const char* name : {"Content-Length", "Transfer-Encoding", "Host"})
            if (head->count(name) > 1) return refuse(connection, 400);
        connection.httpOne = head->version == "HTTP/1.1";
        connection.keepAlive = connection.httpOne;
        if (const auto* value = head->field("Connection")) {
            if (sameLetters(*value, "close")) connection.keepAlive = false;
            else if (sameLetters(*value, "keep-alive")) connection.keepAlive = true;
        }
        if (head->method != "GET" && head->method != "HEAD") return refuse(connection, 405);
        const auto* length = head->field("Content-Length");
        if (head->field("Transfer-Encoding") || (length && *length != "0")) return refuse(connection, 400);
        const auto* host = head->field("Host");
        if (!host || !sameLetters(*host, host_)) return refuse(connection, 400);
        // "/<token>/<path>"
        const std::string& target = head->target;
        const auto slash = target.size() > 1 && target[0] == '/' ? target.find('/', 1) : std::string::npos;
        if (slash == std::string::npos) return refuse(connection, 404);
        const std::string token = target.substr(1, slash - 1);
        auto owner = owner_.lock();
        auto source = owner ? owner->source(token) : nullptr;
        if (source) connection.reachedSite = true;
        auto reader = source ? source->open(target.substr(slash + 1)) : nullptr;
        if (!reader) return refuse(connection, 404);

        connection.answering = true;
        connection.headSince.reset();
        ++connection.serial;
        connection.token = token;
        connection.reader = std::move(reader);
        connection.headOnly = head->method == "HEAD";
        const auto* rangeText = head->field("Range");
        const auto range = rangeText ? parseRange(*rangeText) : std::nullopt;
        connection.rangeAsked = range.has_value();
        connection.first = range ? range->first : 0;
        connection.asked = range ? range->last : std::nullopt;
        connection.position = connection.first;
        connection.end.reset();
        connection.headSent = false;
        connection.chunked = false;
        connection.reading = false;
        connection.gathering = false;
        connection.gathered.clear();
        readNext(connection);
    }

    void readNext(Connection& connection) {
        std::size_t limit = LoopbackMediaServer::pieceLength;
        // The bytes left to the last one wanted, less one: the count itself may not fit (a last
        // byte of 2^64 - 1 from the start).
        const auto last = connection.gathering ? std::optional<std::uint64_t>(connection.gatherLast)
                          : connection.end      ? connection.end
                                                : connection.asked;
        if (last)
            limit = static_cast<std::size_t>(std::min<std::uint64_t>(limit - 1, *last - connection.position) + 1);
        connection.reading = true;
        std::weak_ptr<Run> weak = weak_from_this();
        const auto id = connection.id;
        const auto serial = connection.serial;
        // The reader may be let go while it reads: it is held for the call.
        auto reader = connection.reader;
        reader->read(connection.position, limit, [weak, id, serial](MediaPiece piece) {
            if (auto run = weak.lock()) {
                auto shared = std::make_shared<MediaPiece>(std::move(piece));
                run->post([run = run.get(), id, serial, shared] { run->pieceArrived(id, serial, std::move(*shared)); });
            }
        });
    }

    void pieceArrived(std::uint64_t id, std::uint64_t serial, MediaPiece piece) {
        Connection* connection = find(id);
        if (!connection || !connection->answering || connection->serial != serial) return;
        connection->reading = false;
        switch (piece.outcome) {
        case MediaPiece::Outcome::missing:
        case MediaPiece::Outcome::failed:
            if (!connection->headSent) refuse(*connection, piece.outcome == MediaPiece::Outcome::missing ? 404 : 502);
            else drop(id);
            break;
        case MediaPiece::Outcome::end:
            ended(*connection, piece);
            break;
        case MediaPiece::Outcome::bytes:
            took(*connection, std::move(piece));
            break;
        }
        if ((connection = find(id))) serveInput(*connection);
    }

    void ended(Connection& connection, const MediaPiece& piece) {
        if (connection.gathering) {
            // The resource ends within the range: its length is known now.
            answerGathered(connection, connection.position);
            return;
        }
        if (!connection.headSent) {
            if (connection.position == 0) {
                // An empty resource.
                std::string head = statusLine(connection.rangeAsked && connection.asked ? 416 : 200);
                if (connection.rangeAsked && connection.asked) head += "Content-Range: bytes */0\r\n";
                head += "Content-Length: 0\r\n";
                finishHead(connection, std::move(head), piece);
            } else {
                std::string head = statusLine(416);
                if (piece.totalLength) head += "Content-Range: bytes */" + std::to_string(*piece.totalLength) + "\r\n";
                head += "Content-Length: 0\r\n";
                finishHead(connection, std::move(head), piece);
            }
            answered(connection);
            return;
        }
        if (connection.chunked) {
            queue(connection, dataFromString("0\r\n\r\n"));
            answered(connection);
        } else if (!connection.end) {
            // A body that ends with the connection.
            connection.keepAlive = false;
            answered(connection);
        } else {
            drop(connection.id); // shorter than its stated length
        }
    }

    void took(Connection& connection, MediaPiece piece) {
        if (piece.bytes.empty() || piece.offset > connection.position) {
            if (!connection.headSent) refuse(connection, 502);
            else drop(connection.id);
            return;
        }
        const auto skip = connection.position - piece.offset;
        if (skip >= piece.bytes.size()) {
            // All of it comes before the bytes wanted (a source that reads from the start).
            readNext(connection);
            return;
        }
        if (connection.gathering || (!connection.headSent && !piece.totalLength && connection.first > 0)) {
            gather(connection, std::move(piece), static_cast<std::size_t>(skip));
            return;
        }
        if (!connection.headSent && !sendHead(connection, piece)) return;
        std::size_t count = piece.bytes.size() - static_cast<std::size_t>(skip);
        if (connection.end)
            count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *connection.end - connection.position + 1));
        if (connection.headOnly) {
            answered(connection);
            return;
        }
        if (connection.chunked) {
            char size[32];
            const int written = std::snprintf(size, sizeof size, "%zx\r\n", count);
            queue(connection, Data(size, size + written));
        }
        Output body{std::move(piece.bytes), static_cast<std::size_t>(skip)};
        body.bytes.resize(body.from + count);
        connection.waitingBytes += count;
        connection.output.push_back(std::move(body));
        if (connection.chunked) queue(connection, dataFromString("\r\n"));
        connection.position += count;
        if (connection.end && connection.position > *connection.end) {
            answered(connection);
            return;
        }
        send(connection);
    }

    // A piece of a range not from the start, of a resource whose length the source does not
    // know. Its bytes are gathered, at most a piece of them, before the head is sent: a closed
    // range that lies within them, or a range the resource ends within, is answered with exactly
    // the bytes there are; any other (one that goes on past a piece towards an end not known) is
    // not served (502).
    void gather(Connection& connection, MediaPiece piece, std::size_t skip) {
        if (!connection.gathering) {
            constexpr std::uint64_t span = LoopbackMediaServer::pieceLength - 1;
            const std::uint64_t pieceEnd = connection.first > UINT64_MAX - span ? UINT64_MAX : connection.first + span;
            connection.gathering = true;
            connection.gatherLast = std::min(connection.asked.value_or(UINT64_MAX), pieceEnd);
            connection.gatheredType = piece.contentType;
            connection.gatheredAnyOrigin = piece.allowsAnyOrigin;
        }
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece.bytes.size() - skip, connection.gatherLast - connection.position + 1));
        connection.gathered.insert(connection.gathered.end(), piece.bytes.begin() + static_cast<std::ptrdiff_t>(skip),
                                   piece.bytes.begin() + static_cast<std::ptrdiff_t>(skip + count));
        connection.position += count;
        if (connection.position - 1 != connection.gatherLast) return readNext(connection);
        if (connection.asked == connection.gatherLast) return answerGathered(connection, std::nullopt);
        connection.gathering = false;
        connection.gathered = Data();
        refuse(connection, 502);
    }

    // "206" with the gathered bytes; `total` when the resource was found to end after them.
    void answerGathered(Connection& connection, std::optional<std::uint64_t> total) {
        connection.gathering = false;
        std::string head = statusLine(206) + "Content-Range: bytes " + std::to_string(connection.first) + "-" +
                           std::to_string(connection.position - 1) + "/" +
                           (total ? std::to_string(*total) : std::string("*")) +
                           "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(connection.gathered.size()) +
                           "\r\n";
        MediaPiece described;
        described.contentType = std::move(connection.gatheredType);
        described.allowsAnyOrigin = connection.gatheredAnyOrigin;
        finishHead(connection, std::move(head), described);
        if (!connection.headOnly) queue(connection, std::move(connection.gathered));
        connection.gathered = Data();
        answered(connection);
    }

    // The answer's head, from its first piece; false when that already ends the request.
    bool sendHead(Connection& connection, const MediaPiece& piece) {
        std::string head;
        const auto total = piece.totalLength;
        if (total) {
            if (connection.first >= *total) {
                head = statusLine(416) + "Content-Range: bytes */" + std::to_string(*total) + "\r\nContent-Length: 0\r\n";
                finishHead(connection, std::move(head), piece);
                answered(connection);
                return false;
            }
            connection.end = std::min(connection.asked.value_or(*total - 1), *total - 1);
            const auto length = *connection.end - connection.first + 1;
            head = statusLine(connection.rangeAsked ? 206 : 200);
            if (connection.rangeAsked)
                head += "Content-Range: bytes " + std::to_string(connection.first) + "-" + std::to_string(*connection.end) +
                        "/" + std::to_string(*total) + "\r\n";
            head += "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) + "\r\n";
        } else if (connection.first == 0) {
            // The length is not known: the whole resource, as if no range was asked, its body
            // chunked (or ending with the connection).
            connection.rangeAsked = false;
            connection.asked.reset();
            head = statusLine(200);
            if (connection.httpOne) {
                connection.chunked = true;
                head += "Transfer-Encoding: chunked\r\n";
            } else {
                connection.keepAlive = false;
            }
        } else {
            refuse(connection, 502);
            return false;
        }
        finishHead(connection, std::move(head), piece);
        return true;
    }

    static std::string statusLine(int status) {
        return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
    }

    void finishHead(Connection& connection, std::string head, const MediaPiece& piece) {
        if (!piece.contentType.empty() && piece.contentType.find_first_of("\r\n") == std::string::npos)
            head += "Content-Type: " + piece.contentType + "\r\n";
        if (piece.allowsAnyOrigin) head += "Access-Control-Allow-Origin: *\r\n";
        head += "Cache-Control: no-store\r\n";
        if (!connection.keepAlive) head += "Connection: close\r\n";
        head += "\r\n";
        connection.headSent = true;
        queue(connection, Data(head.begin(), head.end()));
    }

    // Answers the request with `status` and no body; the connection closes after it unless the
    // refusal leaves it usable.
    void refuse(Connection& connection, int status) {
        if (status != 404 && status != 416) connection.keepAlive = false;
        std::string head = statusLine(status);
        if (status == 405) head += "Allow: GET, HEAD\r\n";
        head += "Content-Length: 0\r\nCache-Control: no-store\r\n";
        if (!connection.keepAlive) head += "Connection: close\r\n";
        head += "\r\n";
        queue(connection, Data(head.begin(), head.end()));
        answered(connection);
    }

    void answered(Connection& connection) {
        connection.answering = false;
        connection.reading = false;
        connection.reader.reset();
        connection.token.clear();
        if (!connection.keepAlive) connection.closeWhenSent = true;
        send(connection);
    }

    void queue(Connection& connection, Data bytes) {
        connection.waitingBytes += bytes.size();
        connection.output.push_back(Output{std::move(bytes), 0});
    }

    // Sends what waits, as far as the socket takes it; then reads on, or closes.
    void send(Connection& connection) {
        const bool hadOutput = !connection.output.empty();
        while (!connection.output.empty()) {
            auto& next = connection.output.front();
            const std::size_t left = next.bytes.size() - next.from;
            const ssize_t sent = ::send(connection.descriptor, next.bytes.data() + next.from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                drop(connection.id);
                return;
            }
            connection.lastActive = SteadyClock::now();
            next.from += static_cast<std::size_t>(sent);
            connection.waitingBytes -= static_cast<std::size_t>(sent);
            if (next.from == next.bytes.size()) connection.output.pop_front();
        }
        if (connection.output.empty() && connection.closeWhenSent) {
            drop(connection.id);
            return;
        }
        if (hadOutput && connection.output.empty() && !connection.answering) {
            // The last answer is out: the connection waits for its next request, whose head is
            // due from now if the client already sent some of it.
            connection.waitingSince = SteadyClock::now();
            connection.headSince.reset();
            if (!connection.input.empty()) connection.headSince = connection.waitingSince;
        }
        if (connection.answering && connection.headSent && !connection.reading && !connection.headOnly &&
            connection.waitingBytes < kOutputLow && (!connection.end || connection.position <= *connection.end)) {
            readNext(connection);
        }
    }

    // Closes the connections whose time is up: a head not whole by its deadline (however many
    // of its bytes came), an idle spell too long, an answer the client takes nothing of. Gives
    // the milliseconds to the next such moment (at most a second).
    int sweep() {
        const auto now = SteadyClock::now();
        auto next = now + std::chrono::seconds(1);
        std::vector<std::uint64_t> ended;
        for (const auto& [id, connection] : connections_) {
            SteadyClock::time_point due;
            if (connection->waitingBytes > 0) due = connection->lastActive + kStalled;
            else if (connection->answering) continue; // its reader's piece is awaited
            else if (connection->headSince) due = *connection->headSince + headDeadline_;
            else due = connection->waitingSince + idleTime_;
            if (due <= now) ended.push_back(id);
            else next = std::min(next, due);
        }
        for (const auto id : ended) drop(id);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        return static_cast<int>(std::clamp<std::int64_t>(left + 1, 1, 1000));
    }

    std::weak_ptr<Impl> owner_;
    int listening_;
    int wake_;
    std::uint16_t port_;
    std::string host_;
    const std::chrono::milliseconds headDeadline_;
    const std::chrono::milliseconds idleTime_;
    std::thread thread_;
    std::atomic<std::thread::id> threadID_{};
    std::mutex tasksLock_;
    std::vector<std::function<void()>> tasks_;
    bool stopping_ = false;
    // The server's thread only.
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::chrono::steady_clock::time_point acceptsAgain_{};
    std::uint64_t nextID_ = 1;
    std::atomic<std::size_t> connectionCount_{0};
};

// ---- the server --------------------------------------------------------------------------------

LoopbackMediaServer::LoopbackMediaServer() : impl_(std::make_shared<Impl>()) {}

LoopbackMediaServer::~LoopbackMediaServer() {
    std::shared_ptr<Impl::Run> run;
    {
        std::lock_guard guard(impl_->mutex);
        run = std::move(impl_->run);
        impl_->sites.clear();
    }
    if (run) run->stop();
}

LoopbackMediaServer& LoopbackMediaServer::shared() {
    // Never destroyed: pages may let their sites go while the process ends.
    static auto* const server = new LoopbackMediaServer();
    return *server;
}

std::shared_ptr<LoopbackMediaServer::Site> LoopbackMediaServer::open(std::shared_ptr<MediaSource> source) {
    if (!source) return nullptr;
    const std::string token = randomToken();
    if (token.empty()) return nullptr;
    std::lock_guard guard(impl_->mutex);
    if (!impl_->run) {
        const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        const bool listens = listening >= 0 && wake >= 0 &&
                             ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                             ::listen(listening, kListenBacklog) == 0 &&
                             ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (!listens) {
            const std::string why = std::strerror(errno);
            if (listening >= 0) ::close(listening);
            if (wake >= 0) ::close(wake);
            if (!impl_->listenFailureLogged) {
                impl_->listenFailureLogged = true;
                serverLog("cannot listen on the loopback interface: " + why);
            }
            return nullptr;
        }
        impl_->run = std::make_shared<Impl::Run>(impl_, listening, wake, ntohs(address.sin_port), impl_->headDeadline,
                                                 impl_->idleTime);
        impl_->run->start();
    }
    impl_->sites.emplace(token, std::move(source));
    const std::string serverURL = "http://127.0.0.1:" + std::to_string(impl_->run->port()) + "/";
    return std::shared_ptr<Site>(new Site(*this, token, serverURL));
}

void LoopbackMediaServer::close(const std::string& token) {
    std::shared_ptr<Impl::Run> stopped;
    {
        std::lock_guard guard(impl_->mutex);
        if (impl_->sites.erase(token) == 0 || !impl_->run) return;
        if (impl_->sites.empty()) stopped = std::move(impl_->run);
        else impl_->run->siteClosed(token);
    }
    if (stopped) stopped->stop();
}

void LoopbackMediaServer::setTimes(std::chrono::milliseconds headDeadline, std::chrono::milliseconds idleTime) {
    std::lock_guard guard(impl_->mutex);
    impl_->headDeadline = headDeadline;
    impl_->idleTime = idleTime;
}

std::uint16_t LoopbackMediaServer::port() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->run ? impl_->run->port() : 0;
}

std::size_t LoopbackMediaServer::openSites() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->sites.size();
}

std::size_t LoopbackMediaServer::openConnections() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->run ? impl_->run->connections() : 0;
}

LoopbackMediaServer::Site::Site(LoopbackMediaServer& server, std::string token, std::string serverURL)
    : server_(server), token_(std::move(token)), serverURL_(std::move(serverURL)), baseURL_(serverURL_ + token_ + "/") {}

LoopbackMediaServer::Site::~Site() { server_.close(token_); }

} // namespace kestrevane::platform
