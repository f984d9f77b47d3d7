// URL sessions against the real local HTTPS backend.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/net/URLSession.h"
#include "testing/LocalBackend.h"
#include "testing/platform/dispatch/QueueDriver.h"

namespace kestrevane::platform {
namespace {

using testing::BackendAnswer;
using testing::LocalBackend;

constexpr double kWait = 10; // upper bound for real I/O; tests finish as soon as it is done

// Keeps absent data apart from an empty body: the first gives a placeholder text, the second an
// empty string, and several tests depend on the difference.
std::string text(const std::optional<Data>& data) { return data ? stringFromData(*data) : std::string("<none>"); }

// A SHA-256 digest has 32 bytes, so the buffer is 4 * ((32 + 2) / 3) + 1 = 45 characters: 44 of
// Base64 and one for the NUL that EVP_EncodeBlock appends. Resizing to its return value, 44, drops
// the NUL.
std::string sha256Base64(const Data& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest,
                                                        static_cast<int>(length))));
    return out;
}

// What completion handlers received, filled on the delegate queue. Handlers hold it shared,
// so a late call never touches a finished test's stack.
struct Completions : std::enable_shared_from_this<Completions> {
    // One completion as the handler saw it. Data tasks fill data, download tasks fill fileURL and
    // fileContents; queueLabel is taken inside the handler, since the queue can be known only
    // there.
    struct Call {
        std::optional<Data> data;
        std::optional<URL> fileURL;
        std::string fileContents;
        std::optional<HTTPURLResponse> response;
        std::optional<URLError> error;
        std::string queueLabel;
    };

    // shared_from_this needs the object to be owned by a shared_ptr already, which is why tests
    // make it with make_shared. The handler's copy keeps the object alive until the session lets
    // the handler go.
    URLSessionDataTask::CompletionHandler dataHandler() {
        return [self = shared_from_this()](std::optional<Data> data, std::optional<HTTPURLResponse> response,
                                           std::optional<URLError> error) {
            std::lock_guard lock(self->mutex);
            self->calls.push_back({std::move(data), std::nullopt, {}, std::move(response), std::move(error),
                             DispatchQueue::currentLabel()});
        };
    }
    URLSessionDownloadTask::CompletionHandler downloadHandler() {
        return [self = shared_from_this()](std::optional<URL> file, std::optional<HTTPURLResponse> response,
                                           std::optional<URLError> error) {
            std::string contents;
            if (file) {
                // The file has to be read inside the handler because it is removed once the
                // handler has returned. This is done before the lock is taken, so that a waiting
                // test can still call count() meanwhile.
                std::ifstream in(file->path(), std::ios::binary);
                contents.assign(std::istreambuf_iterator<char>(in), {});
            }
            std::lock_guard lock(self->mutex);
            self->calls.push_back({std::nullopt, std::move(file), std::move(contents), std::move(response), std::move(error),
                             DispatchQueue::currentLabel()});
        };
    }
    std::size_t count() const {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    bool waitFor(std::size_t n) const {
        // Runs main-queue work while it waits, so completions that depend on that queue can still
        // arrive. It returns false after kWait seconds. More than n completions satisfy it too,
        // which is why tests for exactly one also use countAfterSettling.
        return MainQueue::shared().waitPumping([&] { return count() >= n; }, kWait);
    }
    // Once every transfer and queue item has ended, a wrongly repeated completion has shown up.
    std::size_t countAfterSettling() const {
        const auto outcome = QueueDriver::settle();
        EXPECT_TRUE(outcome.settled) << outcome.describe();
        return count();
    }
    // Returns a copy made under the lock, so the caller can inspect it while handlers go on adding
    // calls, which may move the vector's elements.
    Call at(std::size_t index) const {
        std::lock_guard lock(mutex);
        return calls.at(index);
    }

    mutable std::mutex mutex;
    std::vector<Call> calls;
};

// Gives each test its own backend and a session configured for it, so request and connection
// counts are not mixed with those of other tests.
class URLSessionTest : public ::testing::Test {
protected:
    // Runs one request to its end and returns its completion. Without a session argument the
    // fixture's own is used. On a time-out the test is marked failed and an empty Call comes back,
    // so a caller has to check error or response before it dereferences them.
    Completions::Call load(URLRequest request, const std::shared_ptr<URLSession>& on = nullptr) {
        auto completions = std::make_shared<Completions>();
        (on ? on : session)->dataTask(std::move(request), completions->dataHandler())->resume();
        EXPECT_TRUE(completions->waitFor(1));
        return completions->count() > 0 ? completions->at(0) : Completions::Call{};
    }
    URLRequest request(std::string_view path) { return URLRequest(backend.url(path)); }

    // Declared before session because session's initialiser asks it for a configuration; members
    // are also destroyed in reverse, so the session reference goes first.
    LocalBackend backend;
    std::shared_ptr<URLSession> session = URLSession::make(backend.sessionConfiguration());
};

// ---- requests and answers ----------------------------------------------------------------

TEST_F(URLSessionTest, GetSendsHeadersInOrderAndDeliversTheAnswerOnTheDelegateQueue) {
    backend.route("GET", "/v2/feed", BackendAnswer::jsonText(R"({"ok":true})").withHeader("X-Answer", "42"));
    auto configuration = backend.sessionConfiguration();
    configuration.httpAdditionalHeaders.setValue("Session/1", "User-Agent");
    // The session and the request both set X-Source, with different values, while User-Agent comes
    // from the session alone; the checks at the end show what was sent in each case.
    configuration.httpAdditionalHeaders.setValue("session", "X-Source");
    auto custom = URLSession::make(configuration);

    URLRequest get = request("/v2/feed?format=json&tags=a%2Cb");
    get.setValue("Bearer key", "Authorization");
    get.setValue("request", "X-Source");
    const auto call = load(get, custom);

    ASSERT_FALSE(call.error) << call.error->description;
    ASSERT_TRUE(call.response);
    EXPECT_EQ(call.response->statusCode, 200);
    EXPECT_EQ(text(call.data), R"({"ok":true})");
    EXPECT_EQ(call.response->value("x-answer"), "42");
    EXPECT_EQ(call.response->mimeType, "application/json");
    // The JSON text {"ok":true} is 11 bytes long.
    EXPECT_EQ(call.response->expectedContentLength, 11);
    EXPECT_EQ(call.response->url, backend.url("/v2/feed?format=json&tags=a%2Cb"));
    EXPECT_EQ(call.queueLabel, "URLSession.delegateQueue");

    const auto recorded = backend.lastRequest();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->method, "GET");
    EXPECT_EQ(recorded->path, "/v2/feed");
    // The query is sent with its escape untouched; queryValue decodes %2C into the comma.
    EXPECT_EQ(recorded->query, "format=json&tags=a%2Cb");
    EXPECT_EQ(recorded->queryValue("tags"), "a,b");
    EXPECT_EQ(recorded->header("Authorization"), "Bearer key");
    EXPECT_EQ(recorded->header("User-Agent"), "Session/1");
    EXPECT_EQ(recorded->header("X-Source"), "request"); // the request's own field wins
    EXPECT_EQ(recorded->header("Expect"), std::nullopt);
}

