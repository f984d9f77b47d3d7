// The editor bundle: its archive downloaded, unpacked with progress notifications and its
// "index.html" answered.
#include <gtest/gtest.h>

#include "KestrevaneSDK/network/EditorArchiveDownload.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/models/Editor.h"
#include "KestrevaneSDK/ugc/EditorDownloadService.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ZipFixtures.h"
#include "tests/network/TransferTestSupport.h"

namespace kestrevane::testing {
namespace {

using TextResult = Result<std::string, NetworkError>;

// Builds the archive through a temporary file, because writeZipArchive writes to a path while a
// backend answer needs bytes. The address of the entries goes into the file name, so two vectors
// alive at once never share a file. A failed write gives an empty string, which a route would then
// serve as an empty body.
std::string zipBytes(const std::vector<ZipFixtureEntry>& entries) {
    const std::string path = platform::FileManager::temporaryDirectory() + "/editor-fixture-" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(&entries)) + ".zip";
    if (!writeZipArchive(path, entries)) return {};
    std::string bytes = fileBytes(path);
    platform::FileManager::defaultManager().removeItem(path);
    return bytes;
}

// Has a directory entry ahead of the file inside it, so unpacking meets both kinds of entry and a
// nested path.
std::string editorArchive() {
    return zipBytes({{"index.html", "<html>editor</html>"},
                     {"js/", "", ZipFixtureEntry::Kind::directory},
                     {"js/app.js", std::string(20000, 'a')}});
}

// Runs each install into one folder, namePath, and logs the profiling calls in the order they
// arrive. A test starts an install, waits with settle when the answer comes later, and then looks
// at the answer, the files on disk and the timings.
class EditorBundleTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        start(user("user-1"));
        namePath = NSFileManager::editorPath() + "/editor";
        profiling->onStartTask = [this](int kind, std::optional<std::string>, double) {
            timings.add("start:" + TimingKind::name(kind));
            // The kind's name doubles as the timing key. The service hands the key back on
            // completion, so a start and its end read as a pair, such as "start:editor_unzip" and
            // "complete:editor_unzip".
            return std::optional<std::string>(TimingKind::name(kind));
        };
        profiling->onCompleteTask = [this](const std::string& key, double, int, std::optional<std::string>) {
            timings.add("complete:" + key);
        };
    }

    // Collects every answer instead of the last one, so a completion that runs twice shows as a
    // size of 2. The vector is shared with the callback and stays valid if an answer arrives after
    // the test has let go of it. An answer given inside the call is already there on return.
    std::shared_ptr<std::vector<TextResult>> install(const std::string& zipURL) {
        auto results = std::make_shared<std::vector<TextResult>>();
        network().downloadEditorArchive(Editor::make(zipURL), namePath,
                                        [results](TextResult result) { results->push_back(std::move(result)); });
        return results;
    }
    void settle(const std::shared_ptr<std::vector<TextResult>>& results) {
        ASSERT_TRUE(waitFor([&] { return !results->empty(); }));
        // Keeps the main queue running a little after the first answer, so that a second one would
        // have time to arrive before the count is checked.
        platform::MainQueue::shared().runFor(0.05);
        EXPECT_EQ(results->size(), 1u);
    }
    // The folder is the archive's version under namePath, so this path fits only archives named
    // with version 1.4, such as "editor_1.4.zip".
    std::string bundlePath() const { return namePath + "/1.4"; }
    static TextResult failure(const char* reason) { return TextResult::failure(NetworkError::editor(reason)); }

    std::string namePath;
    EventLog timings;
    std::shared_ptr<ProfilingStub> profiling = std::make_shared<ProfilingStub>();
    // Must stay below profiling: members are initialised in the order of their declaration, and
    // this one takes that pointer.
    ScopedService<Profiling> registeredProfiling{profiling};
};

/// The registered editor download service, whose unpacking the host cancels as soon as it
/// starts.
class CancelledUnpacking final : public EditorArchiveDownload {
public:
    explicit CancelledUnpacking(std::shared_ptr<EditorArchiveDownload> next) : next_(std::move(next)) {}
    void download(platform::URLRequest request, std::function<void(double)> progress,
                  std::function<void(Result<Data, NetworkError>)> complete) override {
        next_->download(std::move(request), std::move(progress), std::move(complete));
    }
    // The progress is handed on before the cancel, since the cancel reaches only an unpacking
    // whose progress the service already holds. In the other order the unpacking would run to its
    // end.
    void addUnzipProgress(std::shared_ptr<platform::Progress> progress) override {
        next_->addUnzipProgress(std::move(progress));
        EditorDownloadService::cancel();
    }
    void removeUnzipProgress(std::shared_ptr<platform::Progress> progress) override {
        next_->removeUnzipProgress(std::move(progress));
    }

private:
    std::shared_ptr<EditorArchiveDownload> next_;
};

