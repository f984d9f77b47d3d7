/*
 * Gives each network test a reset client, a fresh entry object and recorders for what the client
 * reports. Notifications, failure events and task completions all feed one EventLog, so a test can
 * compare their order across sources. The backend fixture adds a local server and works out answer
 * times by matching the request IDs of "created" and "answered" notifications. Those times let a
 * test move the virtual clock to just before a delayed step. Derived fixtures must run the base
 * SetUp first, because it resets the client they then configure.
 */
#include "tests/network/NetworkTestSupport.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/network/NetworkTask.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/Fixtures.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"

namespace kestrevane::testing {

// ---- recorders ------------------------------------------------------------------------------

void EventLog::add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> EventLog::entries() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a test can walk through it while other threads keep
    // adding.
    return entries_;
}

std::vector<std::string> EventLog::matching(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : entries_) {
        // Searching backwards from position 0 can only match at the start: "post:Request" finds
        // "post:RequestFailure" but not "complete:post:Request". An empty prefix matches every
        // entry.
        if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
    }
    return out;
}

std::size_t EventLog::count(const std::string& prefix) const { return matching(prefix).size(); }

void EventLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::vector<KSVLogLevel> RecordingLogger::level() const {
    std::lock_guard lock(mutex_);
    return levels_;
}

void RecordingLogger::setLevel(std::vector<KSVLogLevel> levels) {
    std::lock_guard lock(mutex_);
    levels_ = std::move(levels);
}

// Keeps the record whatever levels are set; `levels_` is only reported back through level() and
// filters nothing here.
void RecordingLogger::log(const KSVLogObject& object) {
    std::lock_guard lock(mutex_);
    records_.push_back(object);
}

std::vector<KSVLogObject> RecordingLogger::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// The observers hold plain pointers to this log and to `events`, so the log must stay at its
// address and `events` must outlive it. A null `events` records the posts only.
NotificationLog::NotificationLog(std::vector<std::string> names, EventLog* events) {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& name : names) {
        tokens_.push_back(center.addObserver(name, [this, events](const platform::Notification& n) {
            {
                // The post and its uptime are added under one lock, so the same index in both
                // vectors belongs to the same post. The lock is released before `events` takes its
                // own, so the two are not held together.
                std::lock_guard lock(mutex_);
                posts_.push_back(n);
                postUptimes_.push_back(platform::Clock::shared().uptime());
            }
            if (!events) return;
            // Builds for example "post:RequestFailure:timeout:500" from a message "timeout" and a
            // status 500; a part that is absent from the user info is left out.
            std::string entry = "post:" + n.name;
            if (auto message = platform::userInfoValue<std::string>(n.userInfo, "message")) entry += ":" + *message;
            if (auto status = platform::userInfoValue<int>(n.userInfo, "statusCode")) entry += ":" + std::to_string(*status);
            events->add(entry);
        }));
    }
}

