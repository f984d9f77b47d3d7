// The client's configuration: keys, settings with their change handling, the session, the
// base URL and path composition, the User-Agent, the URL session.
#include "KestrevaneSDK/network/NetworkService.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cctype>
#include <mutex>
#include <string_view>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/ReadingStatistics.h"
#include "KestrevaneSDK/models/FavoritePreviews.h"
#include "KestrevaneSDK/network/NetworkSessionDelegate.h"
#include "KestrevaneSDK/network/NetworkTask.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/DataEncoding.h"
#include "KestrevaneSDK/util/String.h"
#include "KestrevaneSDK/util/URLHelpers.h"
#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

NetworkService& NetworkService::shared() {
    static NetworkService* service = new NetworkService();
    return *service;
}

// ---- keys -----------------------------------------------------------------------------------

std::optional<std::string> NetworkService::serviceKey() const {
    MutexLock lock(mutex_);
    return serviceKey_;
}

void NetworkService::setServiceKey(std::optional<std::string> key) {
    {
        MutexLock lock(mutex_);
        serviceKey_ = key;
        if (key == lastServiceKey_) return;
        newIdentityLocked();
        session_.reset();
        lastServiceKey_ = std::move(key);
    }
    armSessionWaitCheck();
}

std::optional<std::string> NetworkService::testKey() const {
    MutexLock lock(mutex_);
    return testKey_;
}

void NetworkService::setTestKey(std::optional<std::string> key) {
    MutexLock lock(mutex_);
    testKey_ = std::move(key);
}

bool NetworkService::sandBox() const {
    MutexLock lock(mutex_);
    return sandBox_;
}

void NetworkService::setSandBox(bool value) {
    MutexLock lock(mutex_);
    sandBox_ = value;
}

// ---- settings -------------------------------------------------------------------------------

std::optional<Settings> NetworkService::settings() const {
    MutexLock lock(mutex_);
    return settings_;
}

void NetworkService::setSettings(std::optional<Settings> settings) {
    auto& center = platform::NotificationCenter::defaultCenter();

    // Before the store: a change that finds settings and a session either keeps them aside
    // for their closing request (a reader is open) or lets the reading statistics close it.
    std::optional<Settings> old;
    bool changeWhileSession = false;
    {
        MutexLock lock(mutex_);
        changeWhileSession = !sameSettings(settings, lastSettings_) && settings_ && currentSessionLocked();
        old = settings_;
        if (changeWhileSession) isSettingsChanging_ = true;
    }
    if (changeWhileSession) {
        Kestrevane& entry = Kestrevane::shared();
        if (entry.isReaderOpen() || entry.isGameOpen()) {
            {
                MutexLock lock(mutex_);
                if (const auto* held = currentSessionLocked(); settings_ && held)
                    dashSettings_ = std::make_pair(*settings_, held->session);
            }
            center.post(NotificationNames::SessionUpdate);
        } else if (!old->anonymous()) {
            AreaService<ReadingStatistics>::get()->stop();
        }
    }

    // The store and what follows it: the notifications, the bookkeeping, the favorites and,
    // last, the session. The store starts a new identity: from then on the old session is not
    // used, so that nothing goes out for the new user under the old session.
    bool changed = false;
    bool languageChanged = false;
    bool bothPresent = false;
    std::optional<Session> previousSession;
    {
        MutexLock lock(mutex_);
        settings_ = settings;
        changed = !sameSettings(settings_, lastSettings_);
        if (changed) {
            auto lastLang = lastSettings_ ? lastSettings_->lang() : std::nullopt;
            auto newLang = settings_ ? settings_->lang() : std::nullopt;
            languageChanged = lastLang != newLang;
            bothPresent = lastSettings_.has_value() && settings_.has_value();
            if (const auto* held = currentSessionLocked()) previousSession = held->session;
            newIdentityLocked();
        } else {
            isSettingsChanging_ = false;
        }
    }
    if (!changed) return;
    if (languageChanged) center.post(NotificationNames::LayoutDirectionDidChangeNotification);
    if (bothPresent) center.post(NotificationNames::RefreshLists);
    {
        MutexLock lock(mutex_);
        profilingLastSettings_ = lastSettings_;
        lastSettings_ = settings;
    }
    AreaService<FavoritePreviews>::get()->clear();
    {
        MutexLock lock(mutex_);
        profilingLastSession_ = std::move(previousSession);
        // A session opened for the new settings meanwhile (another thread) stays.
        if (!currentSessionLocked()) session_.reset();
        isSettingsChanging_ = false;
    }
    // A request held back meanwhile has already scheduled the session gate's opening; the
    // requests queued for the old session wait one time-out at most for a new one.
    armSessionWaitCheck();
}

