// File uploads of a page: the multipart POST as a server reads it, the processing polls on
// the virtual clock, cancelling, and what a page may and may not have sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/ugc/UploadManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "tests/ugc/UGCTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::ReachabilityMonitor;

// Carries the id "req-1", the default of FileUploadTest::options(). Tests that compare with this
// text must leave the request id at that default.
constexpr const char* kUploadFailure = R"({"id":"req-1","response":{"file":null}})";

// Reads a multipart body the way a server's MIME parser does (python's email package).
constexpr const char* kMultipartReader = R"PY(
import sys, json, base64
from email import policy
from email.parser import BytesParser
ctype = sys.argv[1]
body = open(sys.argv[2], 'rb').read()
msg = BytesParser(policy=policy.HTTP).parsebytes(b'Content-Type: ' + ctype.encode() + b'\r\nMIME-Version: 1.0\r\n\r\n' + body)
def text(value):
    return None if value is None else str(value).encode('utf-8', 'surrogateescape').decode('utf-8')
parts = []
if msg.is_multipart():
    for part in msg.iter_parts():
        parts.append({'name': text(part.get_param('name', header='content-disposition')),
                      'filename': text(part.get_param('filename', header='content-disposition')),
                      'type': part.get_content_type(),
                      'bytes': base64.b64encode(part.get_payload(decode=True)).decode()})
print(json.dumps({'multipart': msg.is_multipart(), 'parts': parts}))
)PY";

// Runs the Python reader in a shell and parses the JSON it prints. Needs python3 on the path; a
// non-zero exit gives a null value, which the caller tells apart with is_object(). Script and
// output have fixed names in the temporary directory, so two simultaneous runs would overwrite
// each other's files.
nlohmann::json readMultipart(const std::string& contentType, const std::string& bodyPath) {
    const std::string script = platform::FileManager::temporaryDirectory() + "/ugc-multipart-reader.py";
    writeFile(script, kMultipartReader);
    const std::string output = platform::FileManager::temporaryDirectory() + "/ugc-multipart-reader.out";
    // Makes one shell word of any text: a single quote closes the word, adds an escaped quote and
    // opens it again, so it's becomes 'it'\''s'. Without quoting, the semicolon in the content
    // type would end the command.
    auto quoted = [](const std::string& text) {
        std::string result = "'";
        for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return result + "'";
    };
    const std::string command =
        "python3 " + quoted(script) + " " + quoted(contentType) + " " + quoted(bodyPath) + " > " + quoted(output);
    if (std::system(command.c_str()) != 0) return nullptr;
    return kestrevane::platform::JSONReader::parse(fileText(output));
}

