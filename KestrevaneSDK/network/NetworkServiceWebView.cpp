// Page API requests: what a page script asks to send to the backend, sent beside the request
// queue with the library's headers, its raw answer handed back to the page.
#include <algorithm>
#include <cctype>
#include <mutex>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/APIRequest.h"
#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/network/URLRequest.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/net/HTTPHeaders.h"
#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

namespace {

using Answer = nlohmann::ordered_json;
using AnswerResult = Result<Answer, NetworkError>;

constexpr double kDefaultTimeout = 30;
// Status texts of answers that no server gave. The first covers being offline and having no
// session, the second a timed-out transfer, and the third a request that was refused here, failed
// otherwise or ended without a response.
constexpr const char* kOffline = "12163";
constexpr const char* kTimedOut = "12002";
constexpr const char* kNoAnswer = "0";

// Guards timeoutOverride, which setWebViewRequestTimeout writes and send reads through
// requestTimeout. An empty override means the default.
std::mutex timeoutMutex;
std::optional<double> timeoutOverride;

double requestTimeout() {
    std::lock_guard lock(timeoutMutex);
    return timeoutOverride.value_or(kDefaultTimeout);
}

// {"status": status, "data": null, "headers": null}
Answer fixedAnswer(const char* status) {
    Answer answer = Answer::object();
    answer["status"] = status;
    answer["data"] = nullptr;
    answer["headers"] = nullptr;
    return answer;
}

// Failures reach the page as successful results too: the outcome is carried by the "status" text,
// so a caller must look there and not at the result's kind. The completion is copied into the
// queued block and may be empty.
void answerPage(const NetworkService::WebViewCompletion& complete, Answer answer) {
    platform::MainQueue::shared().async([complete, answer = std::move(answer)]() mutable {
        if (complete) complete(AnswerResult::success(std::move(answer)));
    });
}

// Checks a method or header name against the characters HTTP allows in a token. "X-Page" passes;
// "X Page" and the empty text do not. The cast matters because isalnum is undefined for negative
// char values.
bool isToken(const std::string& text) {
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || kMarks.find(c) != std::string_view::npos;
    });
}

bool isSafeHeaderValue(const std::string& value) {
    // The length 3 is needed: without it the view would end at the NUL and that character would no
    // longer be searched for. A CR or LF inside a value would end the header line early.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Headers a page may not set: the library's authentication, and what frames the message.
bool isProtectedHeader(const std::string& name) {
    static const char* const kProtected[] = {"Authorization", "Auth-Session-Id", "Host", "Content-Length",
                                             "Transfer-Encoding"};
    return std::any_of(std::begin(kProtected), std::end(kProtected),
                       [&](const char* protectedName) { return platform::HTTPHeaders::namesEqual(name, protectedName); });
}

// True when a path holds a "." or ".." segment (as written or percent-encoded).
bool hasDotSegment(std::string_view path) {
    // The loop condition includes path.size(), so the text after a trailing slash is still
    // examined as an empty segment, which counts no dots.
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        // One or two dots, each written as "." or "%2e" / "%2E".
        const std::string_view segment = path.substr(start, end - start);
        // Counting stops at the third dot or at the first other character. For "%2E." it finds two
        // dots and reaches the end, so the segment matches. "..." gives three dots and ".a" stops
        // before its end, so neither matches.
        int dots = 0;
        std::size_t at = 0;
        while (at < segment.size() && dots <= 2) {
            if (segment[at] == '.') {
                ++at;
            } else if (segment.size() - at >= 3 && segment[at] == '%' && segment[at + 1] == '2' &&
                       (segment[at + 2] == 'e' || segment[at + 2] == 'E')) {
                at += 3;
            } else {
                break;
            }
            ++dots;
        }
        if (at == segment.size() && (dots == 1 || dots == 2)) return true;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

// Scheme and host are compared without regard to case. Ports are compared as written, with no
// default filled in, so an explicit 443 differs from an absent port. That suffices in requestURL,
// where both addresses start from the same base text.
bool sameOrigin(const platform::URL& a, const platform::URL& b) {
    auto lower = [](std::optional<std::string> text) {
        std::string value = text.value_or("");
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
        return value;
    };
    return lower(a.scheme()) == lower(b.scheme()) && lower(a.host()) == lower(b.host()) && a.port() == b.port();
}

bool isRequestHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The text percent-encoded with the query-allowed set, except that a "%" starting a valid
// escape ("%" and two hexadecimal digits) is kept: a script that encoded a value itself is not
// encoded a second time. A lone "%" is still encoded.
std::optional<std::string> percentEncodingKeepingEscapes(std::string_view text) {
    // Plain stretches are encoded by flush, and valid escapes are copied between them; start marks
    // where the pending stretch begins. "a b%20c%" becomes "a%20b", then "%20", then "c%25", since
    // the last "%" has no two digits after it.
    std::string result;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) -> bool {
        if (end == start) return true;
        auto part = platform::addingPercentEncoding(text.substr(start, end - start),
                                                    platform::URLCharacterSet::urlQueryAllowed());
        if (!part) return false;
        result += *part;
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isRequestHexDigit(text[i + 1]) &&
            isRequestHexDigit(text[i + 2])) {
            if (!flush(i)) return std::nullopt;
            result.append(text.substr(i, 3));
            // Together with the loop's own increment this passes over both hex digits, and the
            // next stretch starts right after the escape.
            i += 2;
            start = i + 1;
        }
    }
    if (!flush(text.size())) return std::nullopt;
    return result;
}

