// The loopback media server as a player and other processes meet it: its answers to ranges,
// its refusals, its connections; and a page's "vod-asset" media through it, from the media
// cache's first range and then from the backend.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"
#include "KestrevaneSDK/platform/web/URLSchemeHandler.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/WebViewMediaSource.h"
#include "testing/LoopbackHTTP.h"
#include "testing/platform/net/LoopbackMediaServerTestAccess.h"
#include "tests/cache/AssetTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::LoopbackMediaServer;
using platform::LoopbackMediaServerTestAccess;
using platform::MediaPiece;
using platform::MediaReader;
using platform::MediaSource;

std::string bytesOf(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 13 % 251);
    return bytes;
}

// A connection of a client of the test's own that sends what it likes, when it likes (not
// blocking once connected); -1 when it cannot connect.
int connectTo(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (socket >= 0) ::close(socket);
        return -1;
    }
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    return socket;
}

bool sendText(int socket, const std::string& text) {
    return socket >= 0 && ::send(socket, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads (and drops) what the server sent; true once it closed the connection.
bool closedByServer(int socket) {
    char buffer[4096];
    while (true) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) continue;
        if (got == 0) return true;
        if (errno == EINTR) continue;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

// Waits, at most `limit`, for an answer's head on `socket` (and drops it); false if none came.
bool awaitAnswer(int socket, std::chrono::milliseconds limit) {
    std::string read;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (read.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd polled{socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) return false;
        read.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// ---- a source of bytes in memory -----------------------------------------------------------------

class MemorySource final : public MediaSource {
public:
    struct Resource {
        std::string bytes;
        bool statesLength = true;
        // Reads fail from this offset on (none: never).
        std::optional<std::uint64_t> failsFrom;
    };
    std::map<std::string, Resource> resources;
    std::atomic<int> reads{0};
    std::atomic<std::size_t> largestAsked{0};

    std::shared_ptr<MediaReader> open(const std::string& path) override {
        auto found = resources.find(path);
        if (found == resources.end()) return nullptr;
        return std::make_shared<Reader>(*this, found->second);
    }

private:
    class Reader final : public MediaReader {
    public:
        Reader(MemorySource& source, Resource resource) : source_(source), resource_(std::move(resource)) {}
        void read(std::uint64_t offset, std::size_t limit, Done done) override {
            ++source_.reads;
            auto largest = source_.largestAsked.load();
            while (limit > largest && !source_.largestAsked.compare_exchange_weak(largest, limit)) {
            }
            // Answered from another thread, as a real source does.
            std::thread([resource = resource_, offset, limit, done = std::move(done)] {
                if (resource.failsFrom && offset >= *resource.failsFrom) return done(MediaPiece::of(MediaPiece::Outcome::failed));
                MediaPiece piece = MediaPiece::of(offset >= resource.bytes.size() ? MediaPiece::Outcome::end
                                                                                  : MediaPiece::Outcome::bytes);
                if (resource.statesLength) piece.totalLength = resource.bytes.size();
                piece.contentType = "video/mp4";
                piece.offset = offset;
                if (offset < resource.bytes.size()) {
                    const auto count = std::min<std::size_t>(limit, resource.bytes.size() - offset);
                    piece.bytes.assign(resource.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                       resource.bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
                }
                done(std::move(piece));
            }).detach();
        }

    private:
        MemorySource& source_;
        Resource resource_;
    };
};

class MediaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<MemorySource>();
        source->resources["a.mp4"] = {bytesOf(4096), true, std::nullopt};
        source->resources["big.mp4"] = {bytesOf(3 * LoopbackMediaServer::pieceLength + 5), true, std::nullopt};
        source->resources["stream.mp4"] = {bytesOf(3000), false, std::nullopt};
        source->resources["longstream.mp4"] = {bytesOf(2 * LoopbackMediaServer::pieceLength + 7), false, std::nullopt};
        source->resources["broken.mp4"] = {bytesOf(4096), true, 0};
        source->resources["halfway.mp4"] = {bytesOf(3 * LoopbackMediaServer::pieceLength), true,
                                            LoopbackMediaServer::pieceLength};
        site = server.open(source);
        ASSERT_TRUE(site);
        port = server.port();
        base = site->baseURL().substr(site->serverURL().size() - 1); // "/<token>/"
    }
    void TearDown() override { site.reset(); }

    LoopbackMediaServer server;
    std::shared_ptr<MemorySource> source;
    std::shared_ptr<LoopbackMediaServer::Site> site;
    std::uint16_t port = 0;
    std::string base;
};

TEST_F(MediaServerTest, ASiteIsReachedOnlyOnTheLoopbackBelowItsRandomPath) {
    EXPECT_EQ(site->serverURL(), "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(site->baseURL().size(), site->serverURL().size() + 64 + 1) << "256 random bits, in hexadecimal";
    auto other = server.open(source);
    ASSERT_TRUE(other);
    EXPECT_NE(other->baseURL(), site->baseURL());
    EXPECT_EQ(server.openSites(), 2u);
}

TEST_F(MediaServerTest, RangesAreAnsweredAsAPlayerExpects) {
    const std::string all = source->resources["a.mp4"].bytes;
    struct Case {
        const char* range; // none: no Range field
        int status;
        const char* contentRange;
        std::size_t first;
        std::size_t length;
    };
    const Case cases[] = {
        {nullptr, 200, "", 0, 4096},
        {"bytes=0-", 206, "bytes 0-4095/4096", 0, 4096},
        {"bytes=10-19", 206, "bytes 10-19/4096", 10, 10},
        {"bytes=4000-", 206, "bytes 4000-4095/4096", 4000, 96},
        {"bytes=4000-9999", 206, "bytes 4000-4095/4096", 4000, 96},
        {"bytes=4096-", 416, "bytes */4096", 0, 0},
        {"bytes=-10", 200, "", 0, 4096},      // a suffix: the whole resource
        {"bytes=0-1,5-9", 200, "", 0, 4096},  // several: the whole resource
        {"bytes=9-5", 200, "", 0, 4096},      // backwards: the whole resource
        {"bytes=0-18446744073709551615", 206, "bytes 0-4095/4096", 0, 4096}, // the largest last byte
        {"bytes=1-18446744073709551615", 206, "bytes 1-4095/4096", 1, 4095},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range ? c.range : "(no range)");
        const auto answers =
            converse(port, getRequest(base + "a.mp4", port, c.range ? std::string("Range: ") + c.range + "\r\n" : std::string()));
        ASSERT_EQ(answers.size(), 1u);
        const auto& answer = answers[0];
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.field("content-range"), c.contentRange);
        EXPECT_EQ(answer.field("content-length"), std::to_string(c.length));
        EXPECT_TRUE(answer.complete);
        EXPECT_TRUE(answer.body == all.substr(c.first, c.length));
        if (c.status != 416) {
            EXPECT_EQ(answer.field("accept-ranges"), "bytes");
            EXPECT_EQ(answer.field("content-type"), "video/mp4");
        }
        EXPECT_EQ(answer.field("cache-control"), "no-store");
    }
}

// A long answer is read a piece at a time, as the client takes it, and arrives whole.
TEST_F(MediaServerTest, ALongAnswerIsReadPieceByPiece) {
    const auto answers = converse(port, getRequest(base + "big.mp4", port));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_TRUE(answers[0].complete);
    EXPECT_TRUE(answers[0].body == source->resources["big.mp4"].bytes);
    EXPECT_EQ(source->reads.load(), 4);
    EXPECT_EQ(source->largestAsked.load(), LoopbackMediaServer::pieceLength);
}

// A resource whose length the source does not know: from its start, the whole of it; from a
// later byte, exactly the bytes there are, or nothing when they go on past a piece towards an
// end not known. Every answer's length is that of its body, and the connection goes on (a
// second request behind the first is answered) unless the answer says it closes.
TEST_F(MediaServerTest, ARangeOfAResourceOfUnknownLengthStatesWhatItSends) {
    constexpr std::size_t piece = LoopbackMediaServer::pieceLength;
    struct Case {
        std::string range; // "": no Range field
        const char* name;
        int status;
        std::string contentRange;
        std::size_t first;
        std::size_t length;
    };
    const Case cases[] = {
        {"", "stream.mp4", 200, "", 0, 3000},
        {"bytes=0-", "stream.mp4", 200, "", 0, 3000},
        {"bytes=0-99", "stream.mp4", 200, "", 0, 3000},
        {"bytes=0-5000", "stream.mp4", 200, "", 0, 3000},
        {"bytes=0-18446744073709551615", "stream.mp4", 200, "", 0, 3000},
        {"bytes=5-9", "stream.mp4", 206, "bytes 5-9/*", 5, 5},
        {"BYTES=5-9", "stream.mp4", 206, "bytes 5-9/*", 5, 5},
        {"bytes=100-199", "stream.mp4", 206, "bytes 100-199/*", 100, 100},
        {"bytes=2999-2999", "stream.mp4", 206, "bytes 2999-2999/*", 2999, 1},
        {"bytes=2990-5000", "stream.mp4", 206, "bytes 2990-2999/3000", 2990, 10},
        {"bytes=100-", "stream.mp4", 206, "bytes 100-2999/3000", 100, 2900},
        {"bytes=3000-3100", "stream.mp4", 416, "", 0, 0},
        {"bytes=5000-", "stream.mp4", 416, "", 0, 0},
        {"bytes=10-" + std::to_string(9 + piece), "longstream.mp4", 206, "bytes 10-" + std::to_string(9 + piece) + "/*", 10, piece},
        {"bytes=10-" + std::to_string(10 + piece), "longstream.mp4", 502, "", 0, 0},
        {"bytes=10-", "longstream.mp4", 502, "", 0, 0},
    };
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string next = "GET " + base + "a.mp4 HTTP/1.1\r\n" + host + "Range: bytes=0-9\r\nConnection: close\r\n\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.range.empty() ? "(no range)" : c.range));
        const std::string all = source->resources[c.name].bytes;
        const auto answers = converse(port,
                                      "GET " + base + c.name + " HTTP/1.1\r\n" + host +
                                          (c.range.empty() ? "" : "Range: " + c.range + "\r\n") + "\r\n" + next,
                                      2);
        ASSERT_FALSE(answers.empty());
        const auto& answer = answers[0];
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.field("content-range"), c.contentRange);
        EXPECT_TRUE(answer.complete);
        if (c.status == 200) EXPECT_EQ(answer.field("transfer-encoding"), "chunked");
        else EXPECT_EQ(answer.field("content-length"), std::to_string(answer.body.size()));
        EXPECT_EQ(answer.body.size(), c.length);
        EXPECT_TRUE(answer.body == all.substr(c.first, c.length));
        if (answer.field("connection") == "close") {
            EXPECT_EQ(answers.size(), 1u) << "nothing after an answer that closes";
            EXPECT_EQ(c.status, 502);
        } else {
            ASSERT_EQ(answers.size(), 2u) << "the connection goes on";
            EXPECT_EQ(answers[1].status, 206);
            EXPECT_TRUE(answers[1].body == source->resources["a.mp4"].bytes.substr(0, 10));
        }
    }
    // A range from the start whose length no number states is read as no range: once, and its end.
    const auto reads = source->reads.load();
    const auto largest = converse(port, getRequest(base + "stream.mp4", port, "Range: bytes=0-18446744073709551615\r\n"));
    ASSERT_EQ(largest.size(), 1u);
    EXPECT_TRUE(largest[0].complete);
    EXPECT_LE(source->reads.load() - reads, 2) << "the resource read once, and its end";
}

