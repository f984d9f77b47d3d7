/*
 * Turns one fuzz input into the script messages a web page could post, and manages the shared
 * clock and main queue that pages run on. The input is cut into records at zero bytes; a record's
 * first two bytes choose name, frame and body kind, and the rest becomes the body. Preparation
 * happens once per process, while settling clears leftover work between inputs.
 */
#include "fuzz/PageMessages.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/util/UTF8.h"
#include "fuzz/FuzzSupport.h"

namespace kestrevane::fuzz {

namespace {

// A whole number must use up the text: "12" gives the integer 12, but "12.5" is read again as a
// double. That second read accepts a tail, so "3x" gives 3.0. Text that starts with no number, or
// overflows a double, gives 0.
nlohmann::json numberBody(std::string_view text) {
    std::int64_t whole = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (error == std::errc() && end == text.data() + text.size()) return whole;
    double real = 0;
    const auto [realEnd, realError] = std::from_chars(text.data(), text.data() + text.size(), real);
    if (realError == std::errc() && std::isfinite(real)) return real;
    return 0;
}

platform::ScriptMessage messageOf(std::string_view record, const std::vector<std::string>& names) {
    platform::ScriptMessage message;
    message.frameInfo.isMainFrame = true;
    if (record.size() < 2 || names.empty()) {
        message.name = names.empty() ? std::string() : names.front();
        message.body = nullptr;
        return message;
    }
    const auto nameByte = static_cast<unsigned char>(record[0]);
    const auto form = static_cast<unsigned char>(record[1]);
    std::string_view rest = record.substr(2);
    // 0xFF takes the name from the input, up to a newline; without a newline the whole rest is the
    // name and the body text is empty.
    if (nameByte == 0xFF) {
        const auto end = rest.find('\n');
        message.name = utf8::sanitized(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    } else {
        message.name = names[nameByte % names.size()];
    }
    message.frameInfo.isMainFrame = (form & 1) == 0;
    // Bit 0 chose the frame, bits 1 and 2 choose the body: form 5 is a subframe message with a
    // null body.
    switch ((form >> 1) & 3) {
    case 0: message.body = utf8::sanitized(rest); break;
    case 1: {
        auto value = nlohmann::json::parse(rest, nullptr, false);
        message.body = value.is_discarded() ? nlohmann::json(utf8::sanitized(rest)) : std::move(value);
        break;
    }
    case 2: message.body = nullptr; break;
    default: message.body = numberBody(rest); break;
    }
    return message;
}

} // namespace

std::vector<platform::ScriptMessage> scriptMessages(const std::uint8_t* data, std::size_t size,
                                                    const std::vector<std::string>& names) {
    std::vector<platform::ScriptMessage> messages;
    std::string_view input = text(data, size);
    while (!input.empty() && messages.size() < maximumMessages) {
        const auto end = input.find('\0');
        messages.push_back(messageOf(input.substr(0, end), names));
        if (end == std::string_view::npos) break;
        // A zero byte at the very end adds no empty record, but two in a row do.
        input.remove_prefix(end + 1);
    }
    return messages;
}

void preparePages() {
    static const bool prepared = [] {
        privateHome();
        platform::Clock::shared().useVirtualTime(1767225600); // 2026-01-01
        Kestrevane::shared().isLoggingEnabled = false;
        return true;
    }();
    (void)prepared;
}

void settlePages(double seconds) {
    auto& queue = platform::MainQueue::shared();
    queue.runUntilIdle();
    queue.advance(seconds);
    // What is still queued after the advance is dropped, so it cannot run during the next input.
    queue.discardPending();
    platform::Clock::shared().cancelAll();
}

} // namespace kestrevane::fuzz