// True when the path holds an escape standing for a separator, a dot or NUL ("%2F", "%5C",
// "%2E", "%00"): a server that decodes before routing would read segments the checks here
// never saw.
bool hasEscapedSeparator(std::string_view path) {
    // Writing the bound as i + 2 avoids the unsigned wrap-around that size() - 2 would have on a
    // path shorter than two characters.
    for (std::size_t i = 0; i + 2 < path.size(); ++i) {
        if (path[i] != '%') continue;
        const char high = path[i + 1];
        // Only the second digit can be a letter in the escapes looked for, so it alone is
        // upper-cased: "%2f" is found like "%2F".
        const char low = static_cast<char>(std::toupper(static_cast<unsigned char>(path[i + 2])));
        if ((high == '2' && (low == 'F' || low == 'E')) || (high == '5' && low == 'C') || (high == '0' && low == '0'))
            return true;
    }
    return false;
}

// The request's address under the API base, or nothing when it cannot be made or would
// leave the base.
std::optional<platform::URL> requestURL(const std::string& baseText, const WebViewRequest& request) {
    // Only the part before the first "?" is checked for dots and separators, so a query value may
    // contain "../" or "%2F". Without a "?" the whole text is the path.
    const auto query = request.url.find('?');
    const auto path = std::string_view(request.url).substr(0, query);
    if (hasDotSegment(path) || hasEscapedSeparator(path)) return std::nullopt;
    std::string text = baseText + request.url;
    if (!request.parametrs.empty()) text += "?" + request.parametrs;
    const auto encoded = percentEncodingKeepingEscapes(text);
    if (!encoded) return std::nullopt;
    const auto url = platform::URL::make(*encoded);
    const auto base = platform::URL::make(baseText);
    // The base and the page's text are simply joined, so with a base that does not end in a slash
    // the added text could extend the host. Parsing both and comparing their origins catches that.
    if (!url || !base || !sameOrigin(*url, *base)) return std::nullopt;
    // Searching backwards from position 0 is a prefix test: the parsed path must still begin with
    // the base's path.
    if (url->percentEncodedPath().rfind(base->percentEncodedPath(), 0) != 0) return std::nullopt;
    // Checked again on the parsed path, which is what will be requested and which also contains
    // the base's own segments.
    if (hasDotSegment(url->percentEncodedPath())) return std::nullopt;
    return url;
}

