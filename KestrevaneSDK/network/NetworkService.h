#pragma once
// The library's one network client: the host's keys and settings, the server session, the
// queue of requests that need it, and the URL session they run on.
//
// Configuration. A service key that differs from the last one seen (absent and present
// differ) drops the session. A settings value that differs from the last one seen (user id,
// signature, language or anonymous flag; tags and placeholders do not count) first, when
// settings and a session exist, either keeps the old settings and session aside
// (`dashSettings`) and posts "SessionUpdate" because a reader is open, or stops the reading
// statistics of non-anonymous old settings; then, after the store, it posts
// "LayoutDirectionDidChangeNotification" when the language changed and "RefreshLists" when
// old and new settings are both present, empties the cached favorites and, last, drops the
// session. Notifications are posted on the writing thread. Nothing is sent: requests queued
// before the session is dropped (by an observer of those notifications) wait for a new one.
//
// Identity. Both changes start a new identity generation (SessionIdentity.h) in the same step
// that stores the new value, whichever thread writes it. From that moment no request is sent
// with the session of the old identity, a session opening made for it is not stored when its
// answer comes (`storeSession`), and the next request that needs a session opens one for the
// new identity. A session opening carries the identity it was made for in
// its body and in its "X-User-id"; every other request names the user its session was opened
// for.
//
// Base URL. A service key of at least 33 characters may carry the API host: its base64url
// text decodes to bytes whose byte 13 is a length L and whose bytes 14 … 13+L are the host
// XOR-ed with `builtInHostKey` (repeated). Such a key gives "https://" + host + "/v2/"
// whatever `sandBox` says, when the host is a plain host name or address with an optional port
// (anything else is logged once per key and refused); any other key gives `devURL` with
// `sandBox` on, else `prodURL`.
//
// Queue. Requests run one at a time, first in the queue first. A session opening goes to the
// front (a second opening while one is queued joins it: its opener is told the same outcome);
// every other request goes to the end. While no session exists — or the session's stated
// lifetime has run out — every request other than opening, closing and game preloading waits,
// and one session opening is started 0.01 s later on the main queue; a request that has
// waited so for one request time-out (30 s) since its wait began, or since the session it
// waited for was dropped, fails with `task` and a time-out. Each request is
// announced with "CreateRequest" before it starts and "AppendResponse" when its answer
// arrives; answers are handled on the URL session's delegate queue and bound to the request
// that was sent. Every queued task's `complete` runs exactly once, on the main queue — also
// when the queue is emptied (refused access, a failed session opening); a dropped session
// opening tells its openers instead (false, "task"). Retries are bounded: a failed opening
// transport is tried again after 2 s (given up after three in a row), a 424 answer after 1 s
// (given up at the third), a 429 answer after its Retry-After delay or 5 s (given up at the
// third); the session gate starts no opening before the last such delay has passed.
//
// Answers, for the request T that was sent ("dropped" tasks are told as described above).
// A failure carries its cause in its fields: `task` with the answer's HTTP status, or with the
// transport's failure; the tasks a failed answer drops fail with that answer's cause too. The
// reports' texts are fixed and never carry it; every failed answer's log line does ("Failed to
// execute request. Stats code: 404", "… Stats code: 0 (time-out: …)" when no answer came).
//   transport failure   ordinary: T fails (`task` with the transport's failure), next
//                       request starts; no report, a log line.
//                       opening: T is sent again 2 s later; after three in a row the next
//                       try is refused and "Open session failure" is reported.
//   200-299             T succeeds with the body (`task` without one). An opening made for
//                       an identity that has been replaced meanwhile, or (in anonymous mode)
//                       answered while the settings do not name the anonymous user, brings no
//                       session; its answer handler then sees the failure `task`.
//   401 / 402           request failure ("Failed to execute request.", the status) + session
//                       failure ("Access was terminated. …"), the whole queue is dropped; T
//                       fails with `task` and the status.
//   424                 T is sent again 1 s later; at its third 424 the queue is dropped,
//                       a request failure (424) is reported and T fails.
//   429                 a request failure (429) per answer; T is sent again after
//                       Retry-After (delta seconds or HTTP date, at most 60 s) or 5 s; at
//                       its third 429 T fails and the next request starts.
//   other (0 = none)    ordinary: next request starts, request failure, T fails.
//                       opening: queue dropped, session failure "Access was terminated -
//                       Session failure. Check the management console for details.".
// Reports raise their notification on the delegate queue right after "AppendResponse";
// their host events and then the completions follow on the main queue in that order.
//
// Threads: every member may be called from any thread; the state is guarded by one lock
// that is never held while the client calls out (notifications, logs, completions).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/network/ClosingIdentity.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/network/NetworkServiceAPI.h"
#include "KestrevaneSDK/network/NetworkServiceMethod.h"
#include "KestrevaneSDK/network/RequestParameters.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/network/SessionIdentity.h"
#include "KestrevaneSDK/network/SessionWaiters.h"
#include "KestrevaneSDK/models/WebViewRequest.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/net/URLError.h"
#include "KestrevaneSDK/platform/net/URLSession.h"
#include "KestrevaneSDK/util/Mutex.h"