// Packs three bytes into 24 bits and reads them as four 6-bit indices. "Man" gives 19, 22, 5 and
// 46, which is "TWFu".
std::string base64Of(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() is unsigned: size() - 2 would wrap round to a huge
    // number for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter for bytes from 0x80 up. Where char is signed they would be extended
        // with one bits, and n >> 18 could point outside the alphabet.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    // One byte left over: its 8 bits fill two characters and two '=' complete the group, so "M"
    // becomes "TQ==". With two bytes left, three characters and one '=' are written: "Ma" becomes
    // "TWE=".
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// Drives an UploadManager against the test backend. Network answers take real time, while poll
// timers move only when a test advances the virtual clock, so the helpers alternate between
// waiting for the one and jumping to the other.
class FileUploadTest : public UGCTest {
protected:
    // The base set-up comes first because the session and the routes build on it. The route added
    // here tells every upload to post to /upload on the same backend; a test may replace it.
    void SetUp() override {
        UGCTest::SetUp();
        startWithSession();
        backend.route("GET", "/v2/ugc/upload-server",
                      BackendAnswer::json({{"url", backend.url("/upload").absoluteString()}}));
        folder = NSFileManager::assetsCachePath();
        platform::FileManager::defaultManager().createDirectory(folder, true);
        start = platform::Clock::shared().uptime();
    }
    void TearDown() override {
        // Stops running uploads while the fixture is still whole, since their callbacks capture
        // `this` and write to its vectors.
        manager->cancelAll();
        UGCTest::TearDown();
    }

    /// A picked file in the picked-files folder; its file URL text.
    std::string picked(const std::string& name, const std::string& contents = "picked bytes") {
        writeFile(folder + "/" + name, contents);
        return platform::URL::fileURL(folder + "/" + name).absoluteString();
    }
    // The path comes first here, unlike in FileUploadOptions, because it is what varies most. `id`
    // is returned in the answer, whereas `uploadId` names the running upload for cancelling and
    // for refusing duplicates.
    static FileUploadOptions options(const std::string& localFilePath, const std::string& uploadId = "up-1",
                                     const std::string& id = "req-1") {
        return FileUploadOptions{id, localFilePath, "onUpload", uploadId};
    }
    void upload(const FileUploadOptions& request) {
        manager->uploadFile(request, [this](const FileUploadOptions& reported, std::optional<std::string> text) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            answers.push_back(FilesUploadAnswer::json(reported, text));
            // Seconds on the virtual clock since `start`. A test that runs several uploads in turn
            // resets `start` before each one to get times counted from zero.
            answerTimes.push_back(platform::Clock::shared().uptime() - start);
        });
    }
    /// Waits for the first upload's next step: an answer, or a poll timer to jump to.
    bool waitingForTimer() const {
        // Looks at the first upload alone. Tests with several uploads under way check the whole
        // list themselves.
        if (manager->assetsProgress.empty()) return false;
        const auto& timer = manager->assetsProgress.front()->taskProgressTimer;
        return timer && timer->isValid();
    }
    /// Drives the uploads until the first answer: real waits for the network, virtual jumps
    /// to each timer.
    void drive() {
        // The bound ends a run that never answers. The longest case needs about twenty jumps, 30 s
        // in steps of 1.5 s, so 100 leaves ample room.
        for (int step = 0; step < 100; ++step) {
            // A failed ASSERT leaves drive() but not the test that called it, which is why callers
            // assert the number of answers before they read answers[0].
            ASSERT_TRUE(waitFor([this] { return !answers.empty() || waitingForTimer(); }));
            if (!answers.empty()) break;
            const auto& upload = manager->assetsProgress.front();
            // Fire dates are absolute uptimes. Taking the earlier of the poll timer and the
            // overall timer keeps the jump from passing over one of them, which would shift the
            // recorded times.
            double due = upload->taskProgressTimer->fireDate();
            if (upload->totalProgressTimer && upload->totalProgressTimer->isValid()) {
                due = std::min(due, upload->totalProgressTimer->fireDate());
            }
            advance(due - platform::Clock::shared().uptime());
        }
        // Runs what is still queued after the answer, so that a second answer would show up in the
        // count.
        pump();
    }
    /// Seconds since the start at which the backend got requests for `path`.
    std::vector<double> requestTimes(const std::string& path) const {
        std::vector<double> times;
        // Requests are stamped with now(), but `start` is an uptime, so the start is first
        // converted to a date. With now 1000, uptime 50 and start 20 it is 970, and a request
        // stamped 971.5 counts as 1.5. Rounding to milliseconds then allows exact comparison with
        // the expected lists.
        const double startDate = platform::Clock::shared().now() - (platform::Clock::shared().uptime() - start);
        for (const auto& request : backend.requests("*", RouteMatch(path))) {
            times.push_back(std::round((request.time - startDate) * 1000) / 1000);
        }
        return times;
    }

    std::string folder;
    double start = 0;
    // Shared ownership lets a test replace the manager and watch the old one go through a weak
    // pointer.
    std::shared_ptr<UploadManager> manager = UploadManager::make();
    std::vector<std::string> answers;
    // Parallel to `answers`: entry i is the time of answer i, so both have to be cleared together.
    std::vector<double> answerTimes;
};