TEST_F(MediaServerTest, AFailedReadIsAnErrorBeforeTheAnswerAndAnEndedConnectionAfter) {
    auto broken = converse(port, getRequest(base + "broken.mp4", port));
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].status, 502);
    auto halfway = converse(port, getRequest(base + "halfway.mp4", port));
    ASSERT_EQ(halfway.size(), 1u);
    EXPECT_EQ(halfway[0].status, 200);
    EXPECT_FALSE(halfway[0].complete);
    EXPECT_LT(halfway[0].body.size(), source->resources["halfway.mp4"].bytes.size());
}

// Nothing but a GET or HEAD of a site's own resource, for the server's own host, is answered,
// and a refusal says nothing of any site.
TEST_F(MediaServerTest, EverythingElseIsRefused) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string otherToken = "/" + std::string(64, 'a') + "/";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"a name the site does not have", getRequest(base + "missing.mp4", port), 404},
        {"another path", getRequest(otherToken + "a.mp4", port), 404},
        {"the server's root", getRequest("/", port), 404},
        {"the site without a name", getRequest(base, port), 404},
        {"another host", "GET " + base + "a.mp4 HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n", 400},
        {"no host", "GET " + base + "a.mp4 HTTP/1.1\r\n\r\n", 400},
        {"another method", "POST " + base + "a.mp4 HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 405},
        {"a body", "GET " + base + "a.mp4 HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 400},
        {"a chunked body", "GET " + base + "a.mp4 HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"a head too long", "GET " + base + "a.mp4 HTTP/1.1\r\n" + host + "X-Long: " + std::string(20000, 'x') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answers = converse(port, c.request);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, c.status);
        EXPECT_TRUE(answers[0].body.empty());
    }
}

// Two fields that say where a request ends, or whom it is for: a peer reading the other one
// would see another request than the server, so the server reads neither (and closes). The body
// smuggled behind "Content-Length: 0" is never taken for a request of its own.
TEST_F(MediaServerTest, AHeadWithTwoFieldsForItsLengthOrHostIsRefused) {
    const std::string line = "GET " + base + "a.mp4 HTTP/1.1\r\n";
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string smuggled = "GET " + base + "a.mp4 HTTP/1.1\r\n" + host + "\r\n";
    struct Case {
        const char* what;
        std::string request;
    };
    const Case cases[] = {
        {"Content-Length twice", line + host + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n"},
        {"Content-Length 0, then N", line + host + "Content-Length: 0\r\nContent-Length: " +
                                         std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled},
        {"Transfer-Encoding twice", line + host + "Transfer-Encoding: identity\r\ntransfer-encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"Host twice, ours first", line + host + "Host: localhost\r\n\r\n"},
        {"Host twice, ours last", line + "HOST: localhost\r\n" + host + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answers = converse(port, c.request, 2);
        ASSERT_EQ(answers.size(), 1u) << "one answer, then the connection closes";
        EXPECT_EQ(answers[0].status, 400);
        EXPECT_EQ(answers[0].field("connection"), "close");
        EXPECT_TRUE(answers[0].body.empty());
    }
}

// The server's own times are those of a client on a slow machine, not of a waiting attacker: a
// head has a few seconds, an idle connection longer.
TEST(MediaServerTimesTest, AHeadHasAFewSecondsAndAnIdleConnectionLonger) {
    EXPECT_GE(LoopbackMediaServer::headDeadline, std::chrono::seconds(2));
    EXPECT_LE(LoopbackMediaServer::headDeadline, std::chrono::seconds(10));
    EXPECT_GT(LoopbackMediaServer::idleTime, LoopbackMediaServer::headDeadline);
    EXPECT_LE(LoopbackMediaServer::idleTime, std::chrono::minutes(2));
}

// A head is due whole within the deadline from the connection's start, or from its first byte
// after an idle spell; bytes trickling in do not put it off. An idle connection is kept past the
// deadline, until its idle time is up. (The times are shortened; the rules are the server's.)
TEST_F(MediaServerTest, AHeadMustArriveWholeInTime) {
    using namespace std::chrono_literals;
    LoopbackMediaServer timed;
    LoopbackMediaServerTestAccess::setTimes(timed, 400ms, 1500ms);
    auto timedSite = timed.open(source);
    ASSERT_TRUE(timedSite);
    const auto timedPort = timed.port();
    const std::string request = getRequest(timedSite->baseURL().substr(timedSite->serverURL().size() - 1) + "a.mp4",
                                           timedPort, "Range: bytes=0-9\r\n");
    const std::string keptAlive = request.substr(0, request.find("Connection: close")) + "\r\n";
    const auto start = std::chrono::steady_clock::now();
    struct Client {
        const char* what;
        int socket = -1;
        bool trickles = false;
        std::optional<std::chrono::milliseconds> closedAt;
    };
    Client silent{"silent", connectTo(timedPort), false, std::nullopt};
    Client trickling{"trickling", connectTo(timedPort), true, std::nullopt};
    Client idle{"idle after an answer", connectTo(timedPort), false, std::nullopt};
    Client late{"trickling after an idle spell", connectTo(timedPort), false, std::nullopt};
    for (auto* answered : {&idle, &late}) {
        ASSERT_TRUE(sendText(answered->socket, keptAlive));
        ASSERT_TRUE(awaitAnswer(answered->socket, 2000ms));
    }
    Client* clients[] = {&silent, &trickling, &idle, &late};
    std::size_t sent = 0;
    for (auto now = 0ms; now < 3000ms;
         now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)) {
        // Past the deadline, the idle connection begins a head of its own, a byte at a time.
        if (now >= 800ms) late.trickles = true;
        for (auto* client : clients) {
            if (client->closedAt) continue;
            if (closedByServer(client->socket)) client->closedAt = now;
            else if (client->trickles) sendText(client->socket, request.substr(sent % 20, 1));
        }
        ++sent;
        if (std::all_of(std::begin(clients), std::end(clients), [](const Client* client) { return client->closedAt; })) break;
        std::this_thread::sleep_for(100ms);
    }
    for (auto* client : clients) {
        SCOPED_TRACE(client->what);
        ASSERT_TRUE(client->closedAt) << "still open after 3 s";
        ::close(client->socket);
    }
    EXPECT_LT(*silent.closedAt, 1200ms);
    EXPECT_LT(*trickling.closedAt, 1200ms) << "its bytes did not put the deadline off";
    EXPECT_GE(*idle.closedAt, 1000ms) << "an idle connection outlives the head's deadline";
    EXPECT_GE(*late.closedAt, 1100ms) << "its head was due from its first byte";
    EXPECT_LT(*late.closedAt, 2000ms) << "and not put off by the bytes after it";
}

// Local programs that hold every connection the server may have open, trickling heads a byte a
// second (and connecting again whenever closed), then sitting idle, never keep a fresh request
// for a site's media waiting: the connections that wait longest with nothing under way give way
// to it.
TEST_F(MediaServerTest, NoLocalProgramHoldingConnectionsKeepsAPagesRequestWaiting) {
    using namespace std::chrono_literals;
    int fresh = 0;
    const auto askFresh = [&] {
        const auto start = std::chrono::steady_clock::now();
        const auto answers = converse(port, getRequest(base + "a.mp4", port, "Range: bytes=0-9\r\n"));
        const auto took = std::chrono::steady_clock::now() - start;
        ++fresh;
        ASSERT_EQ(answers.size(), 1u) << "request " << fresh << " was not answered";
        EXPECT_EQ(answers[0].status, 206);
        EXPECT_LT(took, 2s) << "request " << fresh;
    };

    // 200 clients trickling heads, a byte a second each, connecting again whenever closed; fresh
    // requests meanwhile.
    std::atomic<bool> trickle{true};
    std::thread trickler([&] {
        const std::string unfinished = "GET " + base + "a.mp4 HTTP/1.1\r\n";
        std::vector<int> sockets(200, -1);
        for (std::size_t second = 0; trickle; ++second) {
            const auto round = std::chrono::steady_clock::now();
            for (auto& socket : sockets) {
                if (socket >= 0 && !closedByServer(socket) && sendText(socket, unfinished.substr(second % 16, 1))) continue;
                if (socket >= 0) ::close(socket);
                socket = connectTo(port);
                sendText(socket, unfinished.substr(0, 1));
            }
            while (trickle && std::chrono::steady_clock::now() - round < 1s) std::this_thread::sleep_for(50ms);
        }
        for (const auto socket : sockets)
            if (socket >= 0) ::close(socket);
    });
    const auto full = [&] {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (server.openConnections() < LoopbackMediaServer::mostConnections && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return server.openConnections() == LoopbackMediaServer::mostConnections;
    };
    EXPECT_TRUE(full()) << "the trickling clients hold every connection";
    const auto trickling = std::chrono::steady_clock::now();
    while (!HasFatalFailure() && std::chrono::steady_clock::now() - trickling < 3s) {
        askFresh();
        std::this_thread::sleep_for(200ms);
    }
    trickle = false;
    trickler.join();
    if (HasFatalFailure()) return;

    // Idle: half of them never sent a byte, half had an answer and wait between requests.
    std::vector<int> idle;
    const std::string refused = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    for (std::size_t i = 0; i < 70; ++i) {
        idle.push_back(connectTo(port));
        if (i % 2 == 1 && sendText(idle.back(), refused)) awaitAnswer(idle.back(), 2000ms);
    }
    EXPECT_TRUE(full()) << "the idle clients hold every connection";
    for (int i = 0; i < 8 && !HasFatalFailure(); ++i) {
        askFresh();
        std::this_thread::sleep_for(200ms);
    }
    for (const auto socket : idle)
        if (socket >= 0) ::close(socket);
}

TEST_F(MediaServerTest, AConnectionServesOneRequestAfterAnotherAndHeadSendsNoBody) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const auto answers = converse(port,
                                  "GET " + base + "a.mp4 HTTP/1.1\r\n" + host + "Range: bytes=0-9\r\n\r\n" +
                                      "GET " + base + "missing.mp4 HTTP/1.1\r\n" + host + "\r\n" +
                                      "GET " + base + "a.mp4 HTTP/1.1\r\n" + host + "Range: bytes=10-19\r\n\r\n",
                                  3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].status, 206);
    EXPECT_EQ(answers[1].status, 404);
    EXPECT_EQ(answers[2].status, 206);
    EXPECT_TRUE(answers[2].body == source->resources["a.mp4"].bytes.substr(10, 10));

    const auto head = converse(port, "HEAD " + base + "a.mp4 HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 1, true);
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].status, 200);
    EXPECT_EQ(head[0].field("content-length"), "4096");
}

// A client that sends request after request and reads none of the answers is not read any
// further once answers wait for it: the server reads no more of the resource than the
// connection holds, and when the client reads, every answer comes whole and in order.
TEST_F(MediaServerTest, AClientThatReadsNothingIsNotReadEither) {
    constexpr int kRequests = 120;
    const std::string one = "GET " + base + "big.mp4 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nRange: bytes=0-" + std::to_string(LoopbackMediaServer::pieceLength - 1) + "\r\n\r\n";
    std::string requests;
    for (int i = 0; i < kRequests; ++i) requests += one;
    int readUnanswered = 0;
    const auto answers = converse(port, requests, kRequests, false, 64 * 1024, [&] {
        // The server reads on until what waits for the client stops it, or through every request.
        int before = -1;
        for (int quiet = 0; quiet < 10 && source->reads.load() < kRequests;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int now = source->reads.load();
            quiet = now == before ? quiet + 1 : 0;
            before = now;
        }
        readUnanswered = source->reads.load();
    });
    EXPECT_LT(readUnanswered, 30) << "pieces of 1 MiB read for a client that read nothing";
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kRequests));
    const auto piece = source->resources["big.mp4"].bytes.substr(0, LoopbackMediaServer::pieceLength);
    const auto whole = std::count_if(answers.begin(), answers.end(), [&](const HTTPAnswer& answer) {
        return answer.status == 206 && answer.complete && answer.body == piece;
    });
    EXPECT_EQ(whole, kRequests);
}

