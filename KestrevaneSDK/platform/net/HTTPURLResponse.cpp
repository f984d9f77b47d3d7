#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"

#include <charconv>

namespace kestrevane::platform {

namespace {

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
}

} // namespace

HTTPURLResponse HTTPURLResponse::make(URL url, int statusCode, HTTPHeaders headerFields) {
    HTTPURLResponse response{std::move(url), statusCode, std::move(headerFields), -1, std::nullopt, std::nullopt};
    if (const auto contentType = response.value("Content-Type")) {
        const std::string_view text = *contentType;
        const auto semicolon = text.find(';');
        auto type = lowercased(trim(text.substr(0, semicolon)));
        if (!type.empty()) response.mimeType = std::move(type);
        std::size_t at = semicolon;
        while (at != std::string_view::npos) {
            const auto next = text.find(';', at + 1);
            const auto parameter = trim(text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
            const auto equals = parameter.find('=');
            if (equals != std::string::npos && lowercased(trim(parameter.substr(0, equals))) == "charset") {
                auto value = trim(std::string_view(parameter).substr(equals + 1));
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                if (!value.empty()) response.textEncodingName = lowercased(value);
            }
            at = next;
        }
    }
    const auto encoding = response.value("Content-Encoding");
    const bool encoded = encoding && lowercased(trim(*encoding)) != "identity" && !trim(*encoding).empty();
    if (const auto length = response.value("Content-Length"); length && !encoded) {
        const auto text = trim(*length);
        std::int64_t value = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && value >= 0) response.expectedContentLength = value;
    }
    return response;
}

} // namespace kestrevane::platform