NotificationLog::~NotificationLog() {
    // The observers use this object's members, so they have to be removed before those are
    // destroyed.
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::vector<platform::Notification> NotificationLog::posts(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<platform::Notification> out;
    for (const auto& post : posts_) {
        if (post.name == name) out.push_back(post);
    }
    return out;
}

std::vector<double> NotificationLog::postUptimes(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    for (std::size_t i = 0; i < posts_.size(); ++i) {
        // Keeps the order of posts(), so the n-th value here belongs to the n-th post of that
        // name.
        if (posts_[i].name == name) out.push_back(postUptimes_[i]);
    }
    return out;
}

std::string TaskProbe::body() const {
    // The marker covers both a task still waiting and one that failed; only the first result is
    // looked at.
    if (!succeeded()) return "<none>";
    return stringFromData(results.front().value());
}

std::optional<NetworkError> TaskProbe::error() const {
    // No error can mean success or no answer yet, so check done() before reading success into it.
    if (!done() || results.front().isSuccess()) return std::nullopt;
    return results.front().error();
}

SessionContinuation ContinuationProbe::continuation(EventLog* events, std::string label) {
    // The returned function points back to this probe, which must therefore outlive it. With the
    // default label the entries read "continuation:true", "continuation:false:<error>", or
    // "continuation:false:-" when no error text came.
    return [this, events, label](bool success, std::optional<std::string> error) {
        calls.emplace_back(success, error);
        if (events) events->add(label + ":" + (success ? "true" : "false:" + error.value_or("-")));
    };
}

std::string failedAnswerLine(int status) { return "Failed to execute request. Stats code: " + std::to_string(status); }

std::string withoutTransportWords(const std::string& text) {
    const auto lost = text.find("connection lost: ");
    if (lost == std::string::npos) return text;
    // Cutting at the marker also drops a log line's closing parenthesis, so it is put back: "…
    // Stats code: 0 (connection lost: reset)" becomes exactly kLostAnswerLine, while a bare
    // "connection lost: reset" ends at the ellipsis.
    const bool logLine = text.rfind("Failed to execute request.", 0) == 0;
    return text.substr(0, lost) + "connection lost: \u2026" + (logLine ? ")" : "");
}

// ---- fixtures -------------------------------------------------------------------------------

namespace {

std::string failureText(const KSVEvent::Failure& failure) {
    // Indexed by the numeric value of the failure kind, so the names must follow the enum's order,
    // and a new kind needs an entry here or the lookup runs past the end.
    static const char* kinds[] = {"sessionFailure",       "storyFailure",   "inAppMessageFailure", "bannersFailure",
                                  "currentStoryFailure", "networkFailure", "requestFailure"};
    std::string text = std::string("event:") + kinds[static_cast<int>(failure.kind)] + ":" + failure.message;
    if (failure.statusCode) text += ":" + std::to_string(*failure.statusCode);
    return text;
}

} // namespace

void NetworkTest::SetUp() {
    installServices();
    // The client is shared by the whole process and would otherwise bring state from the previous
    // test into this one.
    NetworkServiceTestAccess::reset(network());
    ReachabilityService::shared().stopMonitoring();
    // Has to come before the logger and failure handler are set below, or they would end up on the
    // object being replaced.
    Kestrevane::setShared(std::make_shared<Kestrevane>());

    // Fixed device and application values make what the client reports about its host the same on
    // every machine.
    platform::DeviceInfo device;
    device.systemName = "Linux";
    device.systemVersion = "12";
    device.machine = "x86_64";
    device.kernelRelease = "6.1.0-18-amd64";
    device.model = "Linux";
    device.name = "test-host";
    device.identifierForVendor = kDeviceID;
    platform::DeviceInfo::setCurrent(device);
    platform::AppInfo app;
    app.name = "StoryHost";
    app.bundleIdentifier = kBundleID;
    app.version = "2.4.1";
    app.build = "241";
    platform::AppInfo::setCurrent(app);

    logger = std::make_shared<RecordingLogger>();
    entry().setLogger(logger);
    // The handler captures the fixture; TearDown puts a new entry object in place so that later
    // failures do not reach a destroyed test.
    entry().failureEvent = [this](const KSVEvent::Failure& failure) {
        failures.push_back(failure);
        events.add(failureText(failure));
    };
}

void NetworkTest::TearDown() {
    NetworkServiceTestAccess::reset(network());
    ReachabilityService::shared().stopMonitoring();
    // Blocks still queued may refer to this test, so they are dropped instead of running during
    // the next one.
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    platform::DeviceInfo::setCurrent(std::nullopt);
    platform::AppInfo::resetToSystemDefaults();
}

Settings NetworkTest::user(const std::string& userID, std::optional<std::string> sign,
                           std::optional<std::string> lang) {
    return Settings(userID, std::move(sign), false, {}, std::nullopt, std::nullopt, std::move(lang));
}

Settings NetworkTest::anonymousUser(std::optional<std::string> sign) {
    // The third argument marks the user as anonymous. The ID is passed all the same, so a test can
    // notice if it turns up in a request.
    return Settings("ignored", std::move(sign), true, {});
}

std::shared_ptr<TaskProbe> NetworkTest::queueTask(NetworkServiceAPI api, NetworkServiceMethod method,
                                                  std::optional<RequestParameters> parameters, std::string label,
                                                  std::optional<nlohmann::ordered_json> body) {
    auto probe = std::make_shared<TaskProbe>();
    auto task = std::make_shared<NetworkTask>();
    task->api = api;
    task->method = method;
    task->parametrs = std::move(parameters);
    task->body = std::move(body);
    // The probe owns the task and the task owns this callback, so a strong pointer here would form
    // a cycle and neither would be freed.
    std::weak_ptr<TaskProbe> weak = probe;
    task->complete = [weak, label, this](NetworkResult result) {
        // The event is written first because the result is moved into the probe afterwards. It is
        // recorded even if the test has already let go of the probe.
        events.add("complete:" + label + ":" + (result.isSuccess() ? "ok" : description(result.error())));
        if (auto probe = weak.lock()) probe->results.push_back(std::move(result));
    };
    // Filled in before enqueue(), so the probe is complete however soon the task finishes.
    probe->task = task;
    network().enqueue(task);
    return probe;
}

bool NetworkTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

bool NetworkTest::waitForTimedWork(double seconds) {
    return waitFor([] { return nextTimedWork().has_value(); }, seconds);
}

std::optional<double> NetworkTest::nextTimedWork() {
    const auto next = platform::Clock::shared().nextDue();
    const auto check = NetworkServiceTestAccess::sessionWaitCheckDue(NetworkService::shared());
    // `next` is the earliest due time, so if it is not before the session check there is no other
    // work ahead of it. With the check at 12, a next of 12 gives nothing and a next of 5 gives 5.
    if (next && check && *next >= *check) return std::nullopt;
    return next;
}

void NetworkTest::advance(double seconds) { platform::MainQueue::shared().advance(seconds); }

void NetworkBackendTest::SetUp() {
    NetworkTest::SetUp();
    // Set after the base set-up has reset the client; without this bundle the client would not
    // accept the local backend's certificate.
    network().setCABundlePath(backend.caBundlePath());
    resetLogs();
}

void NetworkBackendTest::resetLogs() {
    // The old log is removed before the events are cleared and before the new one observes, so no
    // post is recorded twice and no old entry stays behind. The `failures` list is not cleared
    // here.
    notifications.reset();
    events.clear();
    notifications = std::make_unique<NotificationLog>(
        std::vector<std::string>{RequestLogNames::CreateRequest, RequestLogNames::AppendResponse, "RequestFailure",
                                 "SessionFailure", "NetworkFailure"},
        &events);
}

void NetworkBackendTest::TearDown() {
    // Observers go first, so nothing the client posts while being reset is recorded; the backend
    // stops last, once the client is done with it.
    notifications.reset();
    NetworkTest::TearDown();
    network().setCABundlePath(std::nullopt);
    backend.stop();
}

std::string NetworkBackendTest::serviceKey() const { return ServiceKeyMaker::make(backend.host()); }

void NetworkBackendTest::start(std::optional<Settings> settings) {
    entry().initWith(serviceKey(), std::nullopt, std::move(settings));
}

std::string NetworkBackendTest::sessionAnswerText() const { return fixtureText("session.json", backend.baseURL()); }

void NetworkBackendTest::routeSession(std::optional<BackendAnswer> answer) {
    backend.route("POST", "/v2/session/open", answer ? *answer : BackendAnswer::jsonText(sessionAnswerText()));
}

std::vector<RecordedRequest> NetworkBackendTest::requestsTo(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& request : backend.requests()) {
        if (request.path == path) out.push_back(request);
    }
    return out;
}

