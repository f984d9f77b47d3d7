#pragma once
// A small HTTP/1.1 server on the loopback interface, through which the process hands media to
// a player that takes only http(s) addresses (the web engine's). It listens on 127.0.0.1 only,
// on a port the system picks, and serves sites: each site lives below a path of its own made
// of 256 random bits ("http://127.0.0.1:<port>/<token>/"), known only to whoever opened it,
// and answers only through its own source. Another path, another host in the request, another
// method than GET or HEAD, a request with a body, or a head with two "Content-Length",
// "Transfer-Encoding" or "Host" fields is refused (404, 400, 405), saying nothing of any site;
// a site's unknown names are 404 as well. So no other process or user of the machine, and no
// page that was not given the path, reads a site.
//
// Answers. A GET below a site opens a reader of the path (`MediaSource::open`, the path as it
// came, still percent-encoded) and reads pieces from it, one at a time, as the player takes
// them (no more than about one piece waits in memory per connection):
//   no Range, or a Range the server does not take   200 (the whole resource)
//   "bytes=<first>-" or "bytes=<first>-<last>"      206 with "Content-Range: bytes f-l/<total>"
//   a first byte at or past the end                 416 with "Content-Range: bytes */<total>"
//   no reader, or the first read finds nothing      404
//   the first read fails                            502
// with "Content-Length", "Content-Type", "Accept-Ranges: bytes" and "Cache-Control: no-store"
// (and "Access-Control-Allow-Origin: *" when the source allows any origin); the unit of a
// range is read in any case. A resource whose length the source does not know:
//   no Range, or a range from byte 0                200, the whole resource from its start
//                                                   (chunked, or up to the close for HTTP/1.0)
//   a range from a later byte whose bytes lie       206 with exactly those bytes: "bytes f-l/*",
//   within a piece from it                          or "bytes f-e/<e + 1>" when the resource is
//                                                   found to end at e within the range
//   a first byte past the end                       416 (with no length to state)
//   any other range (one going on past a piece,     502
//   towards an end not known)
// The bytes of such a range (a piece at most) are read before its head is sent, so that the
// head states exactly what follows: every answer's "Content-Length" is the number of bytes it
// carries. A read that fails, or ends short of the length the source stated, after the answer
// began ends the connection. HEAD answers as GET would, without the body.
//
// Connections. They are kept alive between requests and the number open at once is bounded
// (`mostConnections`). A request head must arrive whole within `headDeadline` of the
// connection's acceptance, of its first byte after an idle spell, or of the last answer sent
// when the client already sent some of it; bytes trickling in do not extend it, and a
// connection that misses it is closed. One idle between requests closes after `idleTime`; one
// whose client takes nothing of its answer for a minute closes too. When the bound is reached,
// a new connection is taken by closing the one that has waited longest with nothing under way:
// idle, without a whole head yet, or only sending refusals to a client that never named a site.
// A connection answering a request, or sending a site's answer, is never closed for another;
// so no local program that was not given a site's path, however many connections it holds
// open, keeps a page's request from being answered.
//
// Lifetime: the server starts with the first site opened and stops (its thread joined, its
// port closed) when the last one is closed. A site closes when its handle goes: its
// connections end and its readers are let go (a read still running answers nowhere).
//
// Threads: `open` and a site's release from any thread but the server's own. Sources and
// readers are called on the server's thread and must not block it; a reader answers on any
// thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane::platform {

/// What one read of a resource gives.
struct MediaPiece {
    enum class Outcome {
        /// `bytes` (at least one), the first of them at `offset`.
        bytes,
        /// Nothing at or after the offset asked for: the resource ends before it.
        end,
        /// No such resource.
        missing,
        /// The resource could not be read.
        failed,
    };
    Outcome outcome = Outcome::failed;
    /// The offset of `bytes`' first byte: the one asked for, or an earlier one when the
    /// source reads only from the start (the server drops what comes before the offset).
    std::uint64_t offset = 0;
    Data bytes;
    /// The whole resource's length, when the source knows it.
    std::optional<std::uint64_t> totalLength;
    std::string contentType;
    /// The answer may be read by pages of any origin.
    bool allowsAnyOrigin = false;

    static MediaPiece of(Outcome outcome) {
        MediaPiece piece;
        piece.outcome = outcome;
        return piece;
    }
};

/// Reads one resource for one request, piece after piece.
class MediaReader {
public:
    using Done = std::function<void(MediaPiece)>;
    virtual ~MediaReader() = default;
    /// The bytes from `offset` on, at most `limit`; `done` runs once, on any thread (also
    /// before this returns). One read at a time. A reader let go during a read may still
    /// call `done`; it is ignored.
    virtual void read(std::uint64_t offset, std::size_t limit, Done done) = 0;
};

/// The resources of one site.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    /// A reader of `path` (the request's path below the site, as it came); null when there is
    /// no such resource.
    virtual std::shared_ptr<MediaReader> open(const std::string& path) = 0;
};

class LoopbackMediaServer {
public:
    /// An open site; closed when the last holder lets it go.
    class Site {
    public:
        ~Site();
        Site(const Site&) = delete;
        Site& operator=(const Site&) = delete;
        /// "http://127.0.0.1:<port>/<token>/".
        const std::string& baseURL() const { return baseURL_; }
        /// "http://127.0.0.1:<port>/": the server's origin, ending in "/".
        const std::string& serverURL() const { return serverURL_; }

    private:
        friend class LoopbackMediaServer;
        Site(LoopbackMediaServer& server, std::string token, std::string serverURL);
        LoopbackMediaServer& server_;
        std::string token_;
        std::string serverURL_;
        std::string baseURL_;
    };

    /// The process's server (not started until a site opens).
    static LoopbackMediaServer& shared();

    /// Opens a site served by `source`; null when the server cannot listen (logged once).
    std::shared_ptr<Site> open(std::shared_ptr<MediaSource> source);
    /// The port while the server runs, else 0.
    std::uint16_t port() const;
    /// Sites open now.
    std::size_t openSites() const;
    /// Connections open now (the server's thread's count, a moment ago).
    std::size_t openConnections() const;

    /// Largest piece asked of a reader.
    static constexpr std::size_t pieceLength = 1u << 20;
    /// The most connections open at once.
    static constexpr std::size_t mostConnections = 64;
    /// How long a request head may take to arrive whole.
    static constexpr std::chrono::milliseconds headDeadline{5000};
    /// How long a connection may sit idle between requests.
    static constexpr std::chrono::milliseconds idleTime{30000};

    LoopbackMediaServer();
    ~LoopbackMediaServer();
    LoopbackMediaServer(const LoopbackMediaServer&) = delete;
    LoopbackMediaServer& operator=(const LoopbackMediaServer&) = delete;

private:
    friend struct LoopbackMediaServerTestAccess;
    struct Impl;
    void close(const std::string& token);
    // The head deadline and idle time of the runs started after this (tests shorten them).
    void setTimes(std::chrono::milliseconds headDeadline, std::chrono::milliseconds idleTime);
    std::shared_ptr<Impl> impl_;
};

} // namespace kestrevane::platform
