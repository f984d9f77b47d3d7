#pragma once
// One scripted answer of the local backend.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrevane::testing {

struct BackendAnswer {
    enum class Behaviour {
        answer, // send status, headers and body
        drop,   // close the connection without any answer
        hang,   // never answer; the connection is dropped when the client leaves or the backend stops
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Sent as "Content-Type" unless `headers` has one; empty sends none.
    std::string contentType = "application/json";
    /// Real seconds to wait before answering (keep it short); cut short when the backend stops.
    double delay = 0;
    Behaviour behaviour = Behaviour::answer;
    /// Honour a single "Range: bytes=…" request with 206 and "Content-Range" (416 when
    /// unsatisfiable); other requests get the whole body with "Accept-Ranges: bytes".
    bool byteRanges = false;
    /// How a satisfiable range request is answered instead (sets `byteRanges`): half the
    /// requested bytes under the full range's "Content-Range"; the right bytes under a
    /// "Content-Range" one byte further on; the right bytes without "Content-Range"; 200 with
    /// the whole body; 206 with the right "Content-Range" and no body.
    enum class RangeFault { none, shortBody, wrongContentRange, noContentRange, wholeBody, emptyPartial };
    RangeFault rangeFault = RangeFault::none;
    /// With `byteRanges`: "Content-Range" says "*" for the whole body's length (a 206 of a
    /// range past the end is cut at the last byte; a 416 names no length).
    bool unstatedLength = false;
    /// Send the body in chunks, without "Content-Length".
    bool chunked = false;
    /// With `chunked`: send only this many bytes of the body, then stall until the client goes
    /// or the backend stops (the client has its answer and part of the body).
    std::optional<std::size_t> stallAfterBytes;

    static BackendAnswer json(const nlohmann::json& value, int status = 200) {
        return jsonText(value.dump(), status);
    }
    static BackendAnswer jsonText(std::string text, int status = 200) {
        BackendAnswer answer;
        answer.status = status;
        answer.body = std::move(text);
        return answer;
    }
    static BackendAnswer text(std::string body, std::string contentType = "text/plain; charset=utf-8", int status = 200) {
        BackendAnswer answer;
        answer.status = status;
        answer.body = std::move(body);
        answer.contentType = std::move(contentType);
        return answer;
    }
    static BackendAnswer bytes(std::string body, std::string contentType = "application/octet-stream") {
        return text(std::move(body), std::move(contentType));
    }
    /// A status with an empty body.
    static BackendAnswer empty(int status) {
        BackendAnswer answer;
        answer.status = status;
        answer.contentType.clear();
        return answer;
    }
    static BackendAnswer dropped() {
        BackendAnswer answer;
        answer.behaviour = Behaviour::drop;
        return answer;
    }
    static BackendAnswer hanging() {
        BackendAnswer answer;
        answer.behaviour = Behaviour::hang;
        return answer;
    }

    BackendAnswer& withStatus(int value) {
        status = value;
        return *this;
    }
    BackendAnswer& withHeader(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    BackendAnswer& withDelay(double seconds) {
        delay = seconds;
        return *this;
    }
    BackendAnswer& withChunks() {
        chunked = true;
        return *this;
    }
    BackendAnswer& stallingAfter(std::size_t bytes) {
        chunked = true;
        stallAfterBytes = bytes;
        return *this;
    }
    BackendAnswer& withByteRanges() {
        byteRanges = true;
        return *this;
    }
    BackendAnswer& withUnstatedLength() {
        byteRanges = true;
        unstatedLength = true;
        return *this;
    }
    BackendAnswer& withRangeFault(RangeFault fault) {
        byteRanges = true;
        rangeFault = fault;
        return *this;
    }
};

} // namespace kestrevane::testing