// A fragment belongs to the caller: it is never sent, and the answer names the address that
// answered.
TEST_F(URLSessionTest, TheFragmentIsNeitherSentNorPartOfTheAnswersAddress) {
    backend.route("GET", "/v2/feed", BackendAnswer::jsonText(R"({"ok":true})"));
    const auto call = load(request("/v2/feed?format=json#stories"));

    ASSERT_FALSE(call.error) << call.error->description;
    ASSERT_TRUE(call.response);
    EXPECT_EQ(call.response->url, backend.url("/v2/feed?format=json"));
    const auto recorded = backend.lastRequest();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->path, "/v2/feed");
    EXPECT_EQ(recorded->query, "format=json");
}

TEST_F(URLSessionTest, SendsMethodsAndBodies) {
    backend.route("*", "/v2/echo", [](const testing::RecordedRequest& r) {
        return BackendAnswer::text(r.method + ":" + r.body);
    });
    struct Case {
        const char* method;
        std::optional<std::string> body;
        const char* expected;
    };
    const Case cases[] = {
        {"POST", std::string(R"({"a":1})"), R"(POST:{"a":1})"},
        {"POST", std::nullopt, "POST:"},
        {"PUT", std::string("put-body"), "PUT:put-body"},
        {"PATCH", std::string(5000, 'x'), nullptr},
        {"DELETE", std::nullopt, "DELETE:"},
        {"GET", std::nullopt, "GET:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        URLRequest r = request("/v2/echo");
        r.httpMethod = c.method;
        r.setValue("application/json", "Content-Type");
        if (c.body) r.httpBody = dataFromString(*c.body);
        const auto call = load(r);
        ASSERT_FALSE(call.error);
        // A null expected text means the echo is worked out from the body, which saves spelling
        // out the 5000 characters of the PATCH case. Such a case must have a body, because it is
        // dereferenced here.
        const std::string expected = c.expected ? c.expected : std::string(c.method) + ":" + *c.body;
        EXPECT_EQ(text(call.data), expected);
        EXPECT_EQ(backend.lastRequest()->header("Content-Type"), "application/json");
    }
}

// A body sent from parts: bytes and files in order, files read while sending; the saved body
// is what the server got.
TEST_F(URLSessionTest, BodiesFromPartsArriveWholeAndUnreadableFilesFailTheTask) {
    const std::string folder = FileManager::temporaryDirectory();
    const std::string big = folder + "/parts-big.bin";
    const std::string empty = folder + "/parts-empty.bin";
    std::string bigBytes;
    // 31 is odd, so every full run of 256 bytes holds each byte value once, NUL and line ends
    // included. The 17 extra bytes make the size, 3145745, no multiple of a power-of-two buffer,
    // so reading the file through one ends with a short read.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) bigBytes += static_cast<char>(i * 31);
    std::ofstream(big, std::ios::binary) << bigBytes;
    std::ofstream(empty, std::ios::binary).flush();
    backend.saveBodies("*", "/v2/parts");
    backend.route("*", "/v2/parts", BackendAnswer::text("kept"));
    // A redirect that keeps the method sends the body again from its start.
    backend.route("POST", "/v2/moved", BackendAnswer::empty(307).withHeader("Location", "/v2/parts"));
    struct Case {
        const char* name;
        const char* path;
        const char* method;
        std::vector<URLRequestBodyPart> parts;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"bytes and a file", "/v2/parts", "POST",
         {URLRequestBodyPart::data("head\r\n"), URLRequestBodyPart::file(big), URLRequestBodyPart::data("\r\ntail")},
         "head\r\n" + bigBytes + "\r\ntail"},
        {"an empty file only", "/v2/parts", "PUT", {URLRequestBodyPart::file(empty)}, ""},
        {"redirected", "/v2/moved", "POST", {URLRequestBodyPart::data("a"), URLRequestBodyPart::file(big)}, "a" + bigBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        URLRequest r = request(c.path);
        r.httpMethod = c.method;
        r.httpBodyParts = c.parts;
        const auto call = load(r);
        ASSERT_FALSE(call.error) << call.error->description;
        EXPECT_EQ(text(call.data), "kept");
        // In the redirected case this is the second request, the one to /v2/parts; 307 keeps POST,
        // so method and body are checked there as in the direct cases.
        const auto received = backend.lastRequest();
        EXPECT_EQ(received->method, c.method);
        ASSERT_TRUE(received->bodyFile);
        std::ifstream in(*received->bodyFile, std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(in)), {});
        // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not megabytes of
        // binary text.
        EXPECT_TRUE(body == c.expected) << "sent " << body.size() << " bytes of " << c.expected.size();
    }

    const std::size_t before = backend.requestCount();
    // A path that does not exist and a directory. Each follows a readable part, so a task that
    // opened its files only on reaching them could already have contacted the server.
    for (const std::string& unreadable : {folder + "/parts-missing.bin", folder}) {
        URLRequest r = request("/v2/parts");
        r.httpMethod = "POST";
        r.httpBodyParts = std::vector<URLRequestBodyPart>{URLRequestBodyPart::data("x"), URLRequestBodyPart::file(unreadable)};
        const auto call = load(r);
        ASSERT_TRUE(call.error) << unreadable;
        EXPECT_EQ(call.error->code, URLError::Code::cannotOpenFile) << unreadable;
    }
    EXPECT_EQ(backend.requestCount(), before) << "nothing is sent for a body that cannot be read";
    std::remove(big.c_str());
    std::remove(empty.c_str());
}

// Requests of a session share its kept-alive connection (and so its transfer handles): no
// method, body or header field of one request may reach the next.
TEST_F(URLSessionTest, AKeptAliveConnectionCarriesEveryRequestAndNoneSeesAnothersFields) {
    backend.route("*", "/v2/echo", [](const testing::RecordedRequest& r) {
        return BackendAnswer::text(r.method + ":" + r.body);
    });
    struct Case {
        const char* method;
        std::vector<std::pair<std::string, std::string>> fields;
        std::optional<std::string> body;
        const char* answer;
    };
    // The order is the point. A GET follows the POST with a body and credentials, another follows
    // HEAD, whose answers have no body, and a third follows PUT, so a setting left over from the
    // request before would change the method, the body or the fields seen by the server.
    const Case cases[] = {
        {"POST", {{"X-First", "1"}, {"Authorization", "Bearer first"}, {"Content-Type", "text/plain"}}, "one", "POST:one"},
        {"GET", {}, std::nullopt, "GET:"},
        {"HEAD", {{"X-Third", "3"}}, std::nullopt, ""},
        {"GET", {}, std::nullopt, "GET:"},
        {"PUT", {{"Content-Type", "application/json"}}, "{}", "PUT:{}"},
        {"GET", {{"X-First", "6"}}, std::nullopt, "GET:"},
    };
    const char* watched[] = {"X-First", "Authorization", "Content-Type", "X-Third"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        URLRequest r = request("/v2/echo");
        r.httpMethod = c.method;
        for (const auto& [name, value] : c.fields) r.setValue(value, name);
        if (c.body) r.httpBody = dataFromString(*c.body);
        const auto call = load(r);
        ASSERT_FALSE(call.error) << call.error->description;
        EXPECT_EQ(text(call.data), c.answer);
        const auto recorded = backend.lastRequest();
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->method, c.method);
        for (const char* name : watched) {
            // Stays empty unless this very request set the field. For the second request, X-First
            // must be absent although the first sent 1 over the same connection.
            std::optional<std::string> expected;
            for (const auto& [field, value] : c.fields) {
                if (field == name) expected = value;
            }
            EXPECT_EQ(recorded->header(name), expected) << name;
        }
    }
    const auto counts = backend.connectionCounts();
    // Shows that the requests really shared one connection; with a new one for each, the checks
    // above would prove little.
    EXPECT_EQ(counts.connections, 1u);
    EXPECT_EQ(counts.handshakes, 1u);
}

