// The editor bundle as the host uses it: the description loaded into the entry object, and
// the unpacked editor's path answered from disk or after a download.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/Editor.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/net/URLError.h"
#include "KestrevaneSDK/ugc/EditorBundle.h"
#include "KestrevaneSDK/ugc/EditorDownloadService.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/LocalBackend.h"
#include "testing/ZipFixtures.h"
#include "tests/ugc/UGCTestSupport.h"

namespace kestrevane::testing {
namespace {

using EditorAnswer = Result<std::string, NetworkError>;

// Builds an archive in memory by way of a temporary file, because the zip helper writes to a path.
// The path is the same for each call, so the file is read and removed before the next archive is
// made. If writing fails the result is empty, and a test serving it would see an unpacking
// failure.
std::string editorZip(const std::vector<ZipFixtureEntry>& entries) {
    const std::string path = platform::FileManager::temporaryDirectory() + "/ugc-editor-fixture.zip";
    if (!writeZipArchive(path, entries)) return {};
    std::string bytes = fileText(path);
    platform::FileManager::defaultManager().removeItem(path);
    return bytes;
}

// Records the "ready" notification and the answers in one list, `events`, so a test can check
// their order as well as their content. A plain success reads {"ready", "path"}.
class EditorTest : public UGCTest {
protected:
    void SetUp() override {
        UGCTest::SetUp();
        token = platform::NotificationCenter::defaultCenter().addObserver(
            "editorZipDownloadComplete", [this](const platform::Notification&) { events.push_back("ready"); });
    }
    void TearDown() override {
        // The observer captures this fixture, so it is removed before the base class takes the
        // rest down.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        UGCTest::TearDown();
    }

    /// A failure as the host reads it: the reason's exact text, then the answer's status or
    /// the transport failure the error carries in its fields.
    static std::string failureEntry(const NetworkError& error) {
        std::string entry = "failure:" + error.reason;
        if (error.statusCode) entry += " | status " + std::to_string(*error.statusCode);
        if (error.transportError) entry += " | transport";
        return entry;
    }
    /// Asks for the editor; the answers land in `answers` and, in order, in `events`.
    std::shared_ptr<std::vector<EditorAnswer>> getEditor(const std::string& zipURL) {
        // Caller and callback share ownership of the list, so it exists however late the answer
        // comes. It is a list so that a second answer is seen rather than overwriting the first.
        auto answers = std::make_shared<std::vector<EditorAnswer>>();
        EditorBundle::getEditor(Editor::make(zipURL), [this, answers](EditorAnswer answer) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            // The text must be taken before the next line moves the answer away.
            events.push_back(answer.isSuccess() ? "path" : failureEntry(answer.error()));
            answers->push_back(std::move(answer));
        });
        return answers;
    }
    void settle(const std::shared_ptr<std::vector<EditorAnswer>>& answers) {
        ASSERT_TRUE(waitFor([&] { return !answers->empty(); }));
        // Running the queue on after the first answer gives a repeated one the chance to appear
        // before the count is checked.
        platform::MainQueue::shared().runFor(0.05);
        EXPECT_EQ(answers->size(), 1u);
    }
    static std::string root() { return NSFileManager::editorPath(); }
    static void makeFile(const std::string& path, const std::string& text = "x") {
        // The parent folder is everything before the last slash: "/a/b/c.txt" gives "/a/b". A path
        // without a slash would itself be made a folder, so callers pass full paths.
        platform::FileManager::defaultManager().createDirectory(path.substr(0, path.rfind('/')), true);
        writeFile(path, text);
    }
    static bool exists(const std::string& path) { return platform::FileManager::defaultManager().fileExists(path); }