// A closed site is gone at once; the server stops with its last site.
// The server's thread runs at the process's own priority, also when its first site was opened
// by work of a queue below it: a page's media wait behind no background work.
TEST(MediaServerPriorityTest, TheServerRunsAtTheProcessPriorityWhicheverThreadStartedIt) {
    class PrioritySource final : public MediaSource {
    public:
        std::atomic<int> seen{1000};
        std::shared_ptr<MediaReader> open(const std::string&) override {
            seen = ::getpriority(PRIO_PROCESS, 0); // the calling thread's
            return nullptr;
        }
    };
    LoopbackMediaServer server;
    auto source = std::make_shared<PrioritySource>();
    std::promise<std::shared_ptr<LoopbackMediaServer::Site>> opened;
    platform::DispatchQueue::global(platform::DispatchQueue::QoS::background).async([&] { opened.set_value(server.open(source)); });
    const auto site = opened.get_future().get();
    ASSERT_TRUE(site);
    const std::string base = site->baseURL().substr(site->serverURL().size() - 1);
    const auto answers = converse(server.port(), getRequest(base + "film.mp4", server.port()));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 404);
    EXPECT_EQ(source->seen, ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())));
}

TEST_F(MediaServerTest, AClosedSiteIsGoneAndTheLastOneStopsTheServer) {
    auto second = server.open(source);
    ASSERT_TRUE(second);
    const auto secondBase = second->baseURL().substr(second->serverURL().size() - 1);
    second.reset();
    auto gone = converse(port, getRequest(secondBase + "a.mp4", port));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].status, 404);
    EXPECT_EQ(converse(port, getRequest(base + "a.mp4", port))[0].status, 200) << "the other site stays";
    site.reset();
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.openSites(), 0u);
    EXPECT_TRUE(converse(port, getRequest(base + "a.mp4", port)).empty()) << "nothing listens any more";
}