TEST_F(URLSessionTest, HeadAnswersWithoutBody) {
    backend.route("GET", "/v2/head", BackendAnswer::text("body text"));
    URLRequest head = request("/v2/head");
    head.httpMethod = "HEAD";
    const auto call = load(head);
    ASSERT_FALSE(call.error);
    EXPECT_EQ(call.response->statusCode, 200);
    // The text is empty and not the placeholder: a HEAD answer delivers data of zero length, not
    // absent data. The backend serves HEAD from its GET route.
    EXPECT_EQ(text(call.data), "");
}

// An answer that comes in while the delegate queue is busy waits for it: it is reported after
// the work running there, never beside it, and still on that queue.
TEST_F(URLSessionTest, AnAnswerWaitsForABusyDelegateQueue) {
    backend.route("GET", "/v2/feed", BackendAnswer::text("answer"));
    auto queue = DispatchQueue::create("busy.delegateQueue");
    auto busy = URLSession::make(backend.sessionConfiguration(), nullptr, queue);
    // Shared by the test, the blocker and the completion handler, so that whichever ends last
    // still finds it alive.
    struct Shared {
        DispatchSemaphore entered{0};
        DispatchSemaphore release{0};
        std::atomic<bool> blockerDone{false};
        std::atomic<int> reports{0};
        std::atomic<bool> reportedAfterBlocker{false};
        std::string label;
    };
    auto shared = std::make_shared<Shared>();
    queue->async([shared] {
        shared->entered.signal();
        shared->release.wait();
        shared->blockerDone = true;
    });
    // Waits until the blocker is running. Otherwise the request could be answered and reported
    // before the queue was occupied, and the test would show nothing.
    shared->entered.wait();

    auto task = busy->dataTask(request("/v2/feed"), [shared](std::optional<Data>, std::optional<HTTPURLResponse>,
                                                             std::optional<URLError>) {
        shared->reportedAfterBlocker = shared->blockerDone.load();
        shared->label = DispatchQueue::currentLabel();
        // Raised last, after the flag and the label are written: the test reads the plain string
        // label only once it has seen reports reach 1.
        ++shared->reports;
    });
    task->resume();
    ASSERT_TRUE(backend.waitForRequests(1));
    // The answer has arrived once the task has ended; its report then waits for the queue.
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return task->state() == URLSessionTask::State::completed; }, kWait));
    EXPECT_EQ(shared->reports.load(), 0) << "reported while the queue was busy";

    // Lets the blocker finish; it sets blockerDone before it leaves the queue, so a report made in
    // its proper turn must read true.
    shared->release.signal();
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return shared->reports.load() == 1; }, kWait));
    EXPECT_TRUE(shared->reportedAfterBlocker.load());
    EXPECT_EQ(shared->label, "busy.delegateQueue");
}

// Answers of concurrent transfers, and other work on the delegate queue, take the queue one
// at a time, whichever thread runs them.
TEST_F(URLSessionTest, ReportsOfConcurrentTransfersNeverOverlapOnTheDelegateQueue) {
    backend.route("GET", "/v2/feed", BackendAnswer::text(std::string(4096, 'f')));
    auto queue = DispatchQueue::create("shared.delegateQueue");
    auto concurrent = URLSession::make(backend.sessionConfiguration(), nullptr, queue);
    struct Shared {
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        std::atomic<bool> offQueue{false};
        std::atomic<int> reports{0};
        std::atomic<int> items{0};
        std::uint64_t sum = 0; // touched only on the queue
    };
    auto shared = std::make_shared<Shared>();
    // Run by each report and each queue item. inside counts the callers between its two updates,
    // so fetch_add returning anything but 0 means that another one is in there at the same moment.
    // The loop over 4096 bytes lengthens that stretch so an overlap has a chance to show.
    auto hold = [shared, queue](const std::string& bytes) {
        if (shared->inside.fetch_add(1) != 0) shared->overlapped = true;
        if (!queue->isCurrent()) shared->offQueue = true;
        for (char c : bytes) shared->sum += static_cast<unsigned char>(c);
        shared->inside.fetch_sub(1);
    };
    // With 24 transfers and 24 queue items the sum must come to 24 * 4096 * (102 + 113) =
    // 21135360, the codes of f and q being 102 and 113. It is read through queue->sync because it
    // is a plain integer.
    constexpr int kTransfers = 24;
    for (int i = 0; i < kTransfers; ++i) {
        concurrent->dataTask(request("/v2/feed"), [shared, hold](std::optional<Data> data, std::optional<HTTPURLResponse>,
                                                                 std::optional<URLError>) {
            hold(data ? stringFromData(*data) : std::string());
            ++shared->reports;
        })->resume();
        queue->async([shared, hold] {
            hold(std::string(4096, 'q'));
            ++shared->items;
        });
    }
    ASSERT_TRUE(MainQueue::shared().waitPumping(
        [&] { return shared->reports.load() == kTransfers && shared->items.load() == kTransfers; }, kWait));
    EXPECT_FALSE(shared->overlapped.load());
    EXPECT_FALSE(shared->offQueue.load());
    // Work that overlapped would also have lost additions.
    EXPECT_EQ(queue->sync([&] { return shared->sum; }), std::uint64_t{kTransfers} * 4096u * ('f' + 'q'));
}

TEST_F(URLSessionTest, NonSuccessStatusesAreAnswersNotErrors) {
    for (const int status : {204, 400, 401, 404, 424, 429, 500, 503}) {
        SCOPED_TRACE(status);
        // 204 is given no body, since HTTP allows none with it. The completion still delivers
        // data, but of zero length, as the last check shows.
        backend.route("GET", "/v2/status", status == 204 ? BackendAnswer::empty(204)
                                                         : BackendAnswer::jsonText(R"({"e":1})", status));
        const auto call = load(request("/v2/status"));
        EXPECT_FALSE(call.error);
        ASSERT_TRUE(call.response);
        EXPECT_EQ(call.response->statusCode, status);
        EXPECT_EQ(text(call.data), status == 204 ? "" : R"({"e":1})");
    }
}

TEST_F(URLSessionTest, FollowsRedirectsAndReportsTheFinalURL) {
    // The Location is relative, so it has to be resolved against the address of the first request;
    // the reported URL is the absolute result with its query.
    backend.route("GET", "/old", BackendAnswer::empty(302).withHeader("Location", "/new?x=1"));
    backend.route("GET", "/new", BackendAnswer::text("moved"));
    const auto call = load(request("/old"));
    ASSERT_FALSE(call.error);
    EXPECT_EQ(call.response->statusCode, 200);
    EXPECT_EQ(call.response->url, backend.url("/new?x=1"));
    EXPECT_EQ(text(call.data), "moved");
}