TEST_F(EditorBundleTest, TheArchiveIsDownloadedUnpackedWithProgressAndItsIndexAnswered) {
    backend.route("GET", "/editor/editor_1.4.zip", BackendAnswer::bytes(editorArchive(), "application/zip"));
    const Editor editor = Editor::make(backend.url("/editor/editor_1.4.zip").absoluteString());
    // The name and version are the two parts of "editor_1.4" around the underscore. The version
    // becomes the folder below namePath, which makes bundlePath the expected place.
    ASSERT_EQ(editor.name(), "editor");
    ASSERT_EQ(editor.version(), "1.4");

    auto results = install(editor.zipURL);
    settle(results);
    ASSERT_EQ((*results)[0], TextResult::success(bundlePath() + "/index.html"));
    EXPECT_EQ(fileBytes(bundlePath() + "/index.html"), "<html>editor</html>");
    EXPECT_TRUE(exists(bundlePath() + "/js/app.js"));
    // The archive is kept next to the bundle's folder while it is needed and must be gone once the
    // answer is given.
    EXPECT_FALSE(exists(namePath + ".zip"));
    EXPECT_EQ(timings.entries(), (std::vector<std::string>{"start:editor_download", "complete:editor_download",
                                                           "start:editor_unzip", "complete:editor_unzip"}));

    auto download = posts("editorZipDownloadProgress");
    auto unzip = posts("EditorUnzipProgress");
    ASSERT_FALSE(download.empty());
    ASSERT_FALSE(unzip.empty());
    // Only the last notification is compared, because the number of steps before it depends on how
    // the bytes arrive.
    EXPECT_EQ(platform::userInfoValue<double>(download.back().userInfo, "progress"), 1.0);
    EXPECT_EQ(platform::userInfoValue<double>(unzip.back().userInfo, "progress"), 1.0);
    // The unpacking is over: its progress is gone, so a later cancel leaves the bundle alone.
    EXPECT_TRUE(EditorDownloadService::shared().unzipProgress().empty());
    EditorDownloadService::cancel();
    EXPECT_TRUE(exists(bundlePath() + "/index.html"));

    auto request = backend.lastRequest();
    EXPECT_EQ(request->header("X-Device-Id"), kDeviceID);
    EXPECT_FALSE(request->header("Authorization"));

    // Installed: answered at once, without a request.
    auto again = install(editor.zipURL);
    // There is no settle here: the size is 1 straight after the call, so the completion ran inside
    // it. The request count still stands at the one from the first install.
    EXPECT_EQ(again->size(), 1u);
    EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(EditorBundleTest, ImmediateAnswers) {
    auto bad = install("not a url");
    ASSERT_EQ(bad->size(), 1u);
    EXPECT_EQ((*bad)[0], failure("The url of the editor's archive is not correct"));
    // Archive names whose version is no plain folder name: "..", "a/b" and "".
    for (const char* archive : {"/e/e_%2E%2E.zip", "/e/e_a%2Fb.zip", "/e/e_.zip"}) {
        auto hostile = install(backend.url(archive).absoluteString());
        ASSERT_EQ(hostile->size(), 1u) << archive;
        EXPECT_EQ((*hostile)[0], failure("The url of the editor's archive is not correct")) << archive;
    }
    // A refused address stops before the download timing starts and before anything is sent.
    EXPECT_TRUE(timings.entries().empty());
    EXPECT_EQ(backend.requestCount(), 0u);

    // An existing bundle folder answers even without its index file.
    platform::FileManager::defaultManager().createDirectory(bundlePath(), true);
    // This archive is named "e", not "editor", and is still found: the folder comes from namePath
    // and the version 1.4 alone.
    auto existing = install(backend.url("/e/e_1.4.zip").absoluteString());
    ASSERT_EQ(existing->size(), 1u);
    EXPECT_EQ((*existing)[0], TextResult::success(bundlePath() + "/index.html"));
}

TEST_F(EditorBundleTest, FailedDownloadsAndArchivesEndOnceAndLeaveNoArchive) {
    backend.route("GET", "/e/404.zip", BackendAnswer::text("missing", "text/plain", 404));
    backend.route("GET", "/e/junk.zip", BackendAnswer::bytes("this is no archive"));
    // Without an underscore in "hostile.zip" the version is "v1", so "../outside.txt" would land
    // in namePath itself, one level above the bundle's folder. The checks below look there and one
    // level higher.
    backend.route("GET", "/e/hostile.zip",
                  BackendAnswer::bytes(zipBytes({{"index.html", "x"}, {"../outside.txt", "escaped"}})));
    struct Case {
        const char* path;
        TextResult failure;
    };
    // A failed download keeps the answer's status.
    for (const auto& c : {Case{"/e/404.zip", TextResult::failure(NetworkError::editor("Unable to load the editor's archive")
                                                                      .withStatus(404))},
                          Case{"/e/junk.zip", failure("The editor's archive could not be unpacked")},
                          Case{"/e/hostile.zip", failure("The editor's archive could not be unpacked")}}) {
        SCOPED_TRACE(c.path);
        auto results = install(backend.url(c.path).absoluteString());
        settle(results);
        EXPECT_EQ((*results)[0], c.failure);
        EXPECT_FALSE(exists(namePath + ".zip"));
        EXPECT_FALSE(exists(namePath + "/outside.txt"));
        EXPECT_FALSE(exists(NSFileManager::editorPath() + "/outside.txt"));
        // All three archives have the version "v1" and so share a folder. One left behind would
        // count as installed and answer the next case without a download.
        platform::FileManager::defaultManager().removeItem(namePath);
    }
    EXPECT_EQ(timings.count("complete:editor_unzip"), 0u);
    // The junk and hostile archives arrive whole and complete their download timing; the 404 does
    // not. None of the three completes an unzip timing.
    EXPECT_EQ(timings.count("complete:editor_download"), 2u);
}

TEST_F(EditorBundleTest, CancellingADownloadAnswersOnce) {
    backend.route("GET", "/e/slow.zip", BackendAnswer::hanging());
    auto results = install(backend.url("/e/slow.zip").absoluteString());
    ASSERT_TRUE(backend.waitForRequests(1));
    // The request reaching the backend is not enough: the cancel works on the listed tasks, so the
    // test also waits until the download is listed.
    ASSERT_TRUE(waitFor([] { return !EditorDownloadService::shared().downloadTasks().empty(); }));
    EditorDownloadService::cancel();
    settle(results);
    ASSERT_TRUE((*results)[0].isFailure());
    const auto& error = (*results)[0].error();
    EXPECT_EQ(error.kind, NetworkError::Kind::editor);
    // A cancel gives the same reason as any failed load. Only the transport error's code tells the
    // two apart.
    EXPECT_EQ(error.reason, "Unable to load the editor's archive");
    ASSERT_TRUE(error.transportError);
    EXPECT_EQ(error.transportError->code, platform::URLError::Code::cancelled);
    EXPECT_TRUE(EditorDownloadService::shared().downloadTasks().empty());
}

TEST_F(EditorBundleTest, ACancelledUnpackingRemovesItsBundleFolder) {
    backend.route("GET", "/e/editor_1.4.zip", BackendAnswer::bytes(editorArchive()));
    // The current service is fetched before the double is registered in its place, so the double
    // wraps the real one and not itself.
    ScopedService<EditorArchiveDownload> cancelling{
        std::make_shared<CancelledUnpacking>(AreaService<EditorArchiveDownload>::get())};
    auto results = install(backend.url("/e/editor_1.4.zip").absoluteString());
    settle(results);
    EXPECT_EQ((*results)[0], failure("The editor's archive could not be unpacked"));
    // A partly unpacked folder must not stay, since an existing folder is answered as an installed
    // bundle even without its index.
    EXPECT_FALSE(exists(bundlePath()));
    EXPECT_FALSE(exists(namePath + ".zip"));
}

// The archive name is split at its underscores and the first two parts count: "my_editor_1.4"
// gives "my" and "editor", and the "1.4" is ignored. With no second part the version falls back to
// "v1".
TEST_F(EditorBundleTest, NameAndVersionComeFromTheArchiveName) {
    struct Case {
        const char* zipURL;
        const char* name;
        const char* version;
    };
    for (const auto& c : {Case{"https://cdn.example/e/editor_1.4.zip", "editor", "1.4"},
                          Case{"https://cdn.example/e/my_editor_1.4.zip", "my", "editor"},
                          Case{"https://cdn.example/e/editor.zip", "editor", "v1"}}) {
        const Editor editor = Editor::make(c.zipURL);
        EXPECT_EQ(editor.name(), c.name) << c.zipURL;
        EXPECT_EQ(editor.version(), c.version) << c.zipURL;
    }
    const Editor invalid = Editor::make("not a url");
    EXPECT_EQ(invalid.version(), "v1");
    // An address that cannot be parsed still gets a name. Its text is not fixed here, only its
    // length.
    EXPECT_EQ(invalid.name().size(), 32u);
}

} // namespace
} // namespace kestrevane::testing