bool NetworkService::isSettingsChanging() const {
    MutexLock lock(mutex_);
    return isSettingsChanging_;
}

std::optional<Settings> NetworkService::dashSettings() const {
    MutexLock lock(mutex_);
    if (!dashSettings_) return std::nullopt;
    return dashSettings_->first;
}

std::optional<std::pair<Settings, Session>> NetworkService::deferredSettingsAndSession() const {
    MutexLock lock(mutex_);
    return dashSettings_;
}

std::pair<std::optional<Settings>, std::optional<Session>> NetworkService::previousSettingsAndSession() const {
    MutexLock lock(mutex_);
    return {profilingLastSettings_, profilingLastSession_};
}

// ---- session --------------------------------------------------------------------------------

void NetworkService::newIdentityLocked() {
    ++identityGeneration_;
    // The session the queued requests waited for is no longer theirs.
    startSessionWaitsLocked();
}

const IdentifiedSession* NetworkService::currentSessionLocked() const {
    if (!session_ || session_->openedFor.generation != identityGeneration_) return nullptr;
    return &*session_;
}

bool NetworkService::hasSession() const {
    MutexLock lock(mutex_);
    return session_.has_value();
}

std::optional<Session> NetworkService::session() const {
    MutexLock lock(mutex_);
    return session_ ? std::optional<Session>(session_->session) : std::nullopt;
}

std::optional<IdentifiedSession> NetworkService::identifiedSession() const {
    MutexLock lock(mutex_);
    const auto* held = currentSessionLocked();
    return held ? std::optional<IdentifiedSession>(*held) : std::nullopt;
}

void NetworkService::setSession(std::optional<Session> session) {
    MutexLock lock(mutex_);
    if (!session) {
        session_.reset();
        return;
    }
    session_ = IdentifiedSession{std::move(*session), SessionIdentity{settings_, identityGeneration_}};
    endSessionWaitsLocked();
}

SessionIdentity NetworkService::currentIdentity() const {
    MutexLock lock(mutex_);
    return SessionIdentity{settings_, identityGeneration_};
}

std::uint64_t NetworkService::identityGeneration() const {
    MutexLock lock(mutex_);
    return identityGeneration_;
}

bool NetworkService::storeSession(Session session, const SessionIdentity& openedFor) {
    MutexLock lock(mutex_);
    if (openedFor.generation != identityGeneration_) return false;
    session_ = IdentifiedSession{std::move(session), openedFor};
    endSessionWaitsLocked();
    return true;
}

void NetworkService::removeCacheFolder() {
    auto& files = platform::FileManager::defaultManager();
    std::string folder = platform::FileManager::cachesDirectory() + "/Kestrevane";
    if (files.fileExists(folder)) files.removeItem(folder);
    platform::NotificationCenter::defaultCenter().post(NotificationNames::CacheCleared);
}

// ---- base URL and paths ---------------------------------------------------------------------

std::string NetworkService::baseURL(const std::optional<std::string>& serviceKey) const {
    return baseURLFor(serviceKey, sandBox());
}