TEST_F(URLSessionTest, RedirectToAnotherOriginDropsTheAuthorizationField) {
    // Two plain HTTP backends on the same host but on different ports count as two origins, so the
    // redirect from one to the other crosses an origin without any change of host name.
    LocalBackend origin({false});
    LocalBackend other({false});
    origin.route("GET", "/r", BackendAnswer::empty(302).withHeader("Location", other.baseURL() + "/landing"));
    other.route("GET", "/landing", BackendAnswer::text("landed"));
    URLRequest r(origin.url("/r"));
    r.setValue("Bearer secret", "Authorization");
    const auto call = load(r);
    ASSERT_FALSE(call.error);
    EXPECT_EQ(text(call.data), "landed");
    EXPECT_EQ(origin.lastRequest()->header("Authorization"), "Bearer secret");
    EXPECT_EQ(other.lastRequest()->header("Authorization"), std::nullopt);
}

TEST_F(URLSessionTest, LeavesOutHeaderFieldsThatWouldSplitTheRequest) {
    backend.route("GET", "/h", BackendAnswer::text("ok"));
    URLRequest r = request("/h");
    // Written out as it stands, this value would end its line and start a second field,
    // X-Injected. The field is left out as a whole, not cut at the line break, and the request
    // still goes out with X-Kept.
    r.setValue("a\r\nX-Injected: 1", "X-Value");
    r.setValue("b", "Bad Name");
    r.setValue("kept", "X-Kept");
    const auto call = load(r);
    ASSERT_FALSE(call.error);
    const auto recorded = backend.lastRequest();
    EXPECT_EQ(recorded->header("X-Injected"), std::nullopt);
    EXPECT_EQ(recorded->header("X-Value"), std::nullopt);
    EXPECT_EQ(recorded->header("X-Kept"), "kept");
}

// ---- transport failures ------------------------------------------------------------------

TEST_F(URLSessionTest, DroppedConnectionIsAnError) {
    backend.route("GET", "/v2/drop", BackendAnswer::dropped());
    const auto call = load(request("/v2/drop"));
    ASSERT_TRUE(call.error);
    // The connection was made and then lost, which is kept apart from cannotConnectToHost, the
    // code for a port where nobody listens.
    EXPECT_EQ(call.error->code, URLError::Code::networkConnectionLost) << call.error->description;
    EXPECT_FALSE(call.data);
    EXPECT_EQ(call.error->failingURL, backend.url("/v2/drop"));
}

TEST_F(URLSessionTest, IdleTimeOutEndsAHangingRequest) {
    backend.route("GET", "/v2/hang", BackendAnswer::hanging());
    struct Case {
        double sessionTimeout;
        double requestTimeout;
    };
    // Puts the short limit once on the session and once on the request. Either way the request
    // must time out, so the smaller of the two counts; 60 seconds would outlast the 10 that load
    // waits.
    for (const auto& c : {Case{0.5, 60}, Case{60, 0.5}}) {
        auto configuration = backend.sessionConfiguration();
        configuration.timeoutIntervalForRequest = c.sessionTimeout;
        auto impatient = URLSession::make(configuration);
        URLRequest r = request("/v2/hang");
        r.timeoutInterval = c.requestTimeout;
        const auto call = load(r, impatient);
        ASSERT_TRUE(call.error);
        EXPECT_EQ(call.error->code, URLError::Code::timedOut);
    }
}

TEST_F(URLSessionTest, SlowAnswerWithinTheIdleTimeOutSucceeds) {
    backend.route("GET", "/v2/slow", BackendAnswer::text("late").withDelay(0.2));
    auto configuration = backend.sessionConfiguration();
    configuration.timeoutIntervalForRequest = 1;
    const auto call = load(request("/v2/slow"), URLSession::make(configuration));
    ASSERT_FALSE(call.error);
    EXPECT_EQ(text(call.data), "late");
}

TEST_F(URLSessionTest, RefusedConnectionIsCannotConnect) {
    int closedPort = 0;
    {
        LocalBackend gone;
        // Keeps the port of a backend that is destroyed at the end of the block, which gives a
        // loopback address where that backend no longer listens.
        closedPort = gone.port();
    }
    const auto call = load(URLRequest(*URL::make("https://127.0.0.1:" + std::to_string(closedPort) + "/x")));
    ASSERT_TRUE(call.error);
    EXPECT_EQ(call.error->code, URLError::Code::cannotConnectToHost);
}

TEST_F(URLSessionTest, OnlyHttpAndHttpsAreLoaded) {
    // The last entry has no scheme at all. Each is accepted by URL::make, so the refusal comes
    // from the session and is reported through the completion handler like a network error.
    for (const char* text : {"ftp://127.0.0.1/x", "file:///etc/hostname", "data:text/plain,hi", "gopher://h/",
                             "relative/path"}) {
        SCOPED_TRACE(text);
        const auto call = load(URLRequest(*URL::make(text)));
        ASSERT_TRUE(call.error);
        EXPECT_EQ(call.error->code, URLError::Code::unsupportedURL);
    }
    EXPECT_EQ(backend.requestCount(), 0u);
}

// ---- cancellation and lifetime -----------------------------------------------------------

TEST_F(URLSessionTest, CancelCompletesExactlyOnceWithCancelled) {
    backend.route("GET", "/v2/hang", BackendAnswer::hanging());
    auto completions = std::make_shared<Completions>();
    auto task = session->dataTask(request("/v2/hang"), completions->dataHandler());
    EXPECT_EQ(task->state(), URLSessionTask::State::suspended);
    task->resume();
    EXPECT_EQ(task->state(), URLSessionTask::State::running);
    // Makes sure that the request has reached the backend, so the cancel below hits a transfer in
    // progress and not one still waiting to start.
    ASSERT_TRUE(backend.waitForRequests(1));
    task->cancel();
    // The second cancel must not add a second completion, which is why the count is taken after
    // everything has settled.
    task->cancel();
    ASSERT_TRUE(completions->waitFor(1));
    EXPECT_EQ(completions->countAfterSettling(), 1u);
    const auto call = completions->at(0);
    ASSERT_TRUE(call.error);
    EXPECT_EQ(call.error->code, URLError::Code::cancelled);
    EXPECT_FALSE(call.data);
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
    EXPECT_EQ(task->error()->code, URLError::Code::cancelled);
}

TEST_F(URLSessionTest, CancelBeforeResumeCompletesAndSendsNothing) {
    auto completions = std::make_shared<Completions>();
    auto task = session->dataTask(request("/v2/never"), completions->dataHandler());
    task->cancel();
    // Resuming a task that has already been cancelled must not start it or complete it again.
    task->resume();
    ASSERT_TRUE(completions->waitFor(1));
    EXPECT_EQ(completions->countAfterSettling(), 1u);
    EXPECT_EQ(completions->at(0).error->code, URLError::Code::cancelled);
    EXPECT_EQ(backend.requestCount(), 0u);
}

