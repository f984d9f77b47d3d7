// Timing reports: one small request per finished timing, outside the queue, to the fixed
// production or test host.
#include <cmath>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestParameters.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/network/URLRequest.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/foundation/Locale.h"
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

namespace {

constexpr double kReportTimeout = 30;

std::mutex& rootMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& profilingRootOverride() {
    static auto* const root = new std::optional<std::string>;
    return *root;
}

} // namespace

void NetworkService::setProfilingRoot(std::optional<std::string> root) {
    std::lock_guard lock(rootMutex());
    profilingRootOverride() = std::move(root);
}

std::optional<platform::URL> NetworkService::profilingReportURL(const std::string& name, std::int64_t time) const {
    // The closing of a session is reported for the session it closed: the one in force
    // before the last settings change.
    std::optional<Settings> settings;
    std::optional<Session> session;
    if (name == TimingKind::name(TimingKind::apiSessionClose)) {
        std::tie(settings, session) = previousSettingsAndSession();
    } else {
        settings = this->settings();
        session = this->session();
    }
    if (!settings || !session) return std::nullopt;

    std::vector<std::pair<std::string, std::string>> pairs = {
        {"s", session->id},
        {"u", settings->userID},
        {"ts", std::to_string(static_cast<std::int64_t>(std::trunc(platform::Clock::shared().now())))},
    };
    if (auto region = platform::Locale::currentRegionCode()) pairs.emplace_back("c", *region);
    pairs.emplace_back("n", name);
    pairs.emplace_back("v", std::to_string(time));

    // Each value is escaped on its own, so that "&", "=" or "#" in a user id or a page's
    // timing name stay inside their value.
    std::string query;
    for (const auto& [key, value] : pairs) {
        if (!query.empty()) query += "&";
        query += key + "=" + escapeQueryComponent(value);
    }

    std::string root = sandBox() ? profilingDevRoot : profilingProdRoot;
    {
        std::lock_guard lock(rootMutex());
        if (profilingRootOverride()) root = *profilingRootOverride();
    }
    return platform::URL::make(root + "profiling/timing?" + query);
}

void NetworkService::sendProfilingData(const std::string& name, std::int64_t time) {
    auto url = profilingReportURL(name, time);
    if (!url) return;

    platform::URLRequest request(*url, platform::URLRequest::CachePolicy::useProtocolCachePolicy, kReportTimeout);
    request.httpMethod = "POST";
    request.setValue(userAgent(), "User-Agent");

    if (isLogLevelEnabled(KSVLogLevel::profiling)) {
        // The session id travels in the query; the log shows it redacted.
        std::string text = cURL(request);
        const std::string query = url->query().value_or("");
        const std::string sessionPair = query.substr(0, query.find('&'));
        if (sessionPair.size() > 2 && sessionPair.rfind("s=", 0) == 0) {
            text = replacingOccurrences(text, "?" + sessionPair, std::string("?s=") + URLRequest::redactedValue);
        }
        logIfEnabled(KSVLogLevel::profiling, std::nullopt, std::nullopt, std::nullopt, std::move(text),
                     "sendProfilingData(name:time:)", __LINE__);
    }

    // Fire and forget: the answer, whatever it is, is dropped.
    createURLSessionIfNeeded()
        ->dataTask(std::move(request), [](std::optional<Data>, std::optional<platform::HTTPURLResponse>,
                                          std::optional<platform::URLError>) {})
        ->resume();
}

} // namespace kestrevane