// ---- a page's media through the server --------------------------------------------------------

class PageMediaServerTest : public StoryAssetsTest {
protected:
    void SetUp() override {
        StoryAssetsTest::SetUp();
        movie = bytesOf(3 * 1024 * 1024 + 123);
        backend.route("GET", "/media/movie.mp4", BackendAnswer::bytes(movie, "video/mp4").withByteRanges());
        videos = std::make_shared<VODAssetsSchemeHandler>([](const std::string& name) { return name == "movie.mp4"; });
        platform::WebViewConfiguration configuration;
        ASSERT_TRUE(configuration.setURLSchemeHandler(videos, VODAssetsSchemeHandler::scheme));
        view = platform::WebView::create(platform::Rect(0, 0, 375, 667), configuration);
        pageSource = std::make_shared<platform::WebViewMediaSource>(view);
        site = server.open(pageSource);
        ASSERT_TRUE(site);
    }
    void TearDown() override {
        site.reset();
        view.reset();
        StoryAssetsTest::TearDown();
    }

    // The movie's first bytes in the media cache, as pre-caching leaves them (with the length
    // the backend states, when it states one).
    void precache(std::int64_t last, bool lengthStated = true) {
        Resource resource;
        resource.url = backend.url("/media/movie.mp4").absoluteString();
        resource.fileName = "movie.mp4";
        resource.contentType = "video/mp4";
        resource.endRange = last;
        // 1: read, 2: failed (told on the network's thread).
        std::atomic<int> done{0};
        FFCacheManager::shared().loadData(resource, [&](FFCacheResult result) { done = result.isSuccess() ? 1 : 2; });
        ASSERT_TRUE(waitFor([&] { return done != 0; }));
        ASSERT_EQ(done, 1);
        ASSERT_TRUE(waitFor([lengthStated] {
            const auto stack = FFCacheManager::shared().stack();
            return !stack.empty() && (stack[0].length || !lengthStated);
        }));
    }