// The answer of a completed transfer.
Answer answerOf(const std::shared_ptr<const Data>& data, const std::optional<platform::HTTPURLResponse>& response) {
    Answer answer = Answer::object();
    // The status is text, such as "200", like the fixed statuses. Unlike in fixedAnswer, "headers"
    // and "data" are left out, not null, when there is no response or no data.
    answer["status"] = response ? std::to_string(response->statusCode) : std::string(kNoAnswer);
    if (response) {
        Answer headers = Answer::object();
        for (const auto& [name, value] : response->allHeaderFields) headers[name] = utf8::sanitized(value);
        answer["headers"] = std::move(headers);
    }
    // JSON strings must be valid UTF-8, and nlohmann's dump throws by default on other bytes, so a
    // binary body cannot be stored as it came.
    if (data) answer["data"] = utf8::sanitized(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    return answer;
}

void run(const WebViewRequest& request, const NetworkService::WebViewCompletion& complete, bool sessionJustOpened);

// Checks the request, builds it with the library's headers, announces it to the request log and
// starts it. The session and service key come from run, which has made sure that both exist, and
// are used as handed over instead of being read again.
void send(const WebViewRequest& request, const NetworkService::WebViewCompletion& complete,
          const IdentifiedSession& held, const std::string& serviceKey) {
    auto& network = NetworkService::shared();
    Kestrevane& entry = Kestrevane::shared();

    const bool validHeaders = std::all_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        return isToken(header.first) && isSafeHeaderValue(header.second);
    });
    const auto url = requestURL(network.baseURL(serviceKey), request);
    // One bad part refuses the whole request before anything is sent; the page gets status "0".
    if (!isToken(request.method) || !validHeaders || !url) {
        answerPage(complete, fixedAnswer(kNoAnswer));
        return;
    }

    const bool anonymous = entry.isAnonymous.load();
    // The user the session was opened for.
    std::optional<std::string> userID;
    if (!anonymous && held.openedFor.settings) userID = APIRequest::userIDHeader(held.openedFor.settings->userID);
    auto urlRequest =
        APIRequest::make(*url, request.method, requestTimeout(), serviceKey, anonymous, held.session.id, userID,
                         APIRequest::HeaderOrder::page);
    // The page's headers are applied after the library's own. A protected name is dropped silently
    // and the request still goes out, whereas a malformed name or value has already refused it
    // above.
    for (const auto& [name, value] : request.headers) {
        if (!isProtectedHeader(name)) urlRequest.setValue(value, name);
    }
    // With another method the page's data is left out without an error.
    const bool carriesBody = request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    if (carriesBody && !request.data.empty()) urlRequest.httpBody = Data(request.data.begin(), request.data.end());

    if (isLogLevelEnabled(KSVLogLevel::network)) {
        logIfEnabled(KSVLogLevel::network, std::nullopt, std::nullopt, std::nullopt, cURL(urlRequest),
                     "webViewRequest(with:complete:)", __LINE__);
    }

    // Ties the two log notifications, creation and response, to the same request.
    const std::string requestID = platform::UUID().uuidString();
    auto task = network.createURLSessionIfNeeded()->dataTask(
        std::move(urlRequest), [complete, requestID](std::optional<Data> data,
                                                     std::optional<platform::HTTPURLResponse> response,
                                                     std::optional<platform::URLError> error) {
            // Shared, so that the notification and the page's answer use the same bytes without a
            // second copy.
            std::shared_ptr<const Data> body;
            if (data) body = std::make_shared<const Data>(std::move(*data));
            platform::NotificationCenter::defaultCenter().post(
                RequestLogNames::AppendResponse, {{"requestID", requestID}, {"data", body}, {"response", response}});
            // An error takes precedence: whatever response or data came with it reaches the
            // notification above but not the page.
            if (error) {
                answerPage(complete,
                           fixedAnswer(error->code == platform::URLError::Code::timedOut ? kTimedOut : kNoAnswer));
                return;
            }
            answerPage(complete, answerOf(body, response));
        });
    // Posted before the task is resumed, so that observers learn of the request before its
    // response can be posted.
    platform::NotificationCenter::defaultCenter().post(RequestLogNames::CreateRequest,
                                                       {{"requestID", requestID}, {"request", task}, {"dataType", 1}});
    task->resume();
}

// Sends at once when a session and a service key are present; otherwise opens a session and runs
// itself again with sessionJustOpened set. That flag limits each page request to one opening, so
// settings that keep changing cannot make it loop.
void run(const WebViewRequest& request, const NetworkService::WebViewCompletion& complete, bool sessionJustOpened) {
    auto& network = NetworkService::shared();
    if (!ReachabilityService::shared().isOnline()) {
        answerPage(complete, fixedAnswer(kOffline));
        return;
    }
    const auto session = network.identifiedSession();
    const auto serviceKey = network.serviceKey();
    if (session && serviceKey) {
        send(request, complete, *session, *serviceKey);
        return;
    }
    if (sessionJustOpened) {
        // The opening succeeded but its session is gone again (the settings changed).
        answerPage(complete, fixedAnswer(kOffline));
        return;
    }
    // The request and the completion are captured by copy because the references may be gone when
    // the opening ends. The second run checks reachability again.
    SessionService::openSession([request, complete](bool success, std::optional<std::string>) {
        if (success) {
            run(request, complete, true);
        } else {
            // A failed opening gives the page the same status as being offline.
            answerPage(complete, fixedAnswer(kOffline));
        }
    });
}

} // namespace

void NetworkService::webViewRequest(const WebViewRequest& with, WebViewCompletion complete) {
    run(with, complete, false);
}

// An empty value restores the default of 30 seconds. The time-out is read when a request is built,
// so requests already under way keep theirs.
void NetworkService::setWebViewRequestTimeout(std::optional<double> seconds) {
    std::lock_guard lock(timeoutMutex);
    timeoutOverride = seconds;
}

} // namespace kestrevane