TEST_F(FileUploadTest, TheBodyReadsAsOneFilePartWithTheFileAndItsName) {
    backend.saveBodies("POST", "/upload");
    backend.route("POST", "/upload", BackendAnswer::jsonText(R"({"result":"ok"})"));
    std::string bytes;
    // 7 is odd, so the sequence runs through all 256 byte values before it repeats, NUL and the
    // values above 127 included. 70000 leaves a remainder of 1 when divided by 3, so base64Of ends
    // in its one-byte branch.
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7) % 256); // CR LF and "--" included
    struct Case {
        std::string name;
        std::string sentName; // as the header carries it
        std::string type;
    };
    // A quote, CR or LF would end the quoted file name or the header line, so these are sent
    // percent-encoded. Semicolon, equals sign, space and UTF-8 bytes go as they are. A name
    // without an extension falls back to application/octet-stream.
    const std::vector<Case> cases = {
        {"photo.png", "photo.png", "image/png"},
        {"say \"cheese\".jpg", "say %22cheese%22.jpg", "image/jpeg"},
        {"a;b=c.txt", "a;b=c.txt", "text/plain"},
        {"line\r\nbreak.bin", "line%0D%0Abreak.bin", "application/octet-stream"},
        {"na\xC3\xAFve \xE6\x97\xA5.json", "na\xC3\xAFve \xE6\x97\xA5.json", "application/json"},
        {"no-extension", "no-extension", "application/octet-stream"},
    };
    int uploadNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentName);
        answers.clear();
        upload(options(picked(c.name, bytes), "up-" + std::to_string(++uploadNumber)));
        drive();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], R"({"id":"req-1","response":{"result":"ok"}})");

        // Requests pile up over the cases, so the last one belongs to the current case. Its body
        // is on disk because saveBodies() was set for this route.
        const auto request = backend.requests("POST", "/upload").back();
        ASSERT_TRUE(request.bodyFile);
        const auto contentType = request.header("Content-Type").value_or("");
        EXPECT_TRUE(contentType.starts_with("multipart/form-data; boundary=Boundary-")) << contentType;
        const auto read = readMultipart(contentType, *request.bodyFile);
        ASSERT_TRUE(read.is_object()) << "python3 could not read the body";
        EXPECT_TRUE(read["multipart"].get<bool>());
        ASSERT_EQ(read["parts"].size(), 1u);
        const auto& part = read["parts"][0];
        EXPECT_EQ(part["name"], "file");
        EXPECT_EQ(part["filename"], c.sentName);
        EXPECT_EQ(part["type"], c.type);
        // Compared as base64 because the reader prints JSON, which cannot carry arbitrary bytes in
        // a string.
        EXPECT_EQ(part["bytes"], base64Of(bytes));
    }
}

TEST_F(FileUploadTest, UploadsOnlyTalkToTheUploadServerWithTheirOwnUserAgent) {
    // Answering PROGRESS first makes the upload send both kinds of request, the POST and a poll,
    // so the header checks below cover each of them.
    backend.route("POST", "/upload",
                  BackendAnswer::json({{"result", "PROGRESS"}, {"progressUrl", backend.url("/progress/1").absoluteString()}}));
    backend.route("GET", "/progress/1", BackendAnswer::jsonText(R"({"result":"ok"})"));
    upload(options(picked("a.txt")));
    drive();
    ASSERT_EQ(answers.size(), 1u);
    for (const auto* path : {"/upload", "/progress/1"}) {
        SCOPED_TRACE(path);
        const auto requests = backend.requests("*", RouteMatch(path));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("User-Agent"), NetworkService::userAgentUGC());
        // The fixture has started a session, so these headers are absent because uploads leave
        // them out and not for want of a session.
        for (const auto* header : {"Authorization", "X-Device-Id", "X-User-Id", "Auth-Session-Id", "X-Request-Id"}) {
            EXPECT_FALSE(requests[0].header(header)) << header;
        }
    }
    EXPECT_EQ(backend.requests("GET", "/v2/ugc/upload-server").size(), 1u);
}