namespace {

bool isPortText(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    if (text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const int port = std::stoi(std::string(text));
    return port >= 1 && port <= 65535;
}

// A host name (dot-separated labels of letters, digits and "-"), an IPv4 address or an IPv6
// address in brackets, optionally followed by ":" and a port.
bool isPlainHost(std::string_view text) {
    std::string_view host = text;
    if (text.starts_with("[")) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return false;
        const std::string address(text.substr(1, close - 1));
        in6_addr parsed{};
        if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
        const auto rest = text.substr(close + 1);
        return rest.empty() || (rest[0] == ':' && isPortText(rest.substr(1)));
    }
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        if (!isPortText(text.substr(colon + 1))) return false;
        host = text.substr(0, colon);
    }
    if (host.empty() || host.size() > 253) return false;
    std::size_t start = 0;
    for (;;) {
        const auto dot = host.find('.', start);
        const auto label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63) return false;
        for (char c : label) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// One record per key whose host is refused, not one per request.
void warnUnusableHost(const std::string& serviceKey) {
    static std::mutex mutex;
    static std::string& lastWarned = *new std::string;
    {
        std::lock_guard lock(mutex);
        if (lastWarned == serviceKey) return;
        lastWarned = serviceKey;
    }
    logWarning(KSVLogLevel::network,
               "The service key carries an API host that is not a plain host name or address; the default API "
               "address is used",
               "baseURL(serviceKey:)", __LINE__);
}

// The API address a service key carries; nullopt when it carries none that can be used.
std::optional<std::string> keyBaseURL(const std::string& serviceKey) {
    if (utf8::scalars(serviceKey).size() < 33) return std::nullopt;

    Data text = dataFromString(serviceKey);
    base64URLUnescape(text);
    auto decoded = platform::base64Decode(stringFromData(text));
    if (!decoded || decoded->size() < 14) return std::nullopt;

    const std::size_t length = (*decoded)[13];
    if (decoded->size() < 14 + length) return std::nullopt;
    std::vector<std::uint8_t> key(length);
    for (std::size_t i = 0; i < length; ++i) {
        key[i] = static_cast<std::uint8_t>(NetworkService::builtInHostKey[i % NetworkService::builtInHostKey.size()]);
    }
    std::vector<std::uint8_t> cypher(decoded->begin() + 14, decoded->begin() + 14 + static_cast<long>(length));
    auto host = String::xor_(key, cypher);
    if (!host) return std::nullopt;
    // The host becomes the authority of every request that carries the key: "user@evil",
    // a path, blanks or control characters would send it elsewhere or break every address.
    if (!isPlainHost(*host)) {
        warnUnusableHost(serviceKey);
        return std::nullopt;
    }
    return "https://" + *host + "/v2/";
}

} // namespace

std::string NetworkService::baseURLFor(const std::optional<std::string>& serviceKey, bool sandBox) {
    // Every request reads its key's address, so the last key's is kept (it depends on the key
    // alone). Never destroyed: requests may still be built while the process exits.
    struct LastKey {
        std::mutex mutex;
        std::string key;
        std::string url;
    };
    static LastKey* const last = new LastKey();
    if (serviceKey) {
        {
            std::lock_guard lock(last->mutex);
            if (!last->key.empty() && last->key == *serviceKey) return last->url;
        }
        if (auto url = keyBaseURL(*serviceKey)) {
            std::lock_guard lock(last->mutex);
            last->key = *serviceKey;
            last->url = *url;
            return *url;
        }
    }
    return sandBox ? devURL : prodURL;
}

namespace {

// A placeholder value as one path segment (empty for text that is not UTF-8).
std::string pathSegment(const std::string& text) { return percentEncodedPathSegment(text).value_or(""); }

void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    std::size_t at = 0;
    while ((at = text.find(token, at)) != std::string::npos) {
        text.replace(at, token.size(), value);
        at += value.size();
    }
}

} // namespace