namespace kestrevane {

class NetworkTask;
class Resource;
struct Editor;
struct StoryAsset;

class NetworkService : public NetworkClient {
public:
    static NetworkService& shared();

    /// Base URL when the service key carries no host and `sandBox` is off / on.
    static constexpr const char* prodURL = "https://api.kestrevane.com/v2/";
    static constexpr const char* devURL = "https://api-test.kestrevane.com/v2/";
    /// The 16 characters the host inside a service key is scrambled with. Not a secret: it
    /// only keeps the host from being read at a glance.
    static constexpr std::string_view builtInHostKey = "k3V!r9tQe_Z2w#Lp";

    // ---- configuration (NetworkClient) -------------------------------------------------------
    std::optional<std::string> serviceKey() const override;
    void setServiceKey(std::optional<std::string> key) override;
    std::optional<std::string> testKey() const override;
    void setTestKey(std::optional<std::string> key) override;
    bool sandBox() const override;
    void setSandBox(bool value) override;
    std::optional<Settings> settings() const override;
    void setSettings(std::optional<Settings> settings) override;
    /// True while a settings change that found a session is being applied (it ends when the
    /// write returns).
    bool isSettingsChanging() const override;
    std::optional<Settings> dashSettings() const override;
    bool hasSession() const override;
    void removeCacheFolder() override;

    /// The open session, if any. During a change of user it is the old user's until the change
    /// drops it (after its notifications); no request is sent with it meanwhile.
    std::optional<Session> session() const;
    /// Stores `session` as the session of the current identity (none: drops the session).
    void setSession(std::optional<Session> session);
    /// The session requests are sent with: the open session when it belongs to the current
    /// identity, with the identity it was opened for.
    std::optional<IdentifiedSession> identifiedSession() const;
    /// The current settings and identity generation, read together.
    SessionIdentity currentIdentity() const;
    /// The current identity generation.
    std::uint64_t identityGeneration() const;
    /// Stores `session`, opened for `openedFor`, when that identity is still the current one —
    /// the check and the store are one step, so no change of user can come between them. False
    /// (and nothing stored) once the settings or the service key have changed since.
    bool storeSession(Session session, const SessionIdentity& openedFor);
    /// The settings and session kept aside while a reader was open; cleared by the next
    /// request built.
    std::optional<std::pair<Settings, Session>> deferredSettingsAndSession() const;
    /// The settings and session in force before the last settings change (timing reports).
    std::pair<std::optional<Settings>, std::optional<Session>> previousSettingsAndSession() const;

    // ---- addresses and identity ------------------------------------------------------------
    /// The API base URL for `serviceKey` (see above); recomputed on every call.
    std::string baseURL(const std::optional<std::string>& serviceKey) const;
    /// The endpoint's path relative to the base URL, with its placeholders filled and its
    /// query. Absent parameters give the bare template. Otherwise each placeholder key
    /// ("serverID" for {{storyID}}, "messageID", "bannerPlaceId", "bannerId", "feedID",
    /// "gameID") present in the map fills its token — percent-encoded as one path segment —
    /// and leaves the map; "format" is set to "json"; entries whose text form is empty are
    /// dropped; the rest become the query (RequestParameters.h).
    static std::string composePath(NetworkServiceAPI api, const std::optional<RequestParameters>& parameters);
    /// The User-Agent of every request: "Kestrevane<platform>SDK/<build number>", the machine
    /// identifier, "<system name>/<system version>", "CFNetwork/<networking stack version>",
    /// "Darwin/<kernel release>", "Application/<build> (<bundle id> <version>)". The token
    /// names are part of the backend's format; on Linux they carry libcurl's version and the
    /// kernel release. Missing application values read "unknown". Made again only when the
    /// platform, the application's build or version, or the application or device
    /// information has changed since the last call.
    static std::string userAgent();
    /// The application's bundle identifier (the "X-App-Package-Id" of every request), kept
    /// with the User-Agent.
    static std::optional<std::string> appPackageID();
    /// The same text whose first part is "KestrevaneUGC/<build>" ("unknown" without one).
    static std::string userAgentUGC();

