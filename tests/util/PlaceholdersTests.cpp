#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/StringPlaceholders.h"
#include "testing/ScopedService.h"

using namespace kestrevane;
namespace fs = std::filesystem;

namespace {

using kestrevane::testing::ScopedService;

/// Tables the test edits, handed out as the entry object would.
class EditedTables final : public PlaceholderSource {
public:
    explicit EditedTables(const PlaceholderTables& tables) : tables_(tables) {}
    PlaceholderTables tables() override { return tables_; }

private:
    const PlaceholderTables& tables_;
};

// Registers a source over tables the test edits, and points the caches folder at a fresh
// temporary folder.
class Placeholders : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("kestrevane-util-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        platform::FileManager::setCachesRoot(root_.string());
        source_.emplace(std::make_shared<EditedTables>(tables));
    }
    void TearDown() override {
        source_.reset();
        platform::FileManager::setCachesRoot(std::nullopt);
        fs::remove_all(root_);
    }

    // Puts the image of `url` into the least-recently-used cache; returns its path.
    std::string cacheImage(const std::string& url) {
        const fs::path folder = NSFileManager::LRUCachePath();
        fs::create_directories(folder);
        const fs::path file = folder / imagePlaceholderFileName(url);
        std::ofstream(file) << "image";
        return file.string();
    }

    PlaceholderTables tables;
    fs::path root_;
    std::optional<ScopedService<PlaceholderSource>> source_;
};

} // namespace

TEST_F(Placeholders, HostValuesWinOverServerValues) {
    tables.defaultPlaceholders = {{"name", "Server"}, {"city", "Oslo"}};
    tables.localPlaceholders = {{"name", "Host"}};
    EXPECT_EQ(placehoildersReplace("Hi %name% from %city%, %name%!"), "Hi Host from Oslo, Host!");
}

TEST_F(Placeholders, UnknownTokensLoneSignsAndCaseDifferencesStay) {
    tables.defaultPlaceholders = {{"name", "Ann"}};
    EXPECT_EQ(placehoildersReplace("%name% %Name% %unknown% 100% %name"), "Ann %Name% %unknown% 100% %name");
    EXPECT_EQ(placehoildersReplace(""), "");
}

TEST_F(Placeholders, AValueHoldingItsOwnTokenDoesNotLoop) {
    tables.localPlaceholders = {{"x", "%x%%x%"}};
    const std::string result = placehoildersReplace("a%x%b");
    EXPECT_EQ(result, "a%x%%x%b");
}

// Names are substituted one after another in name order, each searching what the earlier ones
// left: a value may hold a later name's token, and a value may complete a longer name with the
// text around it. The escaped form for a script gives the same text, escaped.
TEST_F(Placeholders, NamesTakeTurnsInNameOrder) {
    struct Case {
        const char* what;
        PlaceholderTables::Table table;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain tokens among percent signs", {{"name", "Ann"}, {"city", "Oslo"}},
         "50% of %name% in %city%%name%, 100%", "50% of Ann in OsloAnn, 100%"},
        {"no token at all", {{"name", "Ann"}}, "width: 50%; height: 20%", "width: 50%; height: 20%"},
        {"tokens sharing a sign: the first name wins", {{"a", "X"}, {"b", "Y"}}, "%b%a%", "%bX"},
        {"the same name sharing a sign", {{"a", "X"}}, "%a%a%", "Xa%"},
        {"a value holding a later name", {{"a", "%b%"}, {"b", "Y"}}, "[%a%]", "[Y]"},
        {"a value holding an earlier name", {{"a", "X"}, {"b", "%a%"}}, "[%b%]", "[%a%]"},
        {"a value completing a longer name", {{"a", "X"}, {"nXm", "Z"}}, "%n%a%m%", "Z"},
        {"an empty value joining a longer name", {{"a", ""}, {"nm", "Q"}}, "%n%a%m%", "Q"},
        {"a value finishing a character of the text", {{"a", "\x82"}}, "\xE2%a%\xAC", "\xE2\x82\xAC"},
        {"values to escape", {{"q", "it's \"q\"\n"}}, "<p>%q%</p>", "<p>it's \"q\"\n</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tables.localPlaceholders = c.table;
        EXPECT_EQ(placehoildersReplace(c.text), c.expected);
        std::string script = "f('";
        appendPlaceholdersReplacedJavaScriptString(script, c.text);
        EXPECT_EQ(script, "f('" + javaScriptString(c.expected));
    }
    // The escaped form on its own terms: the value is escaped as the text is.
    tables.localPlaceholders = {{"q", "it's\n"}};
    std::string script;
    appendPlaceholdersReplacedJavaScriptString(script, "'%q%'");
    EXPECT_EQ(script, "\\'it\\'s\\n\\'");
}

TEST_F(Placeholders, NoTextPlaceholdersLeavesTheTextAndImageTokensAlone) {
    const std::string url = "https://cdn.test/images/avatar.png";
    tables.defaultImagesPlaceholders = {{"avatar", url}};
    cacheImage(url);
    const std::string text = "<img src=\"{{@placeholder:avatar}}\"> %name%";
    EXPECT_EQ(placehoildersReplace(text), text);
    // The image pass on its own does replace it.
    EXPECT_NE(imagesReplace(text), text);
}