// With no transfer the session's thread sleeps with no deadline, so a request must wake it
// whenever it comes: while the thread goes to sleep, while it sleeps, or while it is busy with
// another transfer. A lost wake-up leaves a request unanswered.
TEST_F(URLSessionTest, ARequestWakesTheSessionWhetherItIsGoingIdleIdleOrBusy) {
    backend.route("GET", "/v2/feed", BackendAnswer::text("feed"));
    const URLRequest feed = request("/v2/feed");

    // One request after another, each sent from another thread the moment the last is
    // answered: each arrives while the session's thread is on its way to sleep.
    struct Chain : std::enable_shared_from_this<Chain> {
        // left is the number of requests still to be answered, including the one about to be sent.
        Chain(std::shared_ptr<URLSession> session, URLRequest feed, int left)
            : session(std::move(session)), feed(std::move(feed)), left(left) {}
        std::shared_ptr<URLSession> session;
        URLRequest feed;
        int left;
        std::atomic<int> answered{0};
        // Sends one request and, once it is answered, has a global queue send the next, so that it
        // comes from outside the completion handler. With left at 2, the first answer lowers it to
        // 1 and goes on, the second lowers it to 0 and stops. One request is under way at a time,
        // so left needs no lock; the captured self keeps the chain alive between requests.
        void next() {
            session->dataTask(feed, [self = shared_from_this()](std::optional<Data> data, std::optional<HTTPURLResponse>,
                                                                std::optional<URLError> error) {
                if (error || !data || stringFromData(*data) != "feed") return; // the chain stops
                ++self->answered;
                if (--self->left > 0) DispatchQueue::global().async([self] { self->next(); });
            })->resume();
        }
    };
    constexpr int kChained = 50;
    auto chain = std::make_shared<Chain>(session, feed, kChained);
    chain->next();
    EXPECT_TRUE(MainQueue::shared().waitPumping([&] { return chain->answered.load() == kChained; }, kWait))
        << chain->answered.load() << " of " << kChained << " answered";

    // Several threads at once: requests arrive while the thread is busy with the others'.
    constexpr int kThreads = 4;
    constexpr int kRequestsEach = 25;
    std::atomic<int> answered{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < kRequestsEach; ++i) {
                // Held by shared_ptr because a late completion may still call set_value after this
                // sender has given up and left. A second completion for the same task would make
                // set_value throw.
                auto done = std::make_shared<std::promise<bool>>();
                session->dataTask(feed, [done](std::optional<Data> data, std::optional<HTTPURLResponse>,
                                               std::optional<URLError> error) {
                    done->set_value(!error && data && stringFromData(*data) == "feed");
                })->resume();
                auto answer = done->get_future();
                // A request left unanswered for kWait seconds ends this sender early, so the total
                // below falls short of 4 * 25 = 100 and the test fails instead of hanging.
                if (answer.wait_for(std::chrono::duration<double>(kWait)) != std::future_status::ready) return;
                if (answer.get()) ++answered;
            }
        });
    }
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(answered.load(), kThreads * kRequestsEach);

    // An idle session still takes a command that is not a transfer: its delegate is let go.
    auto idle = URLSession::make(backend.sessionConfiguration(), std::make_shared<URLSessionDelegate>());
    // One finished request first, so that the session has already been busy and has no transfer
    // left when it is told to invalidate.
    EXPECT_FALSE(load(URLRequest(feed), idle).error);
    idle->finishTasksAndInvalidate();
    EXPECT_TRUE(MainQueue::shared().waitPumping([&] { return idle->delegate() == nullptr; }, kWait));
}

TEST_F(URLSessionTest, ARunningTaskKeepsItsSessionAlive) {
    backend.route("GET", "/v2/slow", BackendAnswer::text("done").withDelay(0.1));
    auto completions = std::make_shared<Completions>();
    {
        auto temporary = URLSession::make(backend.sessionConfiguration());
        temporary->dataTask(request("/v2/slow"), completions->dataHandler())->resume();
    }
    // By now the test holds no reference to the session: temporary ended with the block, while the
    // answer is held back for 0.1 seconds. The running task has to keep the session going.
    ASSERT_TRUE(completions->waitFor(1));
    EXPECT_EQ(text(completions->at(0).data), "done");
}

TEST_F(URLSessionTest, InvalidateAndCancelEndsRunningTasksAndRefusesNewOnes) {
    backend.route("GET", "/v2/hang", BackendAnswer::hanging());
    auto completions = std::make_shared<Completions>();
    session->dataTask(request("/v2/hang"), completions->dataHandler())->resume();
    ASSERT_TRUE(backend.waitForRequests(1));
    session->invalidateAndCancel();
    ASSERT_TRUE(completions->waitFor(1));
    EXPECT_EQ(completions->at(0).error->code, URLError::Code::cancelled);
    // A task made after invalidation still gets its completion, with the code cancelled, so
    // callers are not left waiting; requestCount stays at 1 because it never reaches the backend.
    session->dataTask(request("/v2/hang"), completions->dataHandler())->resume();
    ASSERT_TRUE(completions->waitFor(2));
    EXPECT_EQ(completions->at(1).error->code, URLError::Code::cancelled);
    EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(URLSessionTest, FinishTasksAndInvalidateLetsRunningTasksEndThenReleasesTheDelegate) {
    backend.route("GET", "/v2/slow", BackendAnswer::text("finished").withDelay(0.1));
    auto delegate = std::make_shared<URLSessionDelegate>();
    auto owned = URLSession::make(backend.sessionConfiguration(), delegate);
    auto completions = std::make_shared<Completions>();
    owned->dataTask(request("/v2/slow"), completions->dataHandler())->resume();
    // The request has to be in progress before the session is told to finish, or the test would
    // not show that running tasks are left to end.
    ASSERT_TRUE(backend.waitForRequests(1));
    owned->finishTasksAndInvalidate();
    ASSERT_TRUE(completions->waitFor(1));
    EXPECT_EQ(text(completions->at(0).data), "finished");
    EXPECT_TRUE(MainQueue::shared().waitPumping([&] { return owned->delegate() == nullptr; }, kWait));
    // The one owner left is this test's own variable, so the session has given up its reference
    // and not just hidden it.
    EXPECT_EQ(delegate.use_count(), 1);
    owned->dataTask(request("/v2/slow"), completions->dataHandler())->resume();
    ASSERT_TRUE(completions->waitFor(2));
    EXPECT_EQ(completions->at(1).error->code, URLError::Code::cancelled);
}

// ---- downloads and byte ranges -----------------------------------------------------------

TEST_F(URLSessionTest, DownloadWritesATemporaryFileRemovedAfterTheHandler) {
    std::string body(200 * 1024, '\0');
    // The pattern repeats every 251 bytes. As 251 is odd, it does not line up with buffers whose
    // size is a power of two, so such a block lost, doubled or put in the wrong place changes the
    // file's contents.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
    backend.route("GET", "/files/video.mp4", BackendAnswer::bytes(body, "video/mp4"));
    backend.route("GET", "/files/missing.mp4", BackendAnswer::text("not here", "text/plain", 404));

    auto completions = std::make_shared<Completions>();
    session->downloadTask(request("/files/video.mp4"), completions->downloadHandler())->resume();
    session->downloadTask(request("/files/missing.mp4"), completions->downloadHandler())->resume();
    ASSERT_TRUE(completions->waitFor(2));
    EXPECT_EQ(completions->countAfterSettling(), 2u);
    // The two transfers may end in either order, so each completion is recognised by its status.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto call = completions->at(i);
        ASSERT_FALSE(call.error);
        ASSERT_TRUE(call.fileURL);
        EXPECT_TRUE(call.fileURL->isFileURL());
        const bool found = call.response->statusCode == 200;
        // An error status is still an answer: the 404 body is delivered as a file, not as an
        // error.
        EXPECT_EQ(call.fileContents, found ? body : std::string("not here"));
        if (found) {
            EXPECT_EQ(call.response->mimeType, "video/mp4");
        }
        struct stat info {};
        // A result other than 0 means that the path can no longer be found, so the temporary file
        // has been removed by the time everything has settled.
        EXPECT_NE(::stat(call.fileURL->path().c_str(), &info), 0) << "left behind: " << call.fileURL->path();
    }
}