TEST_F(FileUploadTest, ProcessingAnswersAndPolls) {
    const std::string poll = "/progress/1";
    // Builds a PROGRESS answer. A null `url` leaves the progressUrl field out, a path is completed
    // to an address on the backend, and other text is sent unchanged, as with the file: address.
    const auto progress = [this](const char* url) {
        nlohmann::json answer{{"result", "PROGRESS"}};
        if (url != nullptr) answer["progressUrl"] = std::string(url).starts_with("/") ? backend.url(url).absoluteString() : url;
        return BackendAnswer::json(answer);
    };
    struct Case {
        const char* name;
        BackendAnswer post;
        // Given out in order, one per poll, with the last one repeating: the 30 s case lists a
        // single answer for its 19 polls.
        std::vector<BackendAnswer> polls;
        std::string answer;
        double answerTime;
        std::vector<double> pollTimes;
    };
    // In the second case the poll at 1.5 s names /elsewhere, yet the poll at 3 s goes to
    // /progress/1 again and ends the upload. A missing or unusable progress address fails when the
    // first poll is due, at 1.5 s, not on the POST's answer. In the 30 s case the last poll leaves
    // at 28.5 s and the overall limit answers at 30 s in place of a twentieth.
    const std::vector<Case> cases = {
        {"final at once", BackendAnswer::jsonText(R"({"result":"done","key":"k-1"})"), {},
         R"({"id":"req-1","response":{"result":"done","key":"k-1"}})", 0, {}},
        {"polled to the end, always at the first address", progress("/progress/1"),
         {progress("/elsewhere"), BackendAnswer::jsonText(R"({"result":"ok","key":null})")},
         R"({"id":"req-1","response":{"result":"ok","key":null}})", 3, {1.5, 3}},
        {"\"progress\" is final", BackendAnswer::jsonText(R"({"result":"progress"})"), {},
         R"({"id":"req-1","response":{"result":"progress"}})", 0, {}},
        {"no progress address", progress(nullptr), {}, kUploadFailure, 1.5, {}},
        {"progress address not http(s)", progress("file:///etc/passwd"), {}, kUploadFailure, 1.5, {}},
        {"processing past 30 s", progress("/progress/1"), {progress("/progress/1")}, kUploadFailure, 30,
         {1.5, 3, 4.5, 6, 7.5, 9, 10.5, 12, 13.5, 15, 16.5, 18, 19.5, 21, 22.5, 24, 25.5, 27, 28.5}},
        {"server error with a result", BackendAnswer::jsonText(R"({"result":"ok"})", 500), {}, kUploadFailure, 0, {}},
        {"no result", BackendAnswer::jsonText(R"({"key":"k"})"), {}, kUploadFailure, 0, {}},
        {"an HTML page", BackendAnswer::text("<html>busy</html>", "text/html"), {}, kUploadFailure, 0, {}},
        {"a failed poll", progress("/progress/1"), {BackendAnswer::dropped()}, kUploadFailure, 1.5, {1.5}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        backend.route("POST", "/upload", c.post);
        // Cases without polls keep the previous case's route. A stray poll would still be
        // recorded, and the comparison with an empty pollTimes would catch it.
        if (!c.polls.empty()) backend.route("GET", poll, c.polls);
        answers.clear();
        answerTimes.clear();
        // The previous case moved the clock on by at least 40 s, so the zero point is set anew for
        // the times of this one.
        start = platform::Clock::shared().uptime();
        upload(options(picked("p.txt"), "up-" + std::to_string(++number)));
        drive();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.answer);
        EXPECT_DOUBLE_EQ(answerTimes[0], c.answerTime);
        EXPECT_TRUE(manager->assetsProgress.empty());
        // Nothing further comes.
        advance(40);
        // The condition is never true, so this simply gives the network 0.1 s of real time. The 40
        // s jump before it passes both the poll interval and the 30 s limit, so a timer left
        // running would have fired.
        waitFor([] { return false; }, 0.1);
        EXPECT_EQ(answers.size(), 1u);
        auto polls = requestTimes(poll);
        // A dropped answer may be asked again on a fresh connection.
        polls.erase(std::unique(polls.begin(), polls.end()), polls.end());
        EXPECT_EQ(polls, c.pollTimes);
        EXPECT_TRUE(backend.requests("GET", "/elsewhere").empty());
    }
}

TEST_F(FileUploadTest, OfflineAtTheStartOrAtAPoll) {
    backend.route("POST", "/upload",
                  BackendAnswer::json({{"result", "PROGRESS"}, {"progressUrl", backend.url("/progress/1").absoluteString()}}));
    setConnection(ReachabilityMonitor::Connection::unavailable);
    upload(options(picked("a.txt")));
    pump();
    ASSERT_EQ(answers, (std::vector<std::string>{kUploadFailure}));
    // Offline, the upload fails before its first step; not even the upload server's address is
    // asked for.
    EXPECT_TRUE(backend.requests("*", RouteMatch("/upload")).empty());
    EXPECT_TRUE(backend.requests("GET", "/v2/ugc/upload-server").empty());

    setConnection(ReachabilityMonitor::Connection::wifi);
    answers.clear();
    start = platform::Clock::shared().uptime();
    upload(options(picked("a.txt"), "up-2"));
    // The connection must be cut after the POST has been answered and before the first poll is
    // due. Waiting for the timer hits exactly that gap, and the poll then fails at 1.5 s without
    // sending a request.
    ASSERT_TRUE(waitFor([this] { return waitingForTimer(); }));
    setConnection(ReachabilityMonitor::Connection::unavailable);
    advance(1.5);
    pump();
    EXPECT_EQ(answers, (std::vector<std::string>{kUploadFailure}));
    EXPECT_TRUE(backend.requests("GET", "/progress/1").empty());
}