std::string NetworkService::composePath(NetworkServiceAPI api, const std::optional<RequestParameters>& parameters) {
    std::string path = rawValue(api);
    if (!parameters) return path;

    static const std::array<std::pair<const char*, const char*>, 6> kPlaceholders = {{
        {"{{storyID}}", "serverID"},
        {"{{messageID}}", "messageID"},
        {"{{bannerPlaceId}}", "bannerPlaceId"},
        {"{{bannerId}}", "bannerId"},
        {"{{feedID}}", "feedID"},
        {"{{gameID}}", "gameID"},
    }};
    auto isPlaceholderKey = [](const std::string& key) {
        return std::any_of(kPlaceholders.begin(), kPlaceholders.end(),
                           [&](const auto& placeholder) { return key == placeholder.second; });
    };
    for (const auto& [token, key] : kPlaceholders) {
        auto found = parameters->find(key);
        if (found == parameters->end()) continue;
        replaceAll(path, token, pathSegment(parameterText(found->second)));
    }
    // The query is written from the caller's map as it stands (every request has one): the
    // entries left after the placeholders, "format" set to "json" in its place by key order,
    // entries whose text is empty left out.
    static const auto* const kFormat = new nlohmann::ordered_json("json");
    std::string query;
    auto append = [&](const std::string& key, const nlohmann::ordered_json& value) {
        if (parameterText(value).empty()) return;
        for (const auto& [name, text] : queryComponents(key, value)) {
            if (!query.empty()) query += '&';
            query.append(name).append("=").append(text);
        }
    };
    static const auto& kFormatKey = *new std::string("format");
    bool formatWritten = false;
    for (const auto& [key, value] : *parameters) {
        if (isPlaceholderKey(key)) continue;
        if (!formatWritten && key >= kFormatKey) {
            append(kFormatKey, *kFormat);
            formatWritten = true;
            if (key == kFormatKey) continue;
        }
        append(key, value);
    }
    if (!formatWritten) append(kFormatKey, *kFormat);
    std::string composed;
    composed.reserve(path.size() + 1 + query.size());
    return composed.append(path).append("?").append(query);
}

// ---- User-Agent -----------------------------------------------------------------------------