    // ---- queue ----------------------------------------------------------------------------
    /// Queues a task by the rule above and starts the next request when none runs. A
    /// session-opening task must carry `sessionWaiters`; a session-closing task, and a
    /// statistics update while there is a session, get the session and user they speak for
    /// fixed now (`closingIdentity`).
    void enqueue(std::shared_ptr<NetworkTask> task);
    /// Starts the first queued request when none is running (or defers it at the session
    /// gate). Any thread.
    void performNext();

    // ---- session opening -------------------------------------------------------------------
    /// Queues "POST session/open" for the identity `openedFor` (its settings make the body
    /// and the "X-User-id" of the request, whenever it is sent); its answer goes to
    /// `SessionService::handleOpenAnswer` with `openedFor`, `profilingKey` and `complete`.
    /// Without settings in `openedFor`, or without a service key, nothing is queued and the
    /// answer handler gets `settings` / `serviceKey` at once.
    void sessionOpen(SessionIdentity openedFor, std::optional<std::string> profilingKey,
                     SessionContinuation complete);
    /// The body of the session opening for `settings` (key order: "platform", "features",
    /// "user_sign", "anonymous" or "user_id" and "device_id").
    static nlohmann::ordered_json sessionOpenBody(const Settings& settings);
    /// The query parameters of the session opening ("expand", "fields").
    static RequestParameters sessionOpenParameters();
    /// The continuation of an opening started by the gate: success runs the queue on the main
    /// queue; "settings" tries once more 0.5 s later (continuing with `retrySessionOpened`);
    /// any other failure empties the queue (the session service has reported it).
    void gateSessionOpened(bool success, std::optional<std::string> error);
    /// The continuation of that second try: success runs the queue; failure empties it and
    /// reports "Open session failure".
    void retrySessionOpened(bool success);
    /// How the last session opening failed (with its HTTP status or transport failure;
    /// `settings` when no settings were given); nothing once an opening succeeded or before
    /// any failed.
    std::optional<NetworkError> sessionOpenFailure() const;

    // ---- generic request and endpoint operations -------------------------------------------
    // Each operation queues one request and hands its completion the raw answer on the main
    // queue, exactly once (answered, failed, or dropped with the queue). Without a service key
    // the completion gets `serviceKey` synchronously, before the call returns, and nothing is
    // queued. None of them tests reachability, decodes or reports; the caller does. A timed
    // operation starts its timing (Profiling) just before queuing and ends it before its
    // completion runs, whatever the result. Names from outside fill path placeholders as one
    // escaped segment (composePath).
    using Completion = std::function<void(NetworkResult)>;
    using StatisticRows = std::vector<std::vector<std::int64_t>>;
    /// True for a delivered batch. False hands back every row of the batch: the caller keeps
    /// them (ahead of rows gathered since) and forgets its last-sent digest.
    using StatisticCompletion = std::function<void(bool success, StatisticRows unsentRows)>;
    using TextCompletion = std::function<void(Result<std::string, NetworkError>)>;

    /// Where an operation's completion runs. `main`: on the main queue (as above). `answer`:
    /// where the outcome is known — for an answer on a serial queue of answers (in the order
    /// they came, apart from the URL session's delegate queue), for a
    /// task dropped with the queue on the main queue, without a service key on the caller's
    /// thread — for a caller that decodes a large answer off the main queue and hands the main
    /// queue only the result. Still exactly once.
    enum class CompletionQueue { main, answer };

