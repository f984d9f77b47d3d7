/*
 * Sends raw request text over one loopback TCP connection and splits the bytes that come back into
 * answers. The shorter `converse` forwards to the longer one, which does all the socket work.
 * Received bytes gather in one buffer that serves the whole call: a parsing step reads more only
 * when the buffer is short and removes what it used, so bytes read past one answer begin the next.
 */
#include "testing/LoopbackHTTP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kestrevane::testing {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

std::vector<HTTPAnswer> converse(std::uint16_t port, const std::string& request, std::size_t answers, bool head) {
    return converse(port, request, answers, head, 0, {});
}

std::vector<HTTPAnswer> converse(std::uint16_t port, const std::string& request, std::size_t answers, bool head,
                                 int receiveBuffer, const std::function<void()>& beforeReading) {
    std::vector<HTTPAnswer> read;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting because TCP settles its window scaling in the handshake.
    if (receiveBuffer > 0) ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(socket);
        return read;
    }
    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    if (beforeReading) beforeReading();
    // A `recv` that waits 10 seconds without a byte fails, which `more` treats like a close.
    timeval wait{10, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string buffer;
    bool open = true;
    // Returns false once the connection closes, fails or times out; `open` then stays false and
    // later calls return at once, so the loops below end.
    const auto more = [&] {
        char chunk[65536];
        const ssize_t got = open ? ::recv(socket, chunk, sizeof chunk, 0) : 0;
        if (got <= 0) open = false;
        else buffer.append(chunk, static_cast<std::size_t>(got));
        return got > 0;
    };
    while (read.size() < answers) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!more()) break;
        if (end == std::string::npos) break;
        HTTPAnswer answer;
        const std::string headText = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        // "HTTP/1.1 " is nine characters, so "HTTP/1.1 206 Partial Content" gives 206.
        answer.status = std::atoi(headText.c_str() + 9);
        std::size_t at = headText.find("\r\n");
        while (at != std::string::npos) {
            const auto next = headText.find("\r\n", at + 2);
            const auto line = headText.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            const auto colon = line.find(':');
            // Skips the colon and the one space after it; a repeated field keeps its last value.
            if (colon != std::string::npos) answer.fields[lower(line.substr(0, colon))] = line.substr(colon + 2);
            at = next;
        }
        // Tested first, since a HEAD answer may state the length of a body that does not follow.
        if (head) {
            answer.complete = true;
        } else if (answer.fields.count("content-length")) {
            const auto length = std::stoull(answer.fields["content-length"]);
            while (buffer.size() < length && more()) {
            }
            // A body cut short is still returned, with `complete` false.
            answer.complete = buffer.size() >= length;
            answer.body = buffer.substr(0, std::min<std::size_t>(length, buffer.size()));
            buffer.erase(0, answer.body.size());
        } else if (answer.field("transfer-encoding") == "chunked") {
            while (true) {
                std::size_t line;
                while ((line = buffer.find("\r\n")) == std::string::npos)
                    if (!more()) break;
                if (line == std::string::npos) break;
                const auto size = std::stoull(buffer.substr(0, line), nullptr, 16);
                // Waits for the size line, the data and both line ends: "5\r\nhello\r\n" needs 1 +
                // 2 + 5 + 2 = 10 bytes.
                while (buffer.size() < line + 2 + size + 2 && more()) {
                }
                if (buffer.size() < line + 2 + size + 2) break;
                answer.body += buffer.substr(line + 2, size);
                buffer.erase(0, line + 2 + size + 2);
                if (size == 0) {
                    answer.complete = true;
                    break;
                }
            }
        } else {
            // With neither a length nor chunks the body runs to the close, which looks the same as
            // a broken connection, so `complete` stays false.
            while (more()) {
            }
            answer.body = buffer;
            buffer.clear();
        }
        read.push_back(std::move(answer));
    }
    ::close(socket);
    return read;
}

std::string getRequest(const std::string& target, std::uint16_t port, const std::string& more) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + more + "Connection: close\r\n\r\n";
}


std::string HTTPAnswer::field(const std::string& name) const {
    auto found = fields.find(name);
    return found == fields.end() ? "" : found->second;
}

} // namespace kestrevane::testing