TEST_F(Placeholders, ImageTokensBecomeCachedFilePathsOnceTheFileExists) {
    const std::string serverURL = "https://cdn.test/images/avatar.png?size=2";
    const std::string hostURL = "https://host.test/me.JPEG#frag";
    tables.defaultPlaceholders = {{"name", "Ann"}};
    tables.defaultImagesPlaceholders = {{"avatar", serverURL}, {"logo", "https://cdn.test/logo.svg"}};
    tables.localImagesPlaceholders = {{"avatar", hostURL}};
    const std::string text = "%name%: {{@placeholder:avatar}} {{@placeholder:logo}} {{@placeholder:none}}";

    // Not cached yet: every token stays.
    EXPECT_EQ(placehoildersReplace(text),
              "Ann: {{@placeholder:avatar}} {{@placeholder:logo}} {{@placeholder:none}}");

    cacheImage(serverURL);  // the server's image is not the one used
    EXPECT_EQ(placehoildersReplace(text),
              "Ann: {{@placeholder:avatar}} {{@placeholder:logo}} {{@placeholder:none}}");

    const std::string hostPath = cacheImage(hostURL);
    EXPECT_EQ(fs::path(hostPath).filename().string(), "{{@placeholder:" + MD5(hostURL) + "}}.JPEG");
    EXPECT_EQ(placehoildersReplace(text),
              "Ann: " + hostPath + " {{@placeholder:logo}} {{@placeholder:none}}");
    std::string script;
    appendPlaceholdersReplacedJavaScriptString(script, text);
    EXPECT_EQ(script, javaScriptString("Ann: " + hostPath + " {{@placeholder:logo}} {{@placeholder:none}}"));
    EXPECT_TRUE(fs::path(hostPath).is_absolute());
}

TEST_F(Placeholders, FileNamesFollowTheURLPathExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://cdn.test/a/b.png", ".png"},
        {"https://cdn.test/a/b.tar.gz?x=1.jpg", ".gz"},
        {"https://cdn.test/a/noextension", "."},   // no extension: a trailing dot
        {"https://cdn.test", "."},
        {"https://cdn.test/dir.d/", ".d"},
        {"https://cdn.test/.hidden", "."},
        {"https://cdn.test/a%20b.webp", ".webp"},
        {"not a url.png", "."},                     // does not parse: no path
        {"", "."},
    };
    for (const auto& [url, suffix] : cases) {
        const std::string name = imagePlaceholderFileName(url);
        EXPECT_EQ(name, "{{@placeholder:" + MD5(url) + "}}" + suffix) << url;
    }
}

TEST_F(Placeholders, ImageTokenWithoutExtensionLooksForTheTrailingDotName) {
    const std::string url = "https://cdn.test/pictures/42";
    tables.localImagesPlaceholders = {{"pic", url}};
    const std::string path = cacheImage(url);
    EXPECT_EQ(path.substr(path.size() - 3), "}}.");
    EXPECT_EQ(imagesReplace("[{{@placeholder:pic}}]"), "[" + path + "]");
}

// A title without an image token costs no file-system call, even with image placeholders set:
// the caches folder is not even worked out (which would make it when it is missing).
TEST_F(Placeholders, ATextWithoutAnImageTokenTouchesNoFile) {
    tables.defaultPlaceholders = {{"name", "Ann"}};
    tables.defaultImagesPlaceholders = {{"avatar", "https://cdn.test/avatar.png"}};
    const fs::path missing = root_ / "not-made";
    platform::FileManager::setCachesRoot(missing.string());
    EXPECT_EQ(placehoildersReplace("Story of %name%"), "Story of Ann");
    EXPECT_EQ(imagesReplace("Story of %name%"), "Story of %name%");
    PlaceholderReplacer replaced;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(replaced("Story " + std::to_string(i) + " of %name%"), "Story " + std::to_string(i) + " of Ann");
    EXPECT_FALSE(fs::exists(missing));
}

// The replacer of many texts gives each the text the one-call form gives, and looks for each
// image's cached file once: a file cached after it looked is seen by the next replacer.
TEST_F(Placeholders, AReplacerOfManyTextsGivesWhatTheOneCallFormGives) {
    const std::string url = "https://cdn.test/images/avatar.png";
    tables.defaultPlaceholders = {{"name", "Server"}, {"a", "%b%"}, {"b", "Y"}};
    tables.localPlaceholders = {{"name", "Host"}};
    tables.defaultImagesPlaceholders = {{"avatar", url}};
    const std::vector<std::string> texts = {"Hi %name%", "[%a%] %b%a%", "50% of %name%, 100%", "", "%Name%",
                                            "%name%: {{@placeholder:avatar}} {{@placeholder:none}}"};
    {
        PlaceholderReplacer replaced;
        for (const auto& text : texts) EXPECT_EQ(replaced(text), placehoildersReplace(text)) << text;
        const std::string path = cacheImage(url);
        const std::string token = "%name%: {{@placeholder:avatar}}";
        EXPECT_EQ(replaced(token), "Host: {{@placeholder:avatar}}") << "looked for once, before it was cached";
        PlaceholderReplacer next;
        EXPECT_EQ(next(token), "Host: " + path);
        for (const auto& text : texts) EXPECT_EQ(next(text), placehoildersReplace(text)) << text;
    }
    tables.defaultPlaceholders.clear();
    tables.localPlaceholders.clear();
    PlaceholderReplacer withoutText;
    EXPECT_EQ(withoutText(texts.back()), texts.back()) << "no text placeholders: image tokens stay too";
}

TEST(PlaceholderTablesSource, IsEmptyWithoutASource) {
    ScopedService<PlaceholderSource> none{nullptr};
    EXPECT_EQ(PlaceholderTables::current(), PlaceholderTables{});
    EXPECT_EQ(placehoildersReplace("%a% {{@placeholder:b}}"), "%a% {{@placeholder:b}}");
}