    std::vector<std::string> events;
    platform::NotificationCenter::Token token;
};

TEST_F(EditorTest, GettingTheEditor) {
    const std::string archive = editorZip({{"index.html", "<html>editor</html>"}, {"app.js", std::string(5000, 'a')}});
    // Seen from "<root>/editor/1.4", "../../outside.txt" names a file directly in the editor root;
    // the checks at the end of the loop look for it there and one level higher.
    const std::string hostile = editorZip({{"index.html", "x"}, {"../../outside.txt", "escaped"}});
    // About 80 KB that would unpack to 80 MiB: far more than an archive of its length may.
    const std::string bomb = editorZip({{"index.html", "x"}, {"zeros.bin", std::string(80u << 20, '\0')}});
    // `events` is compared whole, so it also states what must not happen: a case without "ready"
    // fails if the notification is posted. `requests` tells answers given from disk from those
    // that needed a download.
    struct Case {
        const char* name;
        const char* archivePath; // under the backend
        std::function<void()> before;
        BackendAnswer answer;
        std::vector<std::string> events;
        std::size_t requests;
        std::string nameFolder; // below the editor root
        bool installed;         // "<nameFolder>/<version>/index.html" afterwards
    };
    // The last part of the URL is split into name and version: "editor_1.4.zip" is kept under
    // "editor/1.4". In "e_...zip" the version left after removing ".zip" is "..", which would lead
    // out of the name folder; it is refused before any request is made.
    const std::vector<Case> cases = {
        {"ready on disk", "/e/editor_1.4.zip", [] { makeFile(root() + "/editor/1.4/index.html"); },
         BackendAnswer::bytes(archive), {"ready", "path"}, 0, "editor", true},
        {"ready folder without its index", "/e/editor_1.4.zip", [] { makeFile(root() + "/editor/1.4/app.js"); },
         BackendAnswer::bytes(archive), {"failure:Unable to find the editor file"}, 0, "editor", false},
        {"nothing on disk", "/e/editor_1.4.zip", [] {}, BackendAnswer::bytes(archive), {"ready", "path"}, 1, "editor",
         true},
        {"an older version on disk", "/e/editor_1.4.zip", [] { makeFile(root() + "/editor/1.3/index.html"); },
         BackendAnswer::bytes(archive), {"ready", "path"}, 1, "editor", true},
        {"404", "/e/editor_1.4.zip", [] {}, BackendAnswer::text("gone", "text/plain", 404),
         {"failure:Unable to load the editor's archive | status 404"}, 1, "editor", false},
        {"no archive", "/e/editor_1.4.zip", [] {}, BackendAnswer::bytes("not a zip"),
         {"failure:The editor's archive could not be unpacked"}, 1, "editor", false},
        {"hostile archive", "/e/editor_1.4.zip", [] {}, BackendAnswer::bytes(hostile),
         {"failure:The editor's archive could not be unpacked"}, 1, "editor", false},
        {"archive unpacking past its cap", "/e/editor_1.4.zip", [] {}, BackendAnswer::bytes(bomb),
         {"failure:The editor's archive could not be unpacked"}, 1, "editor", false},
        // Names that would reach the editor root or the library's folder are hashed.
        {"name \"..\" failing", "/e/.._1.4.zip", [] {}, BackendAnswer::text("gone", "text/plain", 404),
         {"failure:Unable to load the editor's archive | status 404"}, 1, MD5(".."), false},
        {"name \".\" installed", "/e/._1.4.zip", [] {}, BackendAnswer::bytes(archive), {"ready", "path"}, 1, MD5("."),
         true},
        {"empty name", "/e/_1.4.zip", [] {}, BackendAnswer::text("gone", "text/plain", 404),
         {"failure:Unable to load the editor's archive | status 404"}, 1, MD5(""), false},
        {"version \"..\"", "/e/e_...zip", [] {}, BackendAnswer::bytes(archive),
         {"failure:The url of the editor's archive is not correct"}, 0, "e", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the whole library folder makes the cases independent of each other; the
        // sentinels and the case's own files must therefore be created after this.
        platform::FileManager::defaultManager().removeItem(NSFileManager::sdkCachePath());
        // Sentinels beside the editor folders: no failure may take them along.
        makeFile(NSFileManager::sdkCachePath() + "/keep.txt");
        makeFile(root() + "/keep.txt");
        c.before();
        // The backend and `events` live across all cases, so both are emptied for the counts and
        // the order to belong to this case alone.
        backend.clearRequests();
        backend.route("GET", c.archivePath, c.answer);
        events.clear();

        auto answers = getEditor(backend.url(c.archivePath).absoluteString());
        settle(answers);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(backend.requestCount(), c.requests);
        const std::string namePath = root() + "/" + c.nameFolder;
        if (c.installed) {
            ASSERT_TRUE((*answers)[0].isSuccess());
            // "1.4" can be fixed here because every case that ends installed asks for that
            // version.
            EXPECT_EQ((*answers)[0].value(), namePath + "/1.4/index.html");
            EXPECT_TRUE(exists(namePath + "/1.4/index.html"));
            // This bites in the case that starts with 1.3 on disk: installing 1.4 has to remove
            // the older folder.
            EXPECT_FALSE(exists(namePath + "/1.3")) << "one version stays on disk";
        } else if (c.requests > 0 || std::string(c.name).starts_with("ready")) {
            EXPECT_FALSE(exists(namePath)) << "a failed editor leaves no name folder";
        }
        EXPECT_TRUE(exists(NSFileManager::sdkCachePath() + "/keep.txt"));
        EXPECT_TRUE(exists(root() + "/keep.txt"));
        EXPECT_FALSE(exists(root() + "/outside.txt"));
        EXPECT_FALSE(exists(NSFileManager::sdkCachePath() + "/outside.txt"));
    }
}

TEST_F(EditorTest, TwoRequestsAtOnceShareOneDownload) {
    // The delay keeps the first download running while the second request is made; without it the
    // second might simply find the editor on disk and the test would show nothing about sharing.
    backend.route("GET", "/e/editor_2.0.zip",
                  BackendAnswer::bytes(editorZip({{"index.html", "<html></html>"}})).withDelay(0.1));
    const std::string url = backend.url("/e/editor_2.0.zip").absoluteString();
    auto first = getEditor(url);
    auto second = getEditor(url);
    settle(first);
    settle(second);
    ASSERT_TRUE((*first)[0].isSuccess());
    EXPECT_EQ((*first)[0], (*second)[0]);
    // Two answers with one request mean that the second caller joined the download in progress.
    EXPECT_EQ(backend.requestCount(), 1u);
    // Later requests find it on disk.
    auto third = getEditor(url);
    settle(third);
    EXPECT_EQ((*third)[0], (*first)[0]);
    // The count has not moved, so the third answer came without the network.
    EXPECT_EQ(backend.requestCount(), 1u);
}

// A request for another version while one is fetched waits for it, then gets its own.
TEST_F(EditorTest, AnotherVersionAskedMeanwhileGetsItsOwnPage) {
    // The first archive is delayed and the second is not, so an implementation that fetched both
    // side by side would tend to finish 2.0 first.
    backend.route("GET", "/e/editor_1.0.zip",
                  BackendAnswer::bytes(editorZip({{"index.html", "<html>1</html>"}})).withDelay(0.1));
    backend.route("GET", "/e/editor_2.0.zip", BackendAnswer::bytes(editorZip({{"index.html", "<html>2</html>"}})));
    auto first = getEditor(backend.url("/e/editor_1.0.zip").absoluteString());
    auto second = getEditor(backend.url("/e/editor_2.0.zip").absoluteString());
    settle(first);
    settle(second);
    ASSERT_TRUE((*first)[0].isSuccess());
    ASSERT_TRUE((*second)[0].isSuccess());
    EXPECT_NE((*first)[0].value(), (*second)[0].value());
    // The version is a folder in the answered path, so finding "/2.0/" shows that the second
    // caller was not handed the page of the download it waited for.
    EXPECT_NE((*second)[0].value().find("/2.0/"), std::string::npos) << (*second)[0].value();
    // Unlike two requests for the same URL, these cannot share a download, hence two requests.
    EXPECT_EQ(backend.requestCount(), 2u);
}

TEST_F(EditorTest, ACancelledDownloadAnswersOnceAndLeavesNothing) {
    backend.route("GET", "/e/editor_1.4.zip", BackendAnswer::hanging());
    auto answers = getEditor(backend.url("/e/editor_1.4.zip").absoluteString());
    ASSERT_TRUE(backend.waitForRequests(1));
    // The request being at the backend is not enough: the download must also be in the service's
    // list, so that the cancel below has something to end.
    ASSERT_TRUE(waitFor([] { return !EditorDownloadService::shared().downloadTasks().empty(); }));
    EditorDownloadService::cancel();
    settle(answers);
    // The whole list is compared, so neither a "ready" notification nor a second answer may
    // accompany the failure.
    EXPECT_EQ(events, (std::vector<std::string>{"failure:Unable to load the editor's archive | transport"}));
    EXPECT_FALSE(exists(root() + "/editor"));
}

// A server that cannot be reached: the reason is the download's, the error says why.
TEST_F(EditorTest, AnArchiveWhoseServerRefusesTheConnectionSaysWhy) {
    // The backend lives just for this lambda. Its port is read before it is destroyed, which
    // leaves a port number that was valid a moment ago and that nothing listens on any more.
    const int closedPort = [] {
        LocalBackend gone;
        return gone.port();
    }();
    // The URL is put together by hand because backend.url() would point to the fixture's backend,
    // which is running.
    auto answers = getEditor("https://127.0.0.1:" + std::to_string(closedPort) + "/e/editor_1.4.zip");
    settle(answers);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "failure:Unable to load the editor's archive | transport");
    ASSERT_TRUE((*answers)[0].isFailure());
    const auto& error = (*answers)[0].error();
    EXPECT_EQ(error.kind, NetworkError::Kind::editor);
    // The field is optional, so its presence is asserted before the code is read through it.
    ASSERT_TRUE(error.transportError);
    EXPECT_EQ(error.transportError->code, platform::URLError::Code::cannotConnectToHost);
    EXPECT_FALSE(exists(root() + "/editor"));
}

TEST_F(EditorTest, NoEditorRootAndNoLibraryFolder) {
    // The caches folder lies below a file: no folder can be made there.
    const std::string blocker = platform::FileManager::temporaryDirectory() + "/ugc-blocker";
    writeFile(blocker, "a file");
    const std::string caches = platform::FileManager::cachesDirectory();
    // Creating a folder fails when a parent in its path is a regular file, which makes the caches
    // root unusable without touching permissions.
    platform::FileManager::setCachesRoot(blocker + "/caches");
    auto answers = getEditor(backend.url("/e/editor_1.4.zip").absoluteString());
    settle(answers);
    // The caches root is process-wide and is put back before the checks. A failed ASSERT inside
    // settle() returns from settle() only, so this line is reached in that case too.
    platform::FileManager::setCachesRoot(caches);
    platform::FileManager::defaultManager().removeItem(blocker);
    EXPECT_EQ(events, (std::vector<std::string>{"failure:No cache storage found"}));
    // No request went out: the missing storage is noticed before a download is started.
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(EditorTest, DescriptionsBecomeModels) {
    struct Case {
        const char* name;
        std::string body;
        bool usable;
        std::string config;
        std::optional<std::map<std::string, std::string>> messages;
    };
    const std::vector<Case> cases = {
        {"whole", R"({"config":{"a":1,"b":[true,null]},"url":"https://x/e_1.zip","messages":{"hi":"Hello"},"more":2})",
         true, R"({"a":1,"b":[true,null]})", std::map<std::string, std::string>{{"hi", "Hello"}}},
        // Escapes a JSON text needs stay; an escaped slash needs none.
        {"escapes", R"({"config":{"t":"say \"hi\"\nthen go","p":"a\/b","u":"\u00e9"},"url":"https://x/e.zip"})", true,
         "{\"t\":\"say \\\"hi\\\"\\nthen go\",\"p\":\"a/b\",\"u\":\"\xC3\xA9\"}", std::nullopt},
        {"config text", R"({"config":"plain","url":"u"})", true, R"("plain")", std::nullopt},
        {"messages not all text", R"({"config":{},"url":"u","messages":{"a":"b","c":1}})", true, "{}", std::nullopt},
        {"no config", R"({"url":"https://x/e.zip"})", false, "", std::nullopt},
        {"url not text", R"({"config":{},"url":5})", false, "", std::nullopt},
        {"no url", R"({"config":{}})", false, "", std::nullopt},
        {"an array", R"([{"config":{},"url":"u"}])", false, "", std::nullopt},
        {"not JSON", "<html>", false, "", std::nullopt},
        {"nested a million levels deep",
         R"({"url":"u","config":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}", false, "",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto editor = EditorBundle::editorModel(dataFromString(c.body));
        ASSERT_EQ(editor.has_value(), c.usable);
        // An unusable description has nothing further to compare; the ASSERT above has already
        // confirmed that this was expected.
        if (!editor) continue;
        EXPECT_EQ(editor->config, c.config);
        // Both sides are parsed with their key order kept, so a config written back with its keys
        // rearranged would fail here.
        EXPECT_EQ(kestrevane::platform::JSONReader::parseOrdered(editor->config), kestrevane::platform::JSONReader::parseOrdered(c.body)["config"])
            << "the text reads as the same JSON";
        EXPECT_EQ(editor->messages, c.messages);
        // The source keeps the whole description, including keys the model has no field for, such
        // as "more" in the first case.
        EXPECT_EQ(editor->source, kestrevane::platform::JSONReader::parseOrdered(c.body));
    }
}

TEST_F(EditorTest, LoadingTheDescriptionStoresAUsableOneAndAlwaysCompletes) {
    startWithSession();
    struct Step {
        BackendAnswer answer;
        std::string zipURL; // of the stored model afterwards
    };
    // The steps build on each other, because the stored model carries over. The second body lacks
    // a config and the third is usable but comes with status 500, so after both the 1.4 model from
    // the first step must still be there; the fourth replaces it.
    const std::vector<Step> steps = {
        {BackendAnswer::jsonText(R"({"config":{"k":"v"},"url":"https://x/editor_1.4.zip"})"), "https://x/editor_1.4.zip"},
        {BackendAnswer::jsonText(R"({"url":"https://x/editor_9.zip"})"), "https://x/editor_1.4.zip"},
        {BackendAnswer::jsonText(R"({"config":{},"url":"https://x/editor_9.zip"})", 500), "https://x/editor_1.4.zip"},
        {BackendAnswer::jsonText(R"({"config":{},"url":"https://x/editor_2.zip"})"), "https://x/editor_2.zip"},
    };
    for (const auto& step : steps) {
        backend.route("GET", "/v2/ugc/editor-config", step.answer);
        int completions = 0;
        EditorBundle::getEditorModelWith([&completions] { ++completions; });
        // Completion is awaited in the failing steps as well, since it has to be called whether or
        // not a model was stored.
        ASSERT_TRUE(waitFor([&] { return completions > 0; }));
        platform::MainQueue::shared().runFor(0.05);
        EXPECT_EQ(completions, 1);
        // The first step stores a model, so from then on a failed load may keep the old one but
        // must never clear it.
        ASSERT_NE(Kestrevane::shared().editorModel, nullptr);
        EXPECT_EQ(Kestrevane::shared().editorModel->zipURL, step.zipURL);
    }
    // The loaded editor places the picked-files folder.
    EXPECT_EQ(NSFileManager::assetsCachePath(), NSFileManager::LRUCachePath() + "/editor/2/AssetsCache");
}

} // namespace
} // namespace kestrevane::testing