    // A request of another process, answered while the main queue runs the page's handlers.
    std::vector<HTTPAnswer> ask(const std::string& address, const std::string& more = {}) {
        const auto port = server.port();
        const std::string target = site->baseURL().substr(site->serverURL().size() - 1) +
                                   platform::WebViewMediaSource::pathOf(address);
        // The answers are there before the wait is woken to look for them.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto answer = std::async(std::launch::async, [=] {
            auto answers = converse(port, getRequest(target, port, more));
            answered->store(true);
            platform::MainQueue::shared().async([] {}); // the wait wakes
            return answers;
        });
        waitFor([&] { return answered->load(); }, 20);
        return answer.get();
    }

    std::string movie;
    std::shared_ptr<VODAssetsSchemeHandler> videos;
    std::shared_ptr<platform::WebView> view;
    std::shared_ptr<platform::WebViewMediaSource> pageSource;
    LoopbackMediaServer server;
    std::shared_ptr<LoopbackMediaServer::Site> site;
};

// The player's whole read of a "vod-asset" video: the cached first range from the file, the rest
// from the backend a piece at a time (never asking it for what the cache holds), all of it kept.
TEST_F(PageMediaServerTest, AVodAssetVideoComesFromTheCacheThenTheBackend) {
    precache(65535);
    const auto before = backend.requests("GET", "/media/movie.mp4").size();
    const auto answers = ask("vod-asset://movie.mp4");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].field("content-length"), std::to_string(movie.size()));
    EXPECT_TRUE(answers[0].complete);
    EXPECT_TRUE(answers[0].body == movie);
    const auto requests = backend.requests("GET", "/media/movie.mp4");
    std::vector<std::string> asked;
    for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(before); it != requests.end(); ++it)
        asked.push_back(it->header("Range").value_or(""));
    EXPECT_EQ(asked, (std::vector<std::string>{"bytes=65536-1114111", "bytes=1114112-2162687", "bytes=2162688-3145850"}));
    ASSERT_TRUE(waitFor([] { return FFCacheManager::shared().stack()[0].ranges.size() == 4; }));

    // Read again: all of it from the file, in the same pieces; a seek's range as well.
    const auto again = ask("vod-asset://movie.mp4", "Range: bytes=2000000-\r\n");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].status, 206);
    EXPECT_EQ(again[0].field("content-range"), "bytes 2000000-" + std::to_string(movie.size() - 1) + "/" +
                                                   std::to_string(movie.size()));
    EXPECT_TRUE(again[0].body == movie.substr(2000000));
    EXPECT_EQ(backend.requests("GET", "/media/movie.mp4").size(), requests.size());
}