TEST_F(FileUploadTest, CancelledUploadsNeverAnswer) {
    backend.route("POST", "/upload",
                  BackendAnswer::json({{"result", "PROGRESS"}, {"progressUrl", backend.url("/progress/1").absoluteString()}}));
    // The delay leaves a gap in which the poll has reached the backend but its answer is still on
    // the way; the cancel below has to fall into it.
    backend.route("GET", "/progress/1", BackendAnswer::jsonText(R"({"result":"ok"})").withDelay(0.2));
    // Cancelled while its poll is on its way back.
    upload(options(picked("a.txt"), "up-1"));
    ASSERT_TRUE(waitFor([this] { return waitingForTimer(); }));
    advance(1.5);
    ASSERT_TRUE(waitFor([this] { return !backend.requests("GET", "/progress/1").empty(); }));
    manager->cancelUpload("up-1");
    EXPECT_TRUE(manager->assetsProgress.empty());
    manager->cancelUpload("unknown"); // nothing
    // Two more, both stopped together while waiting.
    upload(options(picked("b.txt"), "up-2"));
    upload(options(picked("c.txt"), "up-3"));
    // Checks the size as well, because all_of is true for an empty list and would accept uploads
    // that had already ended.
    ASSERT_TRUE(waitFor([this] {
        return manager->assetsProgress.size() == 2 && std::ranges::all_of(manager->assetsProgress, [](const auto& u) {
                   return u->taskProgressTimer && u->taskProgressTimer->isValid();
               });
    }));
    manager->cancelAll();
    EXPECT_TRUE(manager->assetsProgress.empty());
    // One more, its owner released while it waits: the upload goes with it.
    upload(options(picked("d.txt"), "up-4"));
    ASSERT_TRUE(waitFor([this] { return waitingForTimer(); }));
    std::weak_ptr<UploadManager> released = manager;
    // Watches the upload record itself, to show that no timer or callback keeps it alive after its
    // manager has gone.
    std::weak_ptr<AssetUploadProgress> left = manager->assetsProgress.front();
    manager = UploadManager::make();
    EXPECT_TRUE(released.expired()) << "an upload does not keep its manager alive";
    advance(40);
    // Longer than the 0.2 s delay of the poll route, so a late answer to a cancelled upload would
    // have arrived by now.
    waitFor([] { return false; }, 0.5);
    EXPECT_TRUE(left.expired());
    EXPECT_TRUE(answers.empty());
    // The one poll is that of the first upload. The other three were stopped while waiting, so
    // none of them may add another.
    EXPECT_EQ(backend.requests("GET", "/progress/1").size(), 1u);
}

TEST_F(FileUploadTest, EachUploadAnswersForItselfAndARunningIdIsNotTakenTwice) {
    backend.route("POST", "/upload",
                  BackendAnswer::json({{"result", "PROGRESS"}, {"progressUrl", backend.url("/progress/1").absoluteString()}}));
    backend.route("GET", "/progress/1", BackendAnswer::jsonText(R"({"result":"ok"})"));
    // The first two share an uploadId but differ in request id. This tells which one was refused,
    // and that the refusal does not disturb the upload already running.
    upload(options(picked("a.txt"), "shared", "first"));
    upload(options(picked("b.txt"), "shared", "second"));
    upload(options(picked("c.txt"), "other", "third"));
    // Until the clock moves, the accepted uploads wait for their poll timers, so the refusal is
    // the sole answer that can arrive here.
    ASSERT_TRUE(waitFor([this] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0], R"({"id":"second","response":{"file":null}})") << "refused at once";
    ASSERT_TRUE(waitFor([this] {
        return manager->assetsProgress.size() == 2 && std::ranges::all_of(manager->assetsProgress, [](const auto& u) {
                   return u->taskProgressTimer && u->taskProgressTimer->isValid();
               });
    }));
    advance(1.5);
    ASSERT_TRUE(waitFor([this] { return answers.size() == 3; }));
    pump();
    // The two polls run side by side and may finish in either order, so the remaining answers are
    // sorted before the comparison.
    std::vector<std::string> rest(answers.begin() + 1, answers.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{R"({"id":"first","response":{"result":"ok"}})",
                                              R"({"id":"third","response":{"result":"ok"}})"}));
    EXPECT_EQ(backend.requests("POST", "/upload").size(), 2u);
}