namespace {

std::string trimmedControls(std::string text) {
    auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    while (!text.empty() && isControl(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isControl(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::optional<std::string> queryEncoded(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::addingPercentEncoding(*text, platform::URLCharacterSet::urlQueryAllowed());
}

const std::string& networkingStackVersion() {
    static const auto& version = *new std::string([] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return std::string(info && info->version ? info->version : "unknown");
    }());
    return version;
}

// Appends the device and application part of a User-Agent to `out` (every request sends
// one, so the text is assembled in place).
void appendUserAgentTail(std::string& out) {
    const auto device = platform::DeviceInfo::currentDescription();
    const auto app = platform::AppInfo::current();
    Kestrevane& entry = Kestrevane::shared();
    const auto build = queryEncoded(entry.appBuild.wrappedValue());
    const auto version = queryEncoded(entry.appVersion.wrappedValue());
    out.append(trimmedControls(device.machine)).append(" ").append(device.systemName).append("/");
    out.append(device.systemVersion).append(" CFNetwork/").append(networkingStackVersion()).append(" Darwin/");
    out.append(trimmedControls(device.kernelRelease)).append(" Application/");
    out.append(build ? *build : app.build.value_or("unknown")).append(" (");
    out.append(app.bundleIdentifier ? *app.bundleIdentifier : std::string("unknown")).append(" ");
    out.append(version ? *version : app.version.value_or("unknown")).append(")");
}

// What the User-Agent and the package id are made of that can change while the process runs.
struct AgentSources {
    ExternalPlatforms platform = ExternalPlatforms::base;
    std::uint64_t appChanges = 0;
    std::uint64_t deviceChanges = 0;
    std::optional<std::string> build;
    std::optional<std::string> version;

    static AgentSources now() {
        Kestrevane& entry = Kestrevane::shared();
        return {entry.platform.load(), platform::AppInfo::changeCount(), platform::DeviceInfo::changeCount(),
                entry.appBuild.wrappedValue(), entry.appVersion.wrappedValue()};
    }
    friend bool operator==(const AgentSources&, const AgentSources&) = default;
};

// Every request carries both texts; they are made again only when a source changed. The
// sources are read before the texts are made, so a change in between is seen at the next call.
struct KeptAgent {
    std::string userAgent;
    std::optional<std::string> packageID;
};

struct AgentStore {
    std::mutex mutex;
    std::optional<AgentSources> sources;
    KeptAgent kept;
};

AgentStore& agentStore() {
    static auto* const store = new AgentStore;
    return *store;
}

template <class Read>
auto readKeptAgent(const Read& read) {
    AgentStore& store = agentStore();
    AgentSources sources = AgentSources::now();
    {
        std::lock_guard lock(store.mutex);
        if (store.sources == sources) return read(store.kept);
    }
    KeptAgent made;
    made.userAgent.reserve(256);
    made.userAgent.append("Kestrevane").append(rawValue(sources.platform)).append("SDK/");
    made.userAgent.append(Kestrevane::BuildSDK()).append(" ");
    appendUserAgentTail(made.userAgent);
    made.packageID = platform::AppInfo::current().bundleIdentifier;
    std::lock_guard lock(store.mutex);
    store.sources = std::move(sources);
    store.kept = std::move(made);
    return read(store.kept);
}

} // namespace

std::string NetworkService::userAgent() {
    return readKeptAgent([](const KeptAgent& kept) { return kept.userAgent; });
}

std::optional<std::string> NetworkService::appPackageID() {
    return readKeptAgent([](const KeptAgent& kept) { return kept.packageID; });
}

std::string NetworkService::userAgentUGC() {
    auto build = queryEncoded(Kestrevane::shared().appBuild.wrappedValue());
    if (!build) build = platform::AppInfo::current().build;
    std::string agent = "KestrevaneUGC/" + build.value_or("unknown") + " ";
    appendUserAgentTail(agent);
    return agent;
}

// ---- URL session ----------------------------------------------------------------------------

std::shared_ptr<platform::URLSession> NetworkService::createURLSessionIfNeeded() {
    {
        MutexLock lock(mutex_);
        if (urlSession_) return urlSession_;
    }
    MutexLock lock(mutex_);
    if (!urlSession_) {
        auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
        configuration.caBundlePath = caBundlePath_;
        // The client answers the session's trust challenges (pins are read at each one, so
        // pins set later apply too) and keeps authenticated requests on their origin.
        urlSession_ = platform::URLSession::make(configuration, std::make_shared<NetworkSessionDelegate>());
    }
    return urlSession_;
}

platform::URLSessionConfiguration NetworkService::sessionConfiguration() const {
    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    MutexLock lock(mutex_);
    configuration.caBundlePath = caBundlePath_;
    return configuration;
}

void NetworkService::setCABundlePath(std::optional<std::string> path) {
    MutexLock lock(mutex_);
    caBundlePath_ = std::move(path);
    urlSession_.reset();
}

void NetworkService::reset() {
    std::vector<std::shared_ptr<NetworkTask>> dropped;
    {
        MutexLock lock(mutex_);
        serviceKey_.reset();
        lastServiceKey_.reset();
        testKey_.reset();
        sandBox_ = false;
        settings_.reset();
        lastSettings_.reset();
        isSettingsChanging_ = false;
        dashSettings_.reset();
        session_.reset();
        newIdentityLocked();
        profilingLastSettings_.reset();
        profilingLastSession_.reset();
        dropped = takeAllLocked();
        sessionRetry_ = 0;
        openFailure_.reset();
        gatePending_ = false;
        sessionWaitCheckDue_.reset();
        notBeforeUptime_ = 0;
        ++generation_;
    }
    // Forgotten, not told: whoever queued them is gone.
    for (const auto& task : dropped) task->finished = true;
}

} // namespace kestrevane
