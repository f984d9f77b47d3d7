/*
 * Unpacks small generated archives into a temporary folder and checks the files written, the error
 * reported and the progress made. A test writes an archive at the fixture's fixed path, calls the
 * unzip helper, then reads back the destination and, where containment matters, the sibling
 * folder. Writing a new archive replaces the previous one, but unpacked files stay in the
 * destination until a test removes them, so later steps in a test depend on earlier ones. The last
 * test bypasses the helper to reach the overload that takes URLs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/Progress.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ZipFixtures.h"

using namespace kestrevane;
using platform::FileError;
using platform::FileErrorCode;
using platform::FileManager;
using platform::Progress;
using kestrevane::testing::ZipFixtureEntry;
using Kind = ZipFixtureEntry::Kind;

namespace {

// Builds repeatable text of comma-separated numbers: i = 0, 1, 2 give "0,427799,855598,". The loop
// can overshoot by part of a number, so the final resize cuts the text to exactly the requested
// size.
std::string bigText(std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i * 2654435761u % 1000003) + ",";
    text.resize(size);
    return text;
}

// A work folder holding the archive, the destination folder and a sibling "outside" folder
// that must stay empty whatever the archive says.
class Unzip : public ::testing::Test {
protected:
    // The folder is named after the running test, so tests do not share files, and it is removed
    // first in case an interrupted run left it behind. A failed ASSERT here is fatal, which makes
    // GoogleTest skip the test body.
    void SetUp() override {
        work = FileManager::cachesDirectory() + "/unzip-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        files.removeItem(work);
        ASSERT_TRUE(files.createDirectory(work + "/dest", true));
        ASSERT_TRUE(files.createDirectory(work + "/outside", true));
        archive = work + "/archive.zip";
        destination = work + "/dest";
    }
    void TearDown() override { files.removeItem(work); }

    // Clears the previous error before each call, so a code checked afterwards cannot be left over
    // from an earlier unzip in the same test.
    bool unzip(const std::shared_ptr<Progress>& progress = nullptr) {
        error = FileError{};
        return NSFileManager().adoptUnzipItem(archive, destination, progress, &error);
    }
    // A failed read gives "<missing>" rather than an empty string; otherwise the check on
    // empty.txt would also pass if that file had not been created.
    std::string read(const std::string& relative) {
        auto contents = files.contents(destination + "/" + relative);
        return contents.isSuccess() ? stringFromData(contents.value()) : std::string("<missing>");
    }
    // The result is unwrapped without a check, so the folder has to exist when this is called.
    std::vector<std::string> everything(const std::string& folder) {
        return files.subpathsOfDirectory(folder).value();
    }

    FileManager& files = FileManager::defaultManager();
    std::string work, archive, destination;
    FileError error;
};

} // namespace

TEST_F(Unzip, UnpacksEveryEntryAndProgressReachesOne) {
    const std::string big = bigText(300 * 1024);
    // The entries cover different ways of naming a place: "css" has a folder entry of its own,
    // "img/deep" exists only as part of a file's path and must be created on the way, and
    // "./dot/x.txt" must land at "dot/x.txt".
    const std::vector<ZipFixtureEntry> entries = {
        {"index.html", "<html>game</html>"},
        {"css", "", Kind::directory},
        {"css/site.css", "body{}", Kind::file, false},
        {"img/deep/data.bin", big},
        {"./dot/x.txt", "dot"},
        {"empty.txt", ""},
    };
    ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, entries));

    auto progress = Progress::create();
    std::vector<double> fractions;
    // The observer is added before unpacking starts so that it sees the early reports too. It
    // writes to a local vector by reference, which outlives the call.
    progress->addFractionObserver([&](double f) { fractions.push_back(f); });
    ASSERT_TRUE(unzip(progress)) << error.message;

    EXPECT_EQ(read("index.html"), "<html>game</html>");
    EXPECT_EQ(read("css/site.css"), "body{}");
    EXPECT_EQ(read("img/deep/data.bin"), big);
    EXPECT_EQ(read("dot/x.txt"), "dot");
    EXPECT_EQ(read("empty.txt"), "");
    EXPECT_TRUE(files.isDirectory(destination + "/css"));
    EXPECT_TRUE(everything(work + "/outside").empty());

    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_DOUBLE_EQ(progress->fractionCompleted(), 1.0);
    EXPECT_GT(fractions.size(), 3u) << "the big entry advances the progress block by block";
    // Equal neighbours are allowed; only a step backwards fails.
    for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]);

    // Without a progress object, and for an empty archive, too.
    files.removeItem(destination);
    // Starts again from an empty folder, because a file already in place makes unpacking fail with
    // alreadyExists.
    ASSERT_TRUE(files.createDirectory(destination, false));
    EXPECT_TRUE(unzip()) << error.message;
    EXPECT_EQ(read("index.html"), "<html>game</html>");
    // With no entries there is no work to measure, yet the fraction must still end at 1.0 so that
    // a caller waiting for completion sees it.
    ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, {}));
    auto emptyProgress = Progress::create();
    EXPECT_TRUE(unzip(emptyProgress)) << error.message;
    EXPECT_DOUBLE_EQ(emptyProgress->fractionCompleted(), 1.0);
}

TEST_F(Unzip, ADamagedEntryFailsItsCrcAndLeavesNoPartialFile) {
    const std::string payload = "payload-0123456789abcdefghijklmnopqrstuvwxyz";
    // The intact entry comes first so the test can tell undoing the failed entry from undoing the
    // whole run. The payload doubles as the text by which the spot to damage is found, so it has
    // to be distinctive.
    ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, {{"first.txt", "fine"}, {"a.txt", payload, Kind::file, false}}));
    ASSERT_TRUE(kestrevane::testing::damageFileAt(archive, payload));

    EXPECT_FALSE(unzip(Progress::create()));
    EXPECT_EQ(error.code, FileErrorCode::crcMismatch) << error.message;
    // The path reported is the entry's name in the archive, not the full path on disk.
    EXPECT_EQ(error.path, "a.txt");
    EXPECT_FALSE(files.fileExists(destination + "/a.txt")) << "the damaged file is not left behind";
    EXPECT_EQ(read("first.txt"), "fine") << "entries before the failure stay";
}

TEST_F(Unzip, TruncatedOrForeignArchivesAreErrors) {
    ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, {{"a.txt", bigText(5000)}, {"b.txt", "b"}}));
    // The valid bytes are read into memory before the loop, since each case overwrites the archive
    // file they came from.
    auto good = files.contents(archive).value();
    struct Case {
        std::string name;
        Data bytes;
    };
    const std::vector<Case> cases = {
        {"half", Data(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"all but the last byte", Data(good.begin(), good.end() - 1)},
        {"header only", Data(good.begin(), good.begin() + 10)},
        {"empty file", Data{}},
        {"text", dataFromString("this is not an archive")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(files.writeData(c.bytes, archive));
        EXPECT_FALSE(unzip(Progress::create())) << c.name;
        EXPECT_EQ(error.code, FileErrorCode::corruptArchive) << c.name << ": " << error.message;
        EXPECT_FALSE(error.message.empty());
    }
    // An absent archive is told apart from a damaged one: notFound here, corruptArchive in the
    // cases above.
    files.removeItem(archive);
    EXPECT_FALSE(unzip());
    EXPECT_EQ(error.code, FileErrorCode::notFound);
}

TEST_F(Unzip, HostileEntriesAreRefusedBeforeAnythingIsWritten) {
    const std::string absolute = work + "/outside/absolute.txt";
    struct Case {
        std::string name;
        std::vector<ZipFixtureEntry> entries;
    };
    // Each case starts with a harmless "ok.txt", so an empty destination afterwards shows that the
    // whole list was checked before the first write. In "nested parent", two of the three ".."
    // undo a/b and the third leaves the destination. In "symlink", the name "link/evil.txt" has no
    // ".." at all; it leads outside only through the link entry before it.
    const std::vector<Case> cases = {
        {"parent", {{"ok.txt", "ok"}, {"../outside/evil.txt", "x"}}},
        {"nested parent", {{"ok.txt", "ok"}, {"a/b/../../../outside/evil.txt", "x"}}},
        {"absolute", {{"ok.txt", "ok"}, {absolute, "x"}}},
        {"backslashes", {{"ok.txt", "ok"}, {"..\\outside\\evil.txt", "x"}}},
        {"drive letter", {{"ok.txt", "ok"}, {"C:/evil.txt", "x"}}},
        {"symlink", {{"ok.txt", "ok"}, {"link", work + "/outside", Kind::symlink}, {"link/evil.txt", "x"}}},
        {"parent folder entry", {{"ok.txt", "ok"}, {"../outside/sub", "", Kind::directory}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, c.entries)) << c.name;
        auto progress = Progress::create();
        EXPECT_FALSE(unzip(progress)) << c.name;
        EXPECT_EQ(error.code, FileErrorCode::unsafeEntry) << c.name << ": " << error.message;
        EXPECT_TRUE(everything(destination).empty()) << c.name;
        EXPECT_TRUE(everything(work + "/outside").empty()) << c.name;
        EXPECT_LT(progress->fractionCompleted(), 1.0) << c.name;
    }
}

TEST_F(Unzip, ExistingLinksAndFilesInTheDestinationAreNeverWrittenThrough) {
    // Here the archive's names are ordinary and the link is already on disk, so checking names
    // alone would not catch it; the destination itself has to be examined.
    ASSERT_EQ(::symlink((work + "/outside").c_str(), (destination + "/linked").c_str()), 0);
    ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, {{"linked/evil.txt", "x"}}));
    EXPECT_FALSE(unzip());
    EXPECT_EQ(error.code, FileErrorCode::unsafeEntry) << error.message;
    EXPECT_TRUE(everything(work + "/outside").empty());

    // The link's target does not exist, so a check that follows links would see no file here,
    // while opening the path for writing would create target.txt in the outside folder.
    ASSERT_EQ(::symlink((work + "/outside/target.txt").c_str(), (destination + "/file.txt").c_str()), 0);
    ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, {{"file.txt", "x"}}));
    EXPECT_FALSE(unzip());
    EXPECT_TRUE(everything(work + "/outside").empty()) << "a link at the file's place is not followed";

    ASSERT_TRUE(files.writeData(dataFromString("mine"), destination + "/kept.txt"));
    ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, {{"kept.txt", "theirs"}}));
    EXPECT_FALSE(unzip());
    EXPECT_EQ(error.code, FileErrorCode::alreadyExists);
    EXPECT_EQ(read("kept.txt"), "mine");
}

TEST_F(Unzip, CancellingTheProgressStopsTheWork) {
    ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, {{"big.bin", bigText(1024 * 1024)}, {"after.txt", "late"}}));
    auto progress = Progress::create();
    // Cancels from inside the unpacking call, at the first report above zero, so work has begun by
    // then. The pointer is captured by reference; a copy held by the progress object's own
    // observer would keep that object alive through a cycle.
    progress->addFractionObserver([&](double f) {
        if (f > 0) progress->cancel();
    });
    EXPECT_FALSE(unzip(progress));
    EXPECT_EQ(error.code, FileErrorCode::cancelled);
    EXPECT_FALSE(files.fileExists(destination + "/big.bin"));
    EXPECT_FALSE(files.fileExists(destination + "/after.txt"));

    // A progress cancelled before the call must stop it as well, although its observers never get
    // a chance to act.
    auto cancelledBefore = Progress::create();
    cancelledBefore->cancel();
    EXPECT_FALSE(unzip(cancelledBefore));
    EXPECT_EQ(error.code, FileErrorCode::cancelled);
}

TEST_F(Unzip, TakesFileURLsOnly) {
    ASSERT_TRUE(kestrevane::testing::writeZipArchive(archive, {{"a b.txt", "spaced"}}));
    using platform::URL;
    EXPECT_TRUE(NSFileManager().adoptUnzipItem(URL::fileURL(archive), URL::fileURL(destination, true),
                                               Progress::create(), &error))
        << error.message;
    EXPECT_EQ(read("a b.txt"), "spaced");
    // A web address is refused as an argument error, distinct from the notFound of a missing local
    // archive.
    EXPECT_FALSE(NSFileManager().adoptUnzipItem(*URL::make("https://example.com/a.zip"),
                                                URL::fileURL(destination, true), nullptr, &error));
    EXPECT_EQ(error.code, FileErrorCode::invalidArgument);
}