TEST_F(URLSessionTest, DownloadFailureGivesNoFile) {
    backend.route("GET", "/files/drop", BackendAnswer::dropped());
    auto completions = std::make_shared<Completions>();
    session->downloadTask(request("/files/drop"), completions->downloadHandler())->resume();
    ASSERT_TRUE(completions->waitFor(1));
    const auto call = completions->at(0);
    ASSERT_TRUE(call.error);
    EXPECT_FALSE(call.fileURL);
}

TEST_F(URLSessionTest, ByteRangesAreServedAndDelivered) {
    backend.route("GET", "/files/range.bin", BackendAnswer::bytes("0123456789abcdefghij").withByteRanges());
    struct Case {
        const char* range;
        int status;
        const char* body;
        const char* contentRange;
    };
    // The body is 20 bytes long, so offsets run from 0 to 19. An end past that is cut back (18-99
    // gives 18-19), a leading minus counts from the end (-3 gives 17-19), and a start at 20 lies
    // outside and gets 416, which is an answer and no error.
    const Case cases[] = {
        {"bytes=10-14", 206, "abcde", "bytes 10-14/20"},
        {"bytes=15-", 206, "fghij", "bytes 15-19/20"},
        {"bytes=-3", 206, "hij", "bytes 17-19/20"},
        {"bytes=18-99", 206, "ij", "bytes 18-19/20"},
        {"bytes=20-", 416, "", "bytes */20"},
        {nullptr, 200, "0123456789abcdefghij", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range ? c.range : "no range");
        URLRequest r = request("/files/range.bin");
        if (c.range) r.setValue(c.range, "Range");
        const auto call = load(r);
        ASSERT_FALSE(call.error);
        EXPECT_EQ(call.response->statusCode, c.status);
        EXPECT_EQ(text(call.data), c.body);
        EXPECT_EQ(call.response->value("Content-Range"), c.contentRange ? std::optional<std::string>(c.contentRange)
                                                                        : std::nullopt);
    }
}

// ---- delegate-driven data tasks ----------------------------------------------------------

class RecordingDelegate final : public URLSessionDelegate {
public:
    // The lock is given up before the answer is handed over: nextTrustAnswer takes the same mutex,
    // which is not recursive, so calling it inside the block would deadlock.
    void urlSession(URLSession&, const URLAuthenticationChallenge& challenge,
                    ChallengeCompletionHandler completionHandler) override {
        {
            std::lock_guard lock(mutex);
            challenges.push_back(challenge);
            events.push_back("challenge");
        }
        completionHandler(nextTrustAnswer(), std::nullopt);
    }
    // Answers at once with responseAnswer, outside the lock, so that whatever the session does in
    // the handler never runs while this mutex is held.
    void urlSession(URLSession&, const std::shared_ptr<URLSessionDataTask>&, const HTTPURLResponse& response,
                    ResponseCompletionHandler completionHandler) override {
        {
            std::lock_guard lock(mutex);
            responses.push_back(response);
            events.push_back("response");
        }
        completionHandler(responseAnswer);
    }
    void urlSession(URLSession&, const std::shared_ptr<URLSessionDataTask>&, const Data& data) override {
        std::lock_guard lock(mutex);
        received.insert(received.end(), data.begin(), data.end());
        // A body may arrive in several pieces. Neighbouring pieces are recorded as one event, so
        // tests can compare the order of events without knowing the number of pieces.
        if (events.empty() || events.back() != "data") events.push_back("data");
    }
    void urlSession(URLSession&, const std::shared_ptr<URLSessionTask>&, const std::optional<URLError>& error) override {
        std::lock_guard lock(mutex);
        // The error is stored in the same locked step as the event, so a test that sees
        // completions() reach 1 finds both in place.
        completionErrors.push_back(error);
        events.push_back("complete");
    }

    // Hands out the prepared answers from front to back, one per challenge, and default handling
    // when none are left. A list of one therefore decides the first challenge only.
    AuthChallengeDisposition nextTrustAnswer() {
        std::lock_guard lock(mutex);
        if (trustAnswers.empty()) return AuthChallengeDisposition::performDefaultHandling;
        const auto answer = trustAnswers.front();
        trustAnswers.erase(trustAnswers.begin());
        return answer;
    }
    std::size_t completions() const {
        std::lock_guard lock(mutex);
        return completionErrors.size();
    }

    // Guards what the callbacks record. responseAnswer is read without it and so has to be set
    // before a task starts.
    mutable std::mutex mutex;
    std::vector<AuthChallengeDisposition> trustAnswers;
    ResponseDisposition responseAnswer = ResponseDisposition::allow;
    std::vector<URLAuthenticationChallenge> challenges;
    std::vector<HTTPURLResponse> responses;
    std::vector<std::string> events;
    Data received;
    std::vector<std::optional<URLError>> completionErrors;
};

TEST_F(URLSessionTest, StreamingTaskReportsResponseDataAndEndInOrder) {
    const std::string body(300 * 1024, 'k');
    backend.route("GET", "/stream", BackendAnswer::bytes(body));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto streaming = URLSession::make(backend.sessionConfiguration(), delegate);
    streaming->dataTask(request("/stream"))->resume();
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return delegate->completions() == 1; }, kWait));

    std::lock_guard lock(delegate->mutex);
    // The 300 KiB body counts as one data event however many pieces it came in. The challenge
    // comes first because a new TLS connection is judged before the request is sent.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"challenge", "response", "data", "complete"}));
    EXPECT_EQ(delegate->responses.at(0).expectedContentLength, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(stringFromData(delegate->received), body);
    EXPECT_EQ(delegate->completionErrors.at(0), std::nullopt);
    streaming->invalidateAndCancel();
}

// A delegate that cannot keep up does not get the whole body queued for it in memory: the
// transfer waits while about 2 MiB are undelivered, then goes on, and nothing is lost.
TEST_F(URLSessionTest, AStreamingTaskWaitsForASlowDelegate) {
    Data body(16u << 20);
    // Mixes the index so that the bytes differ from place to place; a chunk lost, repeated or out
    // of order would then show in the comparison at the end.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    backend.route("GET", "/large", BackendAnswer::bytes(std::string(body.begin(), body.end())));

    // Lets the response through, then holds up the first piece of data until release() is called,
    // which keeps the delegate queue occupied and everything after it waiting.
    struct HeldDelegate final : URLSessionDelegate {
        void urlSession(URLSession&, const std::shared_ptr<URLSessionDataTask>&, const HTTPURLResponse&,
                        ResponseCompletionHandler completionHandler) override {
            completionHandler(ResponseDisposition::allow);
        }
        void urlSession(URLSession&, const std::shared_ptr<URLSessionDataTask>&, const Data& data) override {
            std::unique_lock lock(mutex);
            // wait gives up the mutex while it sleeps, so release() can take it and set open. The
            // condition is checked before sleeping, so pieces that arrive after the release pass
            // straight through.
            released.wait(lock, [this] { return open; });
            received.insert(received.end(), data.begin(), data.end());
        }
        void urlSession(URLSession&, const std::shared_ptr<URLSessionTask>&, const std::optional<URLError>& error) override {
            std::lock_guard lock(mutex);
            ended = true;
            failed = error.has_value();
        }
        void release() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            released.notify_all();
        }
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        bool ended = false;
        bool failed = false;
        Data received;
    };
    auto delegate = std::make_shared<HeldDelegate>();
    auto streaming = URLSession::make(backend.sessionConfiguration(), delegate);
    auto task = streaming->dataTask(request("/large"));
    task->resume();
    // 2 << 20 is 2097152 bytes. Reaching it shows that the transfer got as far as the limit and
    // did not stall earlier.
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return task->countOfBytesReceived() >= (2 << 20); }, kWait));
    // However long the delegate is held, the transfer stays near the limit.
    MainQueue::shared().waitPumping([] { return false; }, 0.3);
    // The wait before this has a condition that is never true, so it lasts its full 0.3 seconds,
    // in which an unlimited transfer could run well past the limit. The bound of 3 MiB leaves 1
    // MiB of room above the limit; the whole body is 16 MiB.
    EXPECT_LT(task->countOfBytesReceived(), 3 << 20);

    delegate->release();
    ASSERT_TRUE(MainQueue::shared().waitPumping(
        [&] {
            std::lock_guard lock(delegate->mutex);
            return delegate->ended;
        },
        kWait));
    std::lock_guard lock(delegate->mutex);
    EXPECT_FALSE(delegate->failed);
    EXPECT_TRUE(delegate->received == body) << delegate->received.size() << " bytes";
    streaming->invalidateAndCancel();
}