TEST_F(FileUploadTest, OnlyPickedFilesAndWebAddressesAreUsed) {
    backend.route("POST", "/upload", BackendAnswer::jsonText(R"({"result":"ok"})"));
    const std::string outside = platform::FileManager::temporaryDirectory() + "/ugc-outside.txt";
    writeFile(outside, "secret");
    writeFile(folder + "/../ugc-escape.txt", "secret");
    // The link lies inside the folder and its target outside, so comparing path prefixes would not
    // be enough to refuse it.
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link.txt").c_str()), 0);
    platform::FileManager::defaultManager().createDirectory(folder + "/dir", true);
    // Makes the plain-path case point at a real picked file, so that it is refused for its form
    // and not because the file is missing.
    picked("inside.txt");
    struct Case {
        const char* name;
        std::string localFilePath;
    };
    // "a way out" is joined by hand so that the ".." stays in the text handed to the manager.
    const std::vector<Case> cases = {
        {"a file outside", platform::URL::fileURL(outside).absoluteString()},
        {"a way out", "file://" + folder + "/../ugc-escape.txt"},
        {"a link out", platform::URL::fileURL(folder + "/link.txt").absoluteString()},
        {"a folder", platform::URL::fileURL(folder + "/dir").absoluteString()},
        {"a missing file", platform::URL::fileURL(folder + "/missing.txt").absoluteString()},
        {"a plain path", folder + "/inside.txt"},
        {"a web address", "https://example.com/inside.txt"},
        {"no URL", "::: not a url"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        upload(options(c.localFilePath, "up-" + std::to_string(++number)));
        ASSERT_TRUE(waitFor([this] { return !answers.empty(); }));
        pump();
        EXPECT_EQ(answers, (std::vector<std::string>{kUploadFailure}));
        EXPECT_TRUE(manager->assetsProgress.empty());
    }
    // The upload server's address must be a web address too.
    backend.route("GET", "/v2/ugc/upload-server", BackendAnswer::json({{"url", "file:///tmp/upload"}}));
    answers.clear();
    // The file itself is acceptable here, which leaves the server's file: address as the reason
    // for the failure.
    upload(options(picked("inside.txt"), "up-last"));
    ASSERT_TRUE(waitFor([this] { return !answers.empty(); }));
    EXPECT_EQ(answers, (std::vector<std::string>{kUploadFailure}));
    // Requests are not cleared anywhere in this test, so this covers every case above as well: no
    // refused upload sent a POST.
    EXPECT_TRUE(backend.requests("POST", "/upload").empty());
    // These two lie outside the picked-files folder, so they are removed by name.
    platform::FileManager::defaultManager().removeItem(outside);
    platform::FileManager::defaultManager().removeItem(folder + "/../ugc-escape.txt");
}

TEST_F(FileUploadTest, RecordsDecodeOnlyWhenComplete) {
    EXPECT_TRUE(FileUploadOptions::decode(R"({"id":"1","localFilePath":"file:///a","cb":"f","uploadId":"u"})"));
    // In order: uploadId missing, a number where `id` must be a string, an array in place of an
    // object, and text that is not JSON. None of them yields a partly filled record.
    for (const char* body : {R"({"id":"1","localFilePath":"file:///a","cb":"f"})",
                             R"({"id":1,"localFilePath":"file:///a","cb":"f","uploadId":"u"})", "[]", "not json"}) {
        EXPECT_FALSE(FileUploadOptions::decode(body)) << body;
    }
    EXPECT_EQ(CancelFileUploadOptions::decode(R"({"uploadId":"u"})")->uploadId, "u");
    EXPECT_FALSE(CancelFileUploadOptions::decode(R"({"uploadId":null})"));
    // A null `key` counts as absent and does not spoil the record, whereas a progressUrl of the
    // wrong type rejects the whole result.
    EXPECT_EQ(UploadResult::decode(R"({"result":"PROGRESS","key":null})")->isProgress(), true);
    EXPECT_FALSE(UploadResult::decode(R"({"result":"ok","progressUrl":3})"));
    // An id that looks like a placeholder stays an id.
    EXPECT_EQ(FilesUploadAnswer::json(FileUploadOptions{"{{response}}", "", "", ""}, R"({"result":"ok"})"),
              R"({"id":"{{response}}","response":{"result":"ok"}})");
}

} // namespace
} // namespace kestrevane::testing