    /// Queues `method` `api` (a session opening to the front — refused with `task` while one
    /// is queued —, anything else to the end, resetting `sessionRetry`) and runs the queue.
    void request(NetworkServiceMethod method, NetworkServiceAPI api, std::optional<RequestParameters> parametrs,
                 std::optional<nlohmann::ordered_json> body, Completion complete,
                 CompletionQueue queue = CompletionQueue::main);
    /// PUT `api` with the id under `key` and the body {"data": `data` as JSON text}; the
    /// answer is ignored. Sends nothing when `data` is not a JSON object or cannot be written
    /// as JSON text (a non-finite number, text that is not UTF-8).
    void putContentData(const nlohmann::ordered_json& data, const std::string& id, const std::string& key,
                        NetworkServiceAPI api);

    // Stories and feeds (NetworkServiceStoryOperations.cpp).
    /// GET "feed/{feed or "default"}" (tags, "options[pos]", "test"), timed "api_story_list";
    /// with `favorite`: GET "story" (favorite=1, "test"), timed "api_favorite_list".
    void getFeed(const std::string& feed, const std::vector<std::string>& tags, bool favorite, Completion complete,
                 CompletionQueue queue = CompletionQueue::main);
    /// GET "story" (favorite=1, fields), timed "api_favorite_item"; never the test key.
    void getFavoriteCovers(Completion complete);
    /// GET the content of a story, user story, in-app message or banner, timed "api_story".
    void getStoryContent(const std::string& id, StoryType type, Completion complete);
    /// GET "story/{id}" (expand=script, "test", once=1 when `once`), timed "api_story".
    void getSingleStoryScript(const std::string& id, bool once, Completion complete);
    /// GET "feed/{feed or "onboarding"}/onboarding" (tags, limit unless 0, "options[pos]",
    /// "test"), timed "api_onboarding".
    void getOnboardingFeed(const std::string& feed, std::int64_t limit, const std::vector<std::string>& tags,
                           Completion complete);
    /// GET "ugc/feed", with the filter map as "f[<key>]" pairs when given.
    void getUGCFeed(const std::optional<nlohmann::ordered_json>& payload, Completion complete);
    /// GET "ugc/editor-config".
    void getEditorConfig(Completion complete);
    /// POST "story-like/{id}" {"value": value}, timed "api_like".
    void setLike(const std::string& id, std::int64_t value, Completion complete);
    /// POST (on) or DELETE (off) "story-favorite/{id}" {"value": value}, timed "api_favorite".
    void setFavorite(const std::string& id, bool value, Completion complete);
    /// DELETE "story-favorite/{id}" {"value": false}, timed "api_favorite".
    void removeFavorite(const std::string& id, Completion complete);
    /// DELETE "story-favorite", timed "api_favorite_remove_all".
    void removeAllFavorites(Completion complete);
    /// GET "story-share/{id}".
    void getShareContent(const std::string& id, Completion complete);
    /// A story page's script data (see putContentData).
    void putStoryData(const nlohmann::ordered_json& data, const std::string& id);

    // Messages, banners, games, reading statistics (NetworkServiceMessageOperations.cpp).
    void getInAppMessages(const std::optional<std::vector<std::string>>& ids, const std::vector<std::string>& tags,
                          Completion complete);
    void getInAppMessage(const std::string& id, Completion complete);
    void getInAppMessageLimit(const std::vector<std::string>& ids, Completion complete);
    void putInAppMessageData(const nlohmann::ordered_json& data, const std::string& id);
    void getBannerPlace(const std::string& id, const std::vector<std::string>& tags, Completion complete);
    void putBannerData(const nlohmann::ordered_json& data, const std::string& id);
    /// POST "game/{id}/launch" {"demoMode": …}, timed "api_story".
    void launchGame(const std::string& id, Completion complete);
    void putGameData(const nlohmann::ordered_json& data, const std::string& id);
    /// POST "game/{gameID}/logger" with the record as body, timed "game_logger".
    void sendGameLog(const std::string& gameID, const nlohmann::ordered_json& body, Completion complete);
    /// GET "game/preload" (sent without a session).
    void preloadGames(Completion complete);
    /// POST "session/update" (or "session/close" when `close`) {"data": rows}, timed
    /// "api_session_update" / "api_session_close"; `complete` gets the outcome (see
    /// StatisticCompletion).
    void sendStatisticV1(StatisticRows rows, bool close, StatisticCompletion complete);