TEST_F(URLSessionTest, StreamingTaskCancelledByItsResponseGetsNoData) {
    backend.route("GET", "/stream", BackendAnswer::bytes("payload"));
    // With a 204 there is no body left to stop when the delegate cancels, yet the task must still
    // end as cancelled and not as a success.
    backend.route("GET", "/empty", BackendAnswer::empty(204));
    for (const char* path : {"/stream", "/empty"}) {
        SCOPED_TRACE(path);
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->responseAnswer = ResponseDisposition::cancel;
        auto streaming = URLSession::make(backend.sessionConfiguration(), delegate);
        streaming->dataTask(request(path))->resume();
        ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return delegate->completions() == 1; }, kWait));
        std::lock_guard lock(delegate->mutex);
        EXPECT_TRUE(delegate->received.empty());
        ASSERT_TRUE(delegate->completionErrors.at(0));
        EXPECT_EQ(delegate->completionErrors.at(0)->code, URLError::Code::cancelled);
        EXPECT_EQ(delegate->events.back(), "complete");
        streaming->invalidateAndCancel();
    }
}

// ---- server trust ------------------------------------------------------------------------

TEST_F(URLSessionTest, TrustChallengeCarriesTheServersRealCertificates) {
    // Tries a leaf signed directly by the CA and one signed through an intermediate, because the
    // chain shown to the delegate differs: one certificate in the first case, two in the second.
    for (const auto leafKind : {testing::TestCertificates::LeafKind::caSigned,
                                testing::TestCertificates::LeafKind::intermediateSigned}) {
        LocalBackend server({true, testing::TestCertificates::KeyType::rsa, leafKind});
        server.route("GET", "/ok", BackendAnswer::text("trusted"));
        auto delegate = std::make_shared<RecordingDelegate>();
        auto pinned = URLSession::make(server.sessionConfiguration(), delegate);
        const auto call = load(URLRequest(server.url("/ok")), pinned);
        ASSERT_FALSE(call.error) << call.error->description;
        EXPECT_EQ(text(call.data), "trusted");

        std::lock_guard lock(delegate->mutex);
        ASSERT_EQ(delegate->challenges.size(), 1u);
        const auto& space = delegate->challenges[0].protectionSpace;
        EXPECT_EQ(space.authenticationMethod, URLAuthenticationMethodServerTrust);
        EXPECT_EQ(space.host, "127.0.0.1");
        EXPECT_EQ(space.port, server.port());
        ASSERT_TRUE(space.serverTrust);
        EXPECT_TRUE(space.serverTrust->evaluate());
        const auto leaf = space.serverTrust->certificate(0);
        ASSERT_TRUE(leaf);
        // The delegate must see the certificate the server really presents, so its bytes, key hash
        // and key are compared with what the backend itself reports.
        EXPECT_EQ(leaf->derData(), server.leafCertificateDER());
        EXPECT_EQ(sha256Base64(*leaf->subjectPublicKeyInfo()), server.leafSPKISHA256Base64());
        EXPECT_EQ(leaf->publicKeyExternalRepresentation(), server.leafPublicKeyExternalRepresentation());
        EXPECT_EQ(leaf->subjectSummary(), "127.0.0.1");
        if (leafKind == testing::TestCertificates::LeafKind::intermediateSigned) {
            // Index 0 is the leaf and index 1 the intermediate that signed it; the CA above them
            // is not part of the count.
            ASSERT_EQ(space.serverTrust->certificateCount(), 2u);
            EXPECT_EQ(sha256Base64(*space.serverTrust->certificate(1)->subjectPublicKeyInfo()),
                      server.intermediateSPKISHA256Base64());
        } else {
            EXPECT_EQ(space.serverTrust->certificateCount(), 1u);
        }
        pinned->invalidateAndCancel();
    }
}

TEST_F(URLSessionTest, CancelledTrustChallengeFailsAndTheConnectionIsNotReused) {
    backend.route("GET", "/ok", BackendAnswer::text("ok"));
    auto delegate = std::make_shared<RecordingDelegate>();
    // Just one prepared answer: the first challenge is cancelled, the second falls back to default
    // handling, which accepts the backend's certificate.
    delegate->trustAnswers = {AuthChallengeDisposition::cancelAuthenticationChallenge};
    auto pinned = URLSession::make(backend.sessionConfiguration(), delegate);

    const auto refused = load(request("/ok"), pinned);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, URLError::Code::cancelled);
    // The refusal comes before the HTTP request is sent, so the backend counts none.
    EXPECT_EQ(backend.requestCount(), 0u);

    const auto accepted = load(request("/ok"), pinned);
    ASSERT_FALSE(accepted.error);
    EXPECT_EQ(text(accepted.data), "ok");
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->challenges.size(), 2u); // the second request needed a new connection
    pinned->invalidateAndCancel();
}