// Reads the client's own notices, not the backend's records, so it includes requests that never
// reached the backend. Only those since the last resetLogs() count.
std::vector<std::string> NetworkBackendTest::createdRequestIDs(const std::string& path) const {
    std::vector<std::string> ids;
    for (const auto& post : notifications->posts(RequestLogNames::CreateRequest)) {
        auto task = platform::userInfoValue<std::shared_ptr<platform::URLSessionDataTask>>(post.userInfo, "request");
        auto id = platform::userInfoValue<std::string>(post.userInfo, "requestID");
        // Both the optional and the pointer inside it are checked, because the user info may lack
        // the entry or hold a null task.
        if (task && *task && id && (*task)->originalRequest().url.path() == path) ids.push_back(*id);
    }
    return ids;
}

::testing::AssertionResult NetworkBackendTest::advanceToJustBefore(const std::string& path, std::size_t answer,
                                                                  double delay) {
    const auto uptimes = answerUptimes(path);
    // Answers are numbered from 1, so 0 is refused along with a number that has not arrived yet.
    if (answer == 0 || uptimes.size() < answer) return ::testing::AssertionFailure() << "answer " << answer << " missing";
    const double due = uptimes[answer - 1] + delay;
    // The client reads the clock right after the answer's notice, on its own thread; the
    // scheduled work is due no earlier than `due`.
    const bool scheduled = waitFor([due] {
        const auto next = nextTimedWork();
        // Allows a millisecond of slack below `due`. Because this looks at the earliest timed
        // work, anything else due sooner keeps the wait from succeeding until it times out.
        return next && *next >= due - 0.001;
    });
    if (!scheduled) {
        const auto next = nextTimedWork();
        return ::testing::AssertionFailure() << "nothing scheduled " << delay << " s after answer " << answer
                                             << " (answered at " << uptimes[answer - 1] << ", next due "
                                             << (next ? std::to_string(*next) : std::string("none")) << ", now "
                                             << platform::Clock::shared().uptime() << ")";
    }
    // For an answer at 100.2 and a delay of 3, `due` is 103.2 and the clock moves to 103.195. If
    // that moment has already passed, the step is 0, since the clock must not go back.
    advance(std::max(0.0, due - 0.005 - platform::Clock::shared().uptime()));
    return ::testing::AssertionSuccess();
}