    // ---- content pages (NetworkServiceContentHTML.cpp) -----------------------------------
    /// Points every shared asset's key in `html` at "story-asset://<filename>" (on the calling
    /// thread), then, on the utility queue, stores the text as "<name>.html" in the cache
    /// folder (creating the library's folders when missing) and records it in the cache
    /// index; a page already on disk under that name is reused as it is and recorded anew (on
    /// top, whether or not the index held it). `complete` runs once on the main queue with the
    /// page's path, or with `file` when a folder cannot be made, the text is not UTF-8 or the
    /// write fails. A name that is not one safe path component is
    /// stored under its MD5 text (recorded under "<name>.html" all the same).
    void writeContentHTML(const std::string& html, const std::string& name, TextCompletion complete);

    // ---- upload server (NetworkServiceUploadServer.cpp) ------------------------------------
    /// GET "ugc/upload-server", timed "editor_get_upload_server": success with the answer's
    /// "url" text as it is; `task` for an answer without one; the request's own failure
    /// otherwise. Offline it reports "No internet connection" (host event, "NetworkFailure")
    /// and fails with `task` without sending. `complete` runs once, on the main queue.
    void getUploadServerEndpoint(TextCompletion complete);

    // ---- timing reports (NetworkServiceTimings.cpp) ----------------------------------------
    /// Roots timing reports go to (never the service key's host).
    static constexpr const char* profilingProdRoot = "https://api.kestrevane.com/";
    static constexpr const char* profilingDevRoot = "https://api-test.kestrevane.com/";
    /// Sends one timing report: POST <root>"profiling/timing?" with s (session), u (user), ts,
    /// c (region, when the locale has one), n = `name`, v = `time`, each value escaped; only
    /// "User-Agent" is sent, no body; the answer is ignored and nothing is retried or posted.
    /// "api_session_close" speaks for the session and settings in force before the last
    /// settings change. Nothing is sent without the session and settings it speaks for.
    void sendProfilingData(const std::string& name, std::int64_t time);
    /// The address such a report would go to now, or nothing when none would be sent.
    std::optional<platform::URL> profilingReportURL(const std::string& name, std::int64_t time) const;

    // ---- cached file downloads (NetworkServiceDownloads.cpp) ------------------------------
    // A GET to the address (15 s idle time-out) with the download headers ("User-Agent",
    // "Accept-Language", "X-App-Package-Id", "X-Request-id", and "X-Device-Id" with device ids
    // on and not anonymous; never the key, session or user), announced with "CreateRequest"
    // (dataType 0) and, for a 200 answer, "AppendResponse". The file is kept in the LRU cache
    // folder as `cachedFileName(url)` and recorded in the cache index (key and link key: the
    // MD5 text of the address); a later call for the same address that finds the record and
    // the readable file (for images: decodable) is answered from disk without any request or
    // notice. Only a 200 answer is stored (images: only an "image/…" answer that decodes).
    // `complete` is called exactly once: from disk before the call returns, on the caller's
    // thread; after a download on the download session's delegate queue. Failures carry the
    // URL session's error, or: a non-200 answer `badServerResponse`, an answer that is no
    // image `cannotDecodeContentData`, a folder that cannot be made `cannotCreateFile`, a
    // file that cannot be written `cannotWriteToFile`.
    template <class T>
    using DownloadResult = Result<T, platform::URLError>;
    using ImageCompletion = std::function<void(DownloadResult<platform::Image::Pointer>)>;
    using FileCompletion = std::function<void(DownloadResult<std::string>)>;
    /// The local file URL, or nothing on failure, with the caller's index.
    using VideoCompletion = std::function<void(std::optional<platform::URL>, int index)>;
    void getImage(const platform::URL& url, ImageCompletion complete);
    /// Succeeds with the full path of the local copy.
    void getFile(const platform::URL& url, FileCompletion complete);
    /// As getFile, but `complete` always runs on the main queue.
    void downloadVideoFile(const platform::URL& url, int index, VideoCompletion complete);
    /// MD5 text of the address + "." + its path extension (the extension is left out when it
    /// would not keep the name one plain file name).
    static std::string cachedFileName(const platform::URL& url);