// A new connection may resume the TLS session of an earlier one, so that no certificate is
// exchanged; it is still evaluated, with the certificates the session was made with, and still
// shown to the delegate, whose refusal keeps the request from being sent.
TEST_F(URLSessionTest, ANewConnectionThatResumesATLSSessionIsStillEvaluated) {
    // Makes the server close after each answer, so that every request here needs a new connection
    // and with it a new challenge.
    backend.route("GET", "/ok", BackendAnswer::text("ok").withHeader("Connection", "close"));
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->trustAnswers = {AuthChallengeDisposition::performDefaultHandling,
                              AuthChallengeDisposition::performDefaultHandling,
                              AuthChallengeDisposition::cancelAuthenticationChallenge};
    auto pinned = URLSession::make(backend.sessionConfiguration(), delegate);

    const auto first = load(request("/ok"), pinned);  // a full handshake
    const auto second = load(request("/ok"), pinned); // the server closed: a resumed one
    const auto third = load(request("/ok"), pinned);  // resumed, and refused
    ASSERT_FALSE(first.error) << first.error->description;
    ASSERT_FALSE(second.error) << second.error->description;
    EXPECT_EQ(text(second.data), "ok");
    ASSERT_TRUE(third.error);
    EXPECT_EQ(third.error->code, URLError::Code::cancelled);
    EXPECT_EQ(backend.requestCount(), 2u);

    // The refused connection's handshake may end on the server after the client gave up on it.
    EXPECT_TRUE(MainQueue::shared().waitPumping([&] { return backend.connectionCounts().resumedHandshakes >= 2; }, kWait));
    const auto counts = backend.connectionCounts();
    // Three connections, of which the first made a full handshake and the other two resumed. Only
    // two requests arrived, since the third was refused at its challenge.
    EXPECT_EQ(counts.connections, 3u);
    EXPECT_EQ(counts.resumedHandshakes, 2u);
    std::lock_guard lock(delegate->mutex);
    ASSERT_EQ(delegate->challenges.size(), 3u);
    // The second and third trust must be as complete as the first, down to the same leaf bytes.
    for (const auto& challenge : delegate->challenges) {
        const auto& trust = challenge.protectionSpace.serverTrust;
        ASSERT_TRUE(trust);
        EXPECT_TRUE(trust->evaluate());
        ASSERT_TRUE(trust->certificate(0));
        EXPECT_EQ(trust->certificate(0)->derData(), backend.leafCertificateDER());
    }
    pinned->invalidateAndCancel();
}

TEST_F(URLSessionTest, UntrustedServersAreRefusedWhateverTheDelegateSays) {
    using LeafKind = testing::TestCertificates::LeafKind;
    struct Case {
        LeafKind leafKind;
        // When false, the session gets the default configuration, which does not know the
        // backend's test CA; when true, the backend's own configuration is used and the refusal
        // has to come from the certificate itself.
        bool injectCA;
        URLError::Code expected;
    };
    const Case cases[] = {
        {LeafKind::caSigned, false, URLError::Code::serverCertificateUntrusted}, // unknown CA
        {LeafKind::selfSigned, true, URLError::Code::serverCertificateUntrusted},
        {LeafKind::expired, true, URLError::Code::serverCertificateHasBadDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.leafKind));
        LocalBackend server({true, testing::TestCertificates::KeyType::rsa, c.leafKind});
        server.route("GET", "/ok", BackendAnswer::text("ok"));
        auto configuration = c.injectCA ? server.sessionConfiguration() : URLSessionConfiguration::defaultConfiguration();

        // First without a delegate, then with one that answers useCredential. The error code has
        // to be the same, so agreement by the delegate cannot turn a failed evaluation into a
        // connection.
        const auto plain = load(URLRequest(server.url("/ok")), URLSession::make(configuration));
        ASSERT_TRUE(plain.error);
        EXPECT_EQ(plain.error->code, c.expected) << plain.error->description;

        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->trustAnswers = {AuthChallengeDisposition::useCredential};
        auto trusting = URLSession::make(configuration, delegate);
        const auto insisted = load(URLRequest(server.url("/ok")), trusting);
        ASSERT_TRUE(insisted.error);
        EXPECT_EQ(insisted.error->code, c.expected);
        {
            std::lock_guard lock(delegate->mutex);
            ASSERT_EQ(delegate->challenges.size(), 1u);
            // The delegate is asked even though evaluation has failed, and it can see both the
            // result and a reason for it.
            EXPECT_FALSE(delegate->challenges[0].protectionSpace.serverTrust->evaluate());
            EXPECT_FALSE(delegate->challenges[0].protectionSpace.serverTrust->evaluationFailure.empty());
        }
        EXPECT_EQ(server.requestCount(), 0u);
        trusting->invalidateAndCancel();
    }
}

TEST_F(URLSessionTest, ECLeafKeysArePresentedToo) {
    LocalBackend server({true, testing::TestCertificates::KeyType::ec, testing::TestCertificates::LeafKind::caSigned});
    server.route("GET", "/ok", BackendAnswer::text("ec"));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto pinned = URLSession::make(server.sessionConfiguration(), delegate);
    const auto call = load(URLRequest(server.url("/ok")), pinned);
    ASSERT_FALSE(call.error) << call.error->description;
    std::lock_guard lock(delegate->mutex);
    const auto leaf = delegate->challenges.at(0).protectionSpace.serverTrust->certificate(0);
    EXPECT_EQ(leaf->publicKeyExternalRepresentation(), server.leafPublicKeyExternalRepresentation());
    // The 65 bytes are one format byte and two coordinates of 32 bytes each.
    EXPECT_EQ(leaf->publicKeyExternalRepresentation()->size(), 65u); // uncompressed P-256 point
    EXPECT_EQ(sha256Base64(*leaf->subjectPublicKeyInfo()), server.leafSPKISHA256Base64());
    pinned->invalidateAndCancel();
}

TEST_F(URLSessionTest, PlainHttpBackendWorks) {
    // The false turns TLS off, so no certificate comes into play, and the fixture's session can be
    // used although it was configured for another backend.
    LocalBackend plain({false});
    plain.route("GET", "/hello", BackendAnswer::text("plain"));
    plain.route("GET", "/drop", BackendAnswer::dropped());
    EXPECT_TRUE(plain.baseURL().starts_with("http://127.0.0.1:"));
    const auto call = load(URLRequest(plain.url("/hello")));
    ASSERT_FALSE(call.error);
    EXPECT_EQ(text(call.data), "plain");
    const auto shared = load(URLRequest(plain.url("/hello")), URLSession::shared().shared_from_this());
    EXPECT_EQ(text(shared.data), "plain");
    EXPECT_EQ(URLSession::shared().delegate(), nullptr);
    const auto dropped = load(URLRequest(plain.url("/drop")));
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(dropped.error->code, URLError::Code::networkConnectionLost);
}

// A 416 answer states the whole length as "bytes */<length>" (the unit in any case, the length
// in digits alone); no other value says it.
TEST(HTTPURLResponseTest, AnUnsatisfiedRangeStatesTheLengthOnlyInItsOwnForm) {
    // Numbers that a lenient parser would accept matter here: -0 and +7 have a sign, 12x has a
    // tail, and in one case a blank stands before the 7. The long run of nines is above
    // 9223372036854775807, the largest 64-bit signed integer, and must give nothing rather than a
    // wrapped or capped number.
    const struct {
        std::optional<std::string> field;
        std::optional<std::int64_t> length;
    } cases[] = {{"bytes */4096", 4096},     {"bytes */0", 0},           {"bytes */*", std::nullopt},
                 {"bytes */7", 7},           {"BYTES */7", 7},           {"Bytes */4096", 4096},
                 {"bytes 0-9/4096", std::nullopt}, {"bytes */-4", std::nullopt}, {"bytes */12x", std::nullopt},
                 {"bytes */-0", std::nullopt},     {"bytes */+7", std::nullopt}, {"bytes */ 7", std::nullopt},
                 {"bytes */", std::nullopt},       {"bytes */99999999999999999999", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.value_or("(none)"));
        HTTPHeaders headers;
        // The last case passes an empty optional here, which stands for an answer without the
        // field.
        headers.setValue(c.field, "Content-Range");
        EXPECT_EQ(HTTPURLResponse::make(*URL::make("https://127.0.0.1/m.mp4"), 416, headers).unsatisfiedRangeLength(), c.length);
    }
}

} // namespace
} // namespace kestrevane::platform