std::optional<std::string> NetworkBackendTest::sentHeader(const std::string& path, const std::string& name) const {
    std::optional<std::string> value;
    for (const auto& post : notifications->posts(RequestLogNames::CreateRequest)) {
        auto task = platform::userInfoValue<std::shared_ptr<platform::URLSessionDataTask>>(post.userInfo, "request");
        // Each matching request overwrites the value, so the last one decides, even where an
        // earlier request carried a different value.
        if (task && *task && (*task)->originalRequest().url.path() == path) value = (*task)->originalRequest().value(name);
    }
    return value;
}

std::size_t NetworkBackendTest::answersFor(const std::string& path) const { return answerUptimes(path).size(); }

std::vector<double> NetworkBackendTest::answerUptimes(const std::string& path) const {
    auto ids = createdRequestIDs(path);
    const auto posts = notifications->posts(RequestLogNames::AppendResponse);
    const auto uptimes = notifications->postUptimes(RequestLogNames::AppendResponse);
    std::vector<double> out;
    // The two lists are copied under separate locks, so a post arriving in between can make
    // `uptimes` longer. Entries are only appended, so the indexes they share still match.
    for (std::size_t i = 0; i < posts.size() && i < uptimes.size(); ++i) {
        auto id = platform::userInfoValue<std::string>(posts[i].userInfo, "requestID");
        // An answer notice is tied to its path only through the request ID, so it counts only if
        // the matching creation notice was recorded as well.
        if (id && std::find(ids.begin(), ids.end(), *id) != ids.end()) out.push_back(uptimes[i]);
    }
    return out;
}

void NetworkBackendTest::giveSession(const std::string& id) {
    // The last value lies 3600 s after kTestStartDate, in step with the 3600 beside it, so the two
    // should be changed together.
    network().setSession(Session{id, 3600, static_cast<std::int64_t>(kTestStartDate) + 3600});
}

} // namespace kestrevane::testing