    // ---- slide resources (ResourceDownloads.cpp) -------------------------------------------
    /// Brings one slide resource into the LRU cache folder under `Resource::cacheFileName()`.
    /// A resource whose `url` is no http or https URL completes at once, before returning:
    /// success with "" for an image placeholder, `task` otherwise. A name that is not one
    /// plain file name (a server key holding "/" …, or a cache index's name) is never used as
    /// a path: `task`, nothing fetched. A file on disk is read (announced with
    /// "CreateCacheRequest" / "AppendCacheResponse") and answered without a request;
    /// otherwise a GET with the download headers (15 s) on the client's session, announced
    /// with "CreateRequest" (dataType 0) and "AppendResponse" (not after a transport error).
    /// A 2xx answer with a body is written (atomically, unless a file appeared meanwhile).
    /// Success carries the bytes in base64; any failure (transport, non-2xx, unreadable file,
    /// failed write) is `task`. Except for the no-URL case `complete` runs once, on the main
    /// queue. Records nothing in the cache index.
    void downloadResource(const Resource& resource, TextCompletion complete);

    // ---- session fonts (FontLoader.cpp) ----------------------------------------------------
    /// Makes the fonts of `fonts` from `index` on available to the process, one after another,
    /// then calls `complete` exactly once (on a background queue). Each font is fetched once
    /// (a plain GET on the client's session, no header of the library) into `fontsFolderPath()`:
    /// a font with a listed `sha1` under that SHA-1 text (a stored copy that no longer matches
    /// is fetched again), any other under the last segment of its address's path when that is
    /// one plain file name (else its MD5 text), found there by the next run without a request.
    /// A body is kept and registered only when it matches the listed size (when > 0) and SHA-1
    /// (when listed) and is a font; any failure skips the font. A font already registered
    /// counts as done.
    void downloadFonts(std::vector<StoryAsset> fonts, std::int64_t index, std::function<void()> complete);
    /// "<caches>/KestrevaneFonts" (beside the library's folder, kept when it is cleared).
    static std::string fontsFolderPath();

    // ---- editor bundle (EditorBundleDownload.cpp) ------------------------------------------
    /// Installs the bundle of `editor` (its archive `zipURL`) at `path`/`editor.version()` and
    /// answers the path of its "index.html" (see EditorBundleDownload.cpp for the steps and
    /// notifications). Failures: `editor` with "The url of the editor's archive is not
    /// correct" (also for a version that is not one plain file name; before returning),
    /// "Unable to load the editor's archive" or "The editor's archive could not be unpacked"
    /// (main queue). An existing bundle folder answers at once, before returning. `complete`
    /// runs exactly once.
    void downloadEditorArchive(const Editor& editor, const std::string& path, TextCompletion complete);

    // ---- page API requests (NetworkServiceWebView.cpp) -------------------------------------
    // A page script's request, sent beside the queue (opening a session first when none
    // exists; offline nothing is sent):
    // - URL: the API base URL + `url` + ("?" + `parametrs` when not empty), percent-encoded
    //   with the query set. A request whose path would leave the base (a "." or ".." segment)
    //   is refused; an address in `url` stays text under the base, so every request goes to
    //   the API host.
    // - `method` must be an HTTP token; the body (the UTF-8 bytes of `data`) is sent only for
    //   "POST", "PUT" and "PATCH" with non-empty `data`.
    // - Headers, in this order: "User-Agent", "Accept-Language", "Content-Type" and "Accept"
    //   "application/json", "Cache-Control" "no-cache", "Authorization", "Auth-Session-Id",
    //   "X-App-Package-Id", "X-Request-id", "X-Device-Id" and "X-User-id" unless anonymous;
    //   then the page's own, which replace standard ones of the same name except
    //   "Authorization", "Auth-Session-Id", "Host", "Content-Length" and "Transfer-Encoding"
    //   (ignored). A page header whose name is not a token or whose value holds CR, LF or NUL
    //   refuses the request.
    // The answer (always delivered, once, on the main queue):
    //   {"status": "<HTTP code>", "headers": {...}, "data": "<body as UTF-8, U+FFFD for bad bytes>"}
    //   {"status": "12163", "data": null, "headers": null}   offline, or no session could be opened
    //   {"status": "12002", "data": null, "headers": null}   the request timed out
    //   {"status": "0", "data": null, "headers": null}       refused (invalid URL, method or
    //                                                        header) or another transport failure
    // Every status is handed on as it is (401, 429, 5xx …): no retry, no decoding.
    using WebViewCompletion = std::function<void(Result<nlohmann::ordered_json, NetworkError>)>;
    void webViewRequest(const WebViewRequest& with, WebViewCompletion complete);

