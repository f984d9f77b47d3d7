/*
 * Writes an HTTP request as a curl command for the log, masking the listed headers and body
 * members. cURL sorts the headers, passes each value through headerValueForLog and the body
 * through bodyForLog, and only then quotes the pieces, so masking works on the raw text and
 * quoting covers its result. The pieces are gathered in a list and joined at the end.
 */
#include "KestrevaneSDK/network/URLRequest.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/net/HTTPHeaders.h"

namespace kestrevane {

namespace {

constexpr std::array<std::string_view, 3> kSecretHeaders = {"Authorization", "Auth-Session-Id", "X-Device-Id"};
constexpr std::array<std::string_view, 2> kSecretBodyMembers = {"user_sign", "device_id"};

std::string headerValueForLog(const std::string& name, const std::string& value) {
    for (auto secret : kSecretHeaders) {
        if (!platform::HTTPHeaders::namesEqual(name, secret)) continue;
        if (platform::HTTPHeaders::namesEqual(name, "Authorization")) {
            // "Bearer abc" becomes "Bearer <redacted>"; a value without a space has no scheme word
            // to keep and is masked whole.
            auto space = value.find(' ');
            if (space != std::string::npos) return value.substr(0, space + 1) + URLRequest::redactedValue;
        }
        return URLRequest::redactedValue;
    }
    return value;
}

std::string bodyForLog(const std::string& body) {
    // The ordered form keeps the members in the order they were sent, which a plain nlohmann::json
    // would sort by name.
    nlohmann::ordered_json json = platform::JSONReader::parseOrdered(body);
    if (json.is_discarded() || !json.is_object()) return body;
    bool changed = false;
    for (auto member : kSecretBodyMembers) {
        auto found = json.find(std::string(member));
        if (found != json.end()) {
            *found = URLRequest::redactedValue;
            changed = true;
        }
    }
    // Returning the original text keeps its spacing and number forms, which dump would rewrite.
    if (!changed) return body;
    try {
        return json.dump();
    } catch (const nlohmann::json::exception&) {
        return body;
    }
}

} // namespace

std::string URLRequest::escapeAllSingleQuotes(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\'') {
            // Inside the outer quotes that shellWord adds, it's is written 'it'\''s', which the
            // shell joins back into one word.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// `text` as one single-quoted shell word.
std::string shellWord(const std::string& text) { return "'" + URLRequest::escapeAllSingleQuotes(text) + "'"; }

} // namespace

std::string cURL(const platform::URLRequest& request) {
    const std::string& url = request.url.absoluteString();
    if (url.empty() || request.httpMethod.empty()) return "";

    std::vector<std::pair<std::string, std::string>> fields(request.allHTTPHeaderFields.begin(),
                                                            request.allHTTPHeaderFields.end());
    // Sorting makes the text independent of the order in which the container yields the fields;
    // the stable sort leaves equal names in that order.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::string> lines;
    lines.push_back("curl -v");
    lines.push_back("-X " + shellWord(request.httpMethod));
    for (const auto& [name, value] : fields) {
        const std::string shown = headerValueForLog(name, value);
        // The test is on the masked value, so a secret header with an empty value shows the mask
        // and not the "name;" form.
        lines.push_back("-H " + shellWord(shown.empty() ? name + ";" : name + ": " + shown));
    }
    if (request.httpBody && !request.httpBody->empty()) {
        std::string body(request.httpBody->begin(), request.httpBody->end());
        lines.push_back("--data-raw " + shellWord(bodyForLog(body)));
    }
    lines.push_back(shellWord(url));

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += ' ';
        text += lines[i];
        // The backslash has to stand directly before the line feed to continue the command. The
        // last line gets none, or the shell would go on reading.
        if (i + 1 < lines.size()) text += " \\\n";
    }
    return text;
}

} // namespace kestrevane
