#pragma once
// A plain HTTP/1.1 client of a server on the loopback interface, for tests that talk to the
// library's media server as another process would: raw requests, answers read as they come
// (a stated length, chunks, or up to the close), nothing interpreted beyond that.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrevane::testing {

struct HTTPAnswer {
    int status = 0;
    std::map<std::string, std::string> fields; // names in lower case
    std::string body;
    bool complete = false; // the whole answer came (its stated length, or its last chunk)

    /// A field's value ("" when absent), by its name in lower case.
    std::string field(const std::string& name) const;
};

/// Sends `request` (the raw text) on a new connection to 127.0.0.1:`port` and reads `answers`
/// answers (HEAD answers, without bodies, when `head`), until the server closes or 10 s pass
/// without a byte; fewer when the connection ends first, none when it cannot connect.
std::vector<HTTPAnswer> converse(std::uint16_t port, const std::string& request, std::size_t answers = 1,
                                 bool head = false);

/// As `converse`, the connection's receive buffer set to `receiveBuffer` bytes before it
/// connects, and `beforeReading` run once the request is sent, before anything is read.
std::vector<HTTPAnswer> converse(std::uint16_t port, const std::string& request, std::size_t answers, bool head,
                                 int receiveBuffer, const std::function<void()>& beforeReading);

/// A GET of `target` for the host 127.0.0.1:`port`, with the fields of `more` (each line ended
/// by CRLF), closing the connection after the answer.
std::string getRequest(const std::string& target, std::uint16_t port, const std::string& more = {});

} // namespace kestrevane::testing