    /// The configuration the client's URL sessions are made with (with the CA bundle set).
    platform::URLSessionConfiguration sessionConfiguration() const;

    // ---- inspection and configuration -------------------------------------------------------
    /// Tasks in the queue (waiting or running).
    std::size_t queuedTaskCount() const;
    /// True while a request is being built, is in flight or waits for its retry.
    bool performTask() const;
    /// Failed session openings in a row.
    std::int64_t sessionRetry() const;
    /// The URL session requests run on, made when there is none yet (on first use, and again
    /// after the CA bundle changed).
    std::shared_ptr<platform::URLSession> createURLSessionIfNeeded();
    /// Makes the client's URL sessions trust the CA certificates of the PEM file at `path`
    /// instead of the system's (a host whose server has a private certificate authority);
    /// nullopt returns to the system's. The session is made afresh at the next request.
    void setCABundlePath(std::optional<std::string> path);

private:
    friend struct NetworkServiceTestAccess;
    NetworkService() = default;

    /// Back to the state of a new client: no keys, settings or session, an empty queue; work
    /// scheduled before is ignored. Keeps the CA bundle.
    void reset();
    /// Sends timing reports to `root` (with its trailing "/") instead of the fixed roots;
    /// nullopt restores them.
    static void setProfilingRoot(std::optional<std::string> root);
    /// Idle time-out of page requests in seconds; nullopt restores 30.
    static void setWebViewRequestTimeout(std::optional<double> seconds);
    /// Idle time-out of queued requests in seconds; nullopt restores 30.
    static void setRequestTimeout(std::optional<double> seconds);
    /// The idle time-out queued requests are sent with.
    static double requestTimeout();

    struct Snapshot;

    static std::string baseURLFor(const std::optional<std::string>& serviceKey, bool sandBox);

    std::uint64_t generation() const;
    bool isQueued(const std::shared_ptr<NetworkTask>& task) const KSV_REQUIRES(mutex_);
    void removeLocked(const std::shared_ptr<NetworkTask>& task) KSV_REQUIRES(mutex_);
    void releaseLocked(const std::shared_ptr<NetworkTask>& task) KSV_REQUIRES(mutex_);
    std::vector<std::shared_ptr<NetworkTask>> takeAllLocked() KSV_REQUIRES(mutex_);
    ClosingIdentity closingIdentityLocked(bool anonymous) const KSV_REQUIRES(mutex_);
    /// The held session when it belongs to the current identity.
    const IdentifiedSession* currentSessionLocked() const KSV_REQUIRES(mutex_);
    /// Starts a new identity generation; the held session stays held until it is dropped.
    void newIdentityLocked() KSV_REQUIRES(mutex_);
    void scheduleGate(std::uint64_t generation);
    // Waiting for a session (NetworkServiceQueue.cpp). A queued request that needs a session
    // and has none (its wait began, or the session it waited for was dropped) gets one request
    // time-out to see one come; past that it fails (`task` with a time-out), whatever became
    // of the openings meanwhile. A session of the current identity ends every wait.
    /// Gives every queued request that needs a session and has no deadline yet one from now.
    void startSessionWaitsLocked() KSV_REQUIRES(mutex_);
    /// Clears every deadline: a session of the current identity is there.
    void endSessionWaitsLocked() KSV_REQUIRES(mutex_);
    /// Schedules the check of the earliest deadline when none is scheduled before it. Any thread.
    void armSessionWaitCheck();
    /// Fails the requests whose wait has run out (off the main queue) and lets the queue go on.
    void endExpiredSessionWaits(std::uint64_t generation);
    /// The request of the queue's first task with the library's headers and body, as a data
    /// task not yet started (the runner announces and starts it).
    std::shared_ptr<platform::URLSessionDataTask> getTaskWith(const std::shared_ptr<NetworkTask>& model,
                                                              const Snapshot& snapshot);