// A backend that does not state the video's length: the player still gets all of it, its last
// piece cut where the video ends, and then a clean end; a range past the end is not satisfiable.
TEST_F(PageMediaServerTest, AVodAssetVideoOfUnstatedLengthPlaysToItsEnd) {
    backend.route("GET", "/media/movie.mp4", BackendAnswer::bytes(movie, "video/mp4").withUnstatedLength());
    precache(65535, false);
    const auto answers = ask("vod-asset://movie.mp4");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].field("transfer-encoding"), "chunked");
    EXPECT_TRUE(answers[0].complete);
    EXPECT_EQ(answers[0].body.size(), movie.size());
    EXPECT_TRUE(answers[0].body == movie);
    const auto stack = FFCacheManager::shared().stack();
    ASSERT_FALSE(stack.empty());
    EXPECT_EQ(stack[0].length, std::nullopt);

    const auto past = ask("vod-asset://movie.mp4", "Range: bytes=" + std::to_string(movie.size()) + "-" +
                                                       std::to_string(movie.size() + 99) + "\r\n");
    ASSERT_EQ(past.size(), 1u);
    EXPECT_EQ(past[0].status, 416);
}

// What the page's own handler refuses, and files the page may not read, are not found.
TEST_F(PageMediaServerTest, OnlyThePagesOwnMediaAreFound) {
    precache(65535);
    const auto folder = std::filesystem::temp_directory_path() / ("kestrevane-media-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "page");
    std::ofstream(folder / "page" / "own.mp4") << "own film";
    std::ofstream(folder / "other.mp4") << "other film";
    std::filesystem::create_symlink(folder / "other.mp4", folder / "page" / "link.mp4");
    pageSource->setReadableFiles((folder / "page").string(), {});
    const auto fileAddress = [&](const std::filesystem::path& path) { return platform::URL::fileURL(path.string()).absoluteString(); };
    struct Case {
        const char* what;
        std::string address;
        int status;
    };
    const Case cases[] = {
        {"its own file", fileAddress(folder / "page" / "own.mp4"), 200},
        {"its own media", "vod-asset://movie.mp4", 200},
        {"media its content does not list", "vod-asset://other.mp4", 502},
        {"a file outside its folder", fileAddress(folder / "other.mp4"), 404},
        {"a way out of its folder", "file://" + (folder / "page").string() + "/%2E%2E/other.mp4", 404},
        {"a link out of its folder", fileAddress(folder / "page" / "link.mp4"), 404},
        {"a scheme it has no handler for", "story-asset://font.ttf", 404},
        {"the network", "https://example.com/movie.mp4", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answers = ask(c.address);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, c.status);
    }
    std::filesystem::remove_all(folder);
}

// ---- a handler that answers from the start --------------------------------------------------------

// Takes no range: answers the whole resource at once (200, then its chunks), inside the call.
class WholeAnswerHandler final : public platform::URLSchemeHandler {
public:
    explicit WholeAnswerHandler(std::string bytes) : bytes_(std::move(bytes)) {}
    void webViewStart(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) override {
        ++tasks;
        platform::HTTPHeaders headers;
        headers.setValue("video/mp4", "Content-Type");
        headers.setValue(std::to_string(bytes_.size()), "Content-Length");
        task->didReceive(platform::HTTPURLResponse::make(task->request().url, 200, std::move(headers)));
        for (std::size_t at = 0; at < bytes_.size(); at += kChunk)
            task->didReceive(dataFromString(std::string_view(bytes_).substr(at, kChunk)));
        task->didFinish();
    }
    void webViewStop(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>&) override {}
    static constexpr std::size_t kChunk = 1 << 20;
    int tasks = 0;

private:
    std::string bytes_;
};

// Of an answer from the start, a read far into the resource gets its piece at its own offset:
// the bytes before it are dropped as they come, not handed over (nor copied) as one piece; a
// read further on in the same answer drops what was kept before it.
TEST(PageMediaSource, AnAnswerFromTheStartIsDroppedUpToTheOffsetRead) {
    const std::string movie = bytesOf(4 * WholeAnswerHandler::kChunk + 10);
    auto handler = std::make_shared<WholeAnswerHandler>(movie);
    platform::WebViewConfiguration configuration;
    ASSERT_TRUE(configuration.setURLSchemeHandler(handler, "whole"));
    auto view = platform::WebView::create(platform::Rect(0, 0, 375, 667), configuration);
    platform::WebViewMediaSource source(view);
    auto reader = source.open(platform::WebViewMediaSource::pathOf("whole://film.mp4"));
    ASSERT_TRUE(reader);
    const auto readAt = [&](std::uint64_t offset, std::size_t limit) {
        std::optional<MediaPiece> piece;
        reader->read(offset, limit, [&](MediaPiece got) { piece = std::move(got); });
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_TRUE(piece) << "no answer at " << offset;
        return piece.value_or(MediaPiece::of(MediaPiece::Outcome::failed));
    };
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::size_t limit;
    };
    const Case cases[] = {
        {"far into the resource", 3 * WholeAnswerHandler::kChunk + 5, 1000},
        {"where that piece ended", 3 * WholeAnswerHandler::kChunk + 1005, 100},
        {"further on", 4 * WholeAnswerHandler::kChunk, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto piece = readAt(c.offset, c.limit);
        ASSERT_EQ(piece.outcome, MediaPiece::Outcome::bytes);
        EXPECT_EQ(piece.offset, c.offset);
        EXPECT_EQ(piece.totalLength, movie.size());
        EXPECT_TRUE(std::string(piece.bytes.begin(), piece.bytes.end()) == movie.substr(c.offset, c.limit))
            << piece.bytes.size() << " bytes from " << piece.offset;
    }
    EXPECT_EQ(readAt(movie.size(), 100).outcome, MediaPiece::Outcome::end);
    EXPECT_EQ(handler->tasks, 1) << "the answer under way went on";
    reader.reset();
    platform::MainQueue::shared().runUntilIdle();
}

// ---- files that are not regular ------------------------------------------------------------------

// A page's film that is not a regular file (a FIFO, a folder, a device) is missing at once, even
// when more are asked for together than the reading queue runs at once: none holds a reading
// thread, so a regular film beside them is still read. (The waits are bounded; as the test
// ends it opens the FIFOs' other ends, so a read that did wait is let go.)
TEST(PageMediaSource, AFilmThatIsNotARegularFileIsMissingAtOnce) {
    const auto folder = std::filesystem::temp_directory_path() / ("kestrevane-odd-films-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string movie = bytesOf(5000);
    std::ofstream(folder / "film.mp4", std::ios::binary) << movie;
    platform::WebViewMediaSource source{std::weak_ptr<platform::WebView>()};
    source.setReadableFiles(folder.string(), {});
    const auto address = [&](const std::filesystem::path& path) {
        return platform::WebViewMediaSource::pathOf(platform::URL::fileURL(path.string()).absoluteString());
    };
    // One more than the reading queue runs at once.
    cpu_set_t processors;
    CPU_ZERO(&processors);
    const int usable = ::sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 8;
    const int count = std::max(usable, 2) + 1;
    struct Kind {
        const char* what;
        std::function<bool(const std::string&)> make;
    };
    const Kind kinds[] = {
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }},
        {"a device", [](const std::string& path) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
    };
    const auto read = [&](const std::filesystem::path& path) {
        auto answer = std::make_shared<std::promise<MediaPiece>>();
        auto reader = source.open(address(path));
        if (!reader) answer->set_value(MediaPiece::of(MediaPiece::Outcome::missing));
        else reader->read(0, 4096, [answer](MediaPiece piece) { answer->set_value(std::move(piece)); });
        return std::make_pair(answer->get_future(), reader);
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        std::vector<std::string> odd;
        for (int i = 0; i < count; ++i) {
            const auto path = (folder / (std::string("odd-") + std::to_string(i) + ".mp4")).string();
            if (!kind.make(path)) break;
            odd.push_back(path);
        }
        if (odd.empty() && std::string(kind.what) == "a device") continue; // not allowed to make one here
        ASSERT_EQ(odd.size(), static_cast<std::size_t>(count)) << "could not make " << kind.what;
        std::vector<std::pair<std::future<MediaPiece>, std::shared_ptr<MediaReader>>> reads;
        for (const auto& path : odd) reads.push_back(read(path));
        auto film = read(folder / "film.mp4");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const bool filmRead = film.first.wait_until(until) == std::future_status::ready;
        EXPECT_TRUE(filmRead) << "the regular film was never read";
        if (filmRead) {
            const auto piece = film.first.get();
            EXPECT_EQ(piece.outcome, MediaPiece::Outcome::bytes);
            EXPECT_TRUE(std::string(piece.bytes.begin(), piece.bytes.end()) == movie.substr(0, 4096));
        }
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const bool answered = reads[i].first.wait_until(until) == std::future_status::ready;
            EXPECT_TRUE(answered) << odd[i] << " is still being read";
            if (answered) {
                EXPECT_EQ(reads[i].first.get().outcome, MediaPiece::Outcome::missing) << odd[i];
            }
        }
        // Reads still waiting in a FIFO's open get a writer (one opening and closing at a time,
        // so what they read next is the end), then everything is answered before the files go.
        const auto left = [&] {
            for (auto& each : reads)
                if (each.first.valid() && each.first.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
            return film.first.valid() && film.first.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        };
        for (int tries = 0; tries < 200 && left(); ++tries) {
            for (const auto& path : odd) {
                const int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) ::close(writer);
            }
            for (auto& each : reads)
                if (each.first.valid()) each.first.wait_for(std::chrono::milliseconds(10));
        }
        for (const auto& path : odd) std::filesystem::remove(path);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kestrevane::testing