    // Answers (NetworkServiceResponse.cpp).
    void taskHandler(const std::shared_ptr<NetworkTask>& task, const std::string& requestID,
                     std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                     std::optional<platform::URLError> error);
    void handleSuccess(const std::shared_ptr<NetworkTask>& task, std::shared_ptr<const Data> data);
    void handleAccessRefused(const std::shared_ptr<NetworkTask>& task, int status);
    void handleFailedDependency(const std::shared_ptr<NetworkTask>& task);
    void handleTooManyRequests(const std::shared_ptr<NetworkTask>& task,
                               const std::optional<platform::HTTPURLResponse>& response);
    void handleOtherStatus(const std::shared_ptr<NetworkTask>& task, int status);
    /// Takes `task` out of the queue as failed and lets the queue go on; then its completion
    /// hears `failure`, after `report` (when given) has run.
    void failTask(const std::shared_ptr<NetworkTask>& task, const NetworkError& failure,
                  const std::function<void()>& report = {});
    void retryFailedDependency(const std::shared_ptr<NetworkTask>& task, std::uint64_t generation);
    void resendHeld(const std::shared_ptr<NetworkTask>& task, std::uint64_t generation, bool countsAsOpenFailure);
    /// An opening made for the identity that is still the client's.
    bool isForCurrentIdentity(const NetworkTask& task) const;
    /// The check a successful opening's answer must pass to bring a session: made for the
    /// current identity and, in anonymous mode, answered while the settings name the anonymous
    /// user ("KSV_ANONYMOUS").
    bool passesIdentityCheck(const NetworkTask& task) const;
    void noteOpenFailure(std::optional<NetworkError> failure);
    /// `task` with the cause of the last failed session opening.
    NetworkError openFailureForWaiters() const;

    /// Hands `result` to the task's completion on the main queue, once.
    static void deliver(const std::shared_ptr<NetworkTask>& task, NetworkResult result);
    /// Tells dropped tasks: their completion gets `error` (a session opening's waiters get
    /// false and its text form), each once, on the main queue.
    static void finishDropped(const std::vector<std::shared_ptr<NetworkTask>>& tasks, const NetworkError& error);

    mutable Mutex mutex_;
    // configuration
    std::optional<std::string> serviceKey_ KSV_GUARDED_BY(mutex_);
    std::optional<std::string> lastServiceKey_ KSV_GUARDED_BY(mutex_);
    std::optional<std::string> testKey_ KSV_GUARDED_BY(mutex_);
    bool sandBox_ KSV_GUARDED_BY(mutex_) = false;
    std::optional<Settings> settings_ KSV_GUARDED_BY(mutex_);
    std::optional<Settings> lastSettings_ KSV_GUARDED_BY(mutex_);
    bool isSettingsChanging_ KSV_GUARDED_BY(mutex_) = false;
    std::uint64_t identityGeneration_ KSV_GUARDED_BY(mutex_) = 1; // see SessionIdentity.h
    std::optional<std::pair<Settings, Session>> dashSettings_ KSV_GUARDED_BY(mutex_);
    std::optional<IdentifiedSession> session_ KSV_GUARDED_BY(mutex_); // possibly of an identity replaced meanwhile
    std::optional<Settings> profilingLastSettings_ KSV_GUARDED_BY(mutex_);
    std::optional<Session> profilingLastSession_ KSV_GUARDED_BY(mutex_);
    // queue
    std::deque<std::shared_ptr<NetworkTask>> taskQueue_ KSV_GUARDED_BY(mutex_);
    std::shared_ptr<NetworkTask> current_ KSV_GUARDED_BY(mutex_); // the task whose request is built, in flight or held
    std::int64_t sessionRetry_ KSV_GUARDED_BY(mutex_) = 0;
    std::optional<NetworkError> openFailure_ KSV_GUARDED_BY(mutex_);
    bool gatePending_ KSV_GUARDED_BY(mutex_) = false;
    std::optional<double> sessionWaitCheckDue_ KSV_GUARDED_BY(mutex_); // uptime of the earliest check scheduled
    double notBeforeUptime_ KSV_GUARDED_BY(mutex_) = 0; // no session opening is started before this (Retry-After)
    std::uint64_t generation_ KSV_GUARDED_BY(mutex_) = 1;
    // transport
    std::shared_ptr<platform::URLSession> urlSession_ KSV_GUARDED_BY(mutex_);
    std::optional<std::string> caBundlePath_ KSV_GUARDED_BY(mutex_);
};

} // namespace kestrevane
