#include <gtest/gtest.h>

#include <unordered_set>

#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane::platform {
namespace {

// ---- parsing -----------------------------------------------------------------------------

struct ParseCase {
    const char* text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

TEST(URLTest, ParsesComponentsOfValidURLs) {
    const ParseCase cases[] = {
        {"https://127.0.0.1:8443/v2/feed?format=json#top", "https", "127.0.0.1", 8443, "/v2/feed", "format=json", "top"},
        {"http://[::1]:8080/a", "http", "::1", 8080, "/a", std::nullopt, std::nullopt},
        {"http://[2001:db8::7]/", "http", "2001:db8::7", std::nullopt, "/", std::nullopt, std::nullopt},
        {"http://example.com", "http", "example.com", std::nullopt, "", std::nullopt, std::nullopt},
        {"http://example.com:/x/", "http", "example.com", std::nullopt, "/x", std::nullopt, std::nullopt},
        {"https://h/a%20b/c%2Fd?q=%20#f", "https", "h", std::nullopt, "/a b/c/d", "q=%20", "f"},
        {"https://h/p?", "https", "h", std::nullopt, "/p", "", std::nullopt},
        {"file:///tmp/a%20b.txt", "file", std::nullopt, std::nullopt, "/tmp/a b.txt", std::nullopt, std::nullopt},
        {"mailto:someone@example.com", "mailto", std::nullopt, std::nullopt, "someone@example.com", std::nullopt,
         std::nullopt},
        {"localhost:8080", "localhost", std::nullopt, std::nullopt, "8080", std::nullopt, std::nullopt},
        {"relative/path?q#f", std::nullopt, std::nullopt, std::nullopt, "relative/path", "q", "f"},
        {"//cdn.example.com/x.png", std::nullopt, "cdn.example.com", std::nullopt, "/x.png", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = URL::make(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URLTest, ReadsUserAndPassword) {
    const auto url = URL::make("https://user:pa%20ss@example.com:444/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "pa ss");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 444);
    EXPECT_EQ(URL::make("https://h/")->user(), std::nullopt);
}

TEST(URLTest, RefusesInvalidTextWithoutCrashing) {
    const char* invalid[] = {
        "",
        "http://exa mple.com/",
        "http://example.com/a b",
        "http://example.com/%zz",
        "http://example.com/%4",
        "http://example.com/%",
        "http://[::1/",
        "http://[zz::1]/",
        "http://[::1]x/",
        "http://a:99999/",
        "http://a:12x/",
        "http://a/\xC3\xA9",
        "1http://x",
        "http://a/#b#c",
        "http://a/[x]",
        "http://a/{x}",
        "http://a/\"q\"",
        "http://a/<b>",
        "http://a/\\b",
        "http://a/|",
        "ht^tp://a",
        "http://a\nb/",
        "http://a/\x7F",
        // Web addresses need a host.
        "https://",
        "https:/",
        "https:",
        "http:x",
        "HTTPS:///x",
        "http://:8080/",
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::make(text).has_value());
    }
}

// ---- paths -------------------------------------------------------------------------------

struct PathCase {
    const char* text;
    const char* lastPathComponent;
    const char* pathExtension;
    const char* deletingLastPathComponent;
    const char* deletingPathExtension;
};

TEST(URLTest, EditsPathsLikeThePlatform) {
    const PathCase cases[] = {
        {"https://h/a/b/c.json?x=1", "c.json", "json", "https://h/a/b/?x=1", "https://h/a/b/c?x=1"},
        {"https://h/a/b/", "b", "", "https://h/a/", "https://h/a/b/"},
        {"https://h/a/b.zip/", "b.zip", "zip", "https://h/a/", "https://h/a/b/"},
        {"https://h", "", "", "https://h", "https://h"},
        {"https://h/", "/", "", "https://h/", "https://h/"},
        {"https://h/.profile", ".profile", "", "https://h/", "https://h/.profile"},
        {"https://h/archive.tar.gz", "archive.tar.gz", "gz", "https://h/", "https://h/archive.tar"},
        {"https://h/file.", "file.", "", "https://h/", "https://h/file."},
        {"https://h/a%20b.png#f", "a b.png", "png", "https://h/#f", "https://h/a%20b#f"},
        {"https://h/dir.v2/file", "file", "", "https://h/dir.v2/", "https://h/dir.v2/file"},
        {"file:///tmp/x/y.mp4", "y.mp4", "mp4", "file:///tmp/x/", "file:///tmp/x/y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = URL::make(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->lastPathComponent(), c.lastPathComponent);
        EXPECT_EQ(url->pathExtension(), c.pathExtension);
        EXPECT_EQ(url->deletingLastPathComponent().absoluteString(), c.deletingLastPathComponent);
        EXPECT_EQ(url->deletingPathExtension().absoluteString(), c.deletingPathExtension);
    }
}

TEST(URLTest, AppendsEncodedPathComponents) {
    struct Case {
        const char* base;
        const char* component;
        bool isDirectory;
        const char* expected;
    };
    const Case cases[] = {
        {"https://h", "a", false, "https://h/a"},
        {"https://h/x", "a b", false, "https://h/x/a%20b"},
        {"https://h/x/", "y/z.txt", false, "https://h/x/y/z.txt"},
        {"https://h/x?q=1#f", "y", false, "https://h/x/y?q=1#f"},
        {"https://h/x", "a;b?c#d%", false, "https://h/x/a%3Bb%3Fc%23d%25"},
        {"https://h/x", "dir", true, "https://h/x/dir/"},
        {"file:///tmp", "\xC3\xA9t\xC3\xA9.txt", false, "file:///tmp/%C3%A9t%C3%A9.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto url = URL::make(c.base)->appendingPathComponent(c.component, c.isDirectory);
        EXPECT_EQ(url.absoluteString(), c.expected);
        EXPECT_TRUE(URL::make(url.absoluteString()).has_value());
    }
    EXPECT_EQ(URL::make("https://h/a")->appendingPathExtension("json").absoluteString(), "https://h/a.json");
    EXPECT_EQ(URL::make("https://h/a/")->appendingPathExtension("d").absoluteString(), "https://h/a.d/");
}

TEST(URLTest, MakesFileURLsFromPaths) {
    const auto url = URL::fileURL("/tmp/a b#c;d.txt");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b%23c%3Bd.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/tmp/a b#c;d.txt");
    EXPECT_EQ(url.pathExtension(), "txt");
    EXPECT_EQ(URL::fileURL("/tmp/dir", true).absoluteString(), "file:///tmp/dir/");
    EXPECT_EQ(URL::fileURL("/tmp/dir", true).path(), "/tmp/dir");

    const auto relative = URL::fileURL("some/file.bin");
    EXPECT_TRUE(relative.path().starts_with("/"));
    EXPECT_TRUE(relative.path().ends_with("/some/file.bin"));
    EXPECT_FALSE(URL::make("https://h/x")->isFileURL());
    EXPECT_TRUE(URL::make("FILE:///x")->isFileURL());
}

TEST(URLTest, FileURLsEncodeEveryByteOutsideThePathSet) {
    // UTF-8 names and names that are not UTF-8 alike are encoded byte by byte.
    EXPECT_EQ(URL::fileURL("/tmp/caf\xC3\xA9").absoluteString(), "file:///tmp/caf%C3%A9");
    EXPECT_EQ(URL::fileURL("/tmp/raw\xFF\x80").absoluteString(), "file:///tmp/raw%FF%80");
    EXPECT_EQ(URL::fileURL("/tmp/caf\xC3\xA9").path(), "/tmp/caf\xC3\xA9");
}

// ---- relative references -----------------------------------------------------------------

TEST(URLTest, ResolvesReferencesAgainstABase) {
    // The reference resolution examples of RFC 3986, section 5.4.
    const auto base = URL::make("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (const auto& [reference, expected] : cases) {
        SCOPED_TRACE(reference);
        const auto resolved = URL::make(reference, *base);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->absoluteString(), expected);
    }
}

TEST(URLTest, ResolvedPageURLsShowWhetherTheyLeaveTheAPIBase) {
    const auto base = URL::make("https://127.0.0.1:8443/v2/");
    ASSERT_TRUE(base);
    const auto inside = URL::make("story/5?a=1&b=2", *base);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->absoluteString(), "https://127.0.0.1:8443/v2/story/5?a=1&b=2");
    EXPECT_TRUE(inside->absoluteString().starts_with(base->absoluteString()));

    // Dot segments are removed before the prefix check, so none of these stays under the base.
    for (const char* escaping : {"../../etc/passwd", "a/../../x", "/admin", "../v2x/a", "//evil.example/v2/",
                                 "https://evil.example/v2/"}) {
        SCOPED_TRACE(escaping);
        const auto resolved = URL::make(escaping, *base);
        ASSERT_TRUE(resolved);
        EXPECT_FALSE(resolved->absoluteString().starts_with(base->absoluteString())) << resolved->absoluteString();
    }
    EXPECT_FALSE(URL::make("x", *URL::make("relative/base")).has_value());
    EXPECT_FALSE(URL::make("///x", *base).has_value()) << "a web address needs a host";
    EXPECT_FALSE(URL::make("a b", *base).has_value());
}

TEST(URLTest, StandardizedRemovesDotSegments) {
    EXPECT_EQ(URL::make("https://h/a/./b/../c?q")->standardized().absoluteString(), "https://h/a/c?q");
    EXPECT_EQ(URL::make("https://h/../x")->standardized().absoluteString(), "https://h/x");
}

TEST(URLTest, APathNeverTurnsIntoAHost) {
    // Removing dot segments can leave a path that starts with "//"; written out as it is, it
    // would read as an authority. It keeps "/." in front and stays a path.
    struct Case {
        std::optional<URL> url;
        const char* text;
    };
    const Case cases[] = {
        {URL::make("/..//h")->standardized(), "/.//h"},
        {URL::make("file:/..//etc/passwd")->standardized(), "file:/.//etc/passwd"},
        {URL::make("..//h", *URL::make("file:/a/b")), "file:/.//h"},
        {URL::make("/a/..//h/x", *URL::make("x:/base")), "x:/.//h/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(c.url);
        EXPECT_EQ(c.url->absoluteString(), c.text);
        EXPECT_FALSE(c.url->host());
        const auto reparsed = URL::make(c.url->absoluteString());
        ASSERT_TRUE(reparsed);
        EXPECT_FALSE(reparsed->host());
        EXPECT_EQ(reparsed->path(), c.url->path());
    }
}

// ---- percent-encoding --------------------------------------------------------------------

TEST(URLTest, PercentEncodesWithAllowedSets) {
    const URLCharacterSet tagSet = URLCharacterSet::urlQueryAllowed().removing(":#[]@!$&'()*+,;=");
    struct Case {
        std::string text;
        const URLCharacterSet* set;
        std::string expected;
    };
    const URLCharacterSet custom("abc");
    const Case cases[] = {
        {"a b&c=d/e?f:g@h", &URLCharacterSet::urlQueryAllowed(), "a%20b&c=d/e?f:g@h"},
        {"-._~!$&'()*+,;=", &URLCharacterSet::urlQueryAllowed(), "-._~!$&'()*+,;="},
        {"#[]%\"<>", &URLCharacterSet::urlQueryAllowed(), "%23%5B%5D%25%22%3C%3E"},
        {"a b&c=d/e?f", &URLCharacterSet::alphanumerics(), "a%20b%26c%3Dd%2Fe%3Ff"},
        {"a;b c/d?e:f@g", &URLCharacterSet::urlPathAllowed(), "a%3Bb%20c/d%3Fe:f@g"},
        {"[::1]:80", &URLCharacterSet::urlHostAllowed(), "[::1]:80"},
        {"ex ample/x", &URLCharacterSet::urlHostAllowed(), "ex%20ample%2Fx"},
        {"us:er@x", &URLCharacterSet::urlUserAllowed(), "us%3Aer%40x"},
        {"frag ment?/#", &URLCharacterSet::urlFragmentAllowed(), "frag%20ment?/%23"},
        {"\xC3\xA9\xE2\x82\xAC", &URLCharacterSet::urlQueryAllowed(), "%C3%A9%E2%82%AC"},
        {"100%", &URLCharacterSet::urlQueryAllowed(), "100%25"},
        {"abcd", &custom, "abc%64"},
        {"a,b:c d", &tagSet, "a%2Cb%3Ac%20d"},
        {"x-y_z.1~/?", &tagSet, "x-y_z.1~/?"},
        {"", &URLCharacterSet::urlQueryAllowed(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(addingPercentEncoding(c.text, *c.set), c.expected);
    }
    EXPECT_EQ(addingPercentEncoding("\xFF", URLCharacterSet::urlQueryAllowed()), std::nullopt);
    EXPECT_EQ(addingPercentEncoding("\xC3", URLCharacterSet::urlQueryAllowed()), std::nullopt);
}

TEST(URLTest, CharacterSetsHoldExactlyTheirMarks) {
    const std::string marks = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ";
    auto kept = [&](const URLCharacterSet& set) {
        std::string out;
        for (char c : marks) {
            if (set.contains(c)) out.push_back(c);
        }
        return out;
    };
    EXPECT_EQ(kept(URLCharacterSet::urlQueryAllowed()), "!$&'()*+,-./:;=?@_~");
    EXPECT_EQ(kept(URLCharacterSet::urlFragmentAllowed()), "!$&'()*+,-./:;=?@_~");
    EXPECT_EQ(kept(URLCharacterSet::urlPathAllowed()), "!$&'()*+,-./:=@_~");
    EXPECT_EQ(kept(URLCharacterSet::urlHostAllowed()), "!$&'()*+,-.:;=[]_~");
    EXPECT_EQ(kept(URLCharacterSet::urlUserAllowed()), "!$&'()*+,-.;=_~");
    EXPECT_EQ(kept(URLCharacterSet::alphanumerics()), "");
    EXPECT_TRUE(URLCharacterSet::alphanumerics().contains('Z'));
    EXPECT_TRUE(URLCharacterSet::alphanumerics().contains('7'));
    EXPECT_FALSE(URLCharacterSet::urlQueryAllowed().contains('\xC3'));
}

TEST(URLTest, RemovesPercentEncoding) {
    EXPECT_EQ(removingPercentEncoding("%C3%A9t%c3%a9%20x"), "\xC3\xA9t\xC3\xA9 x");
    EXPECT_EQ(removingPercentEncoding("a+b"), "a+b");
    EXPECT_EQ(removingPercentEncoding("plain"), "plain");
    EXPECT_EQ(removingPercentEncoding("a%2"), std::nullopt);
    EXPECT_EQ(removingPercentEncoding("%zz"), std::nullopt);
    EXPECT_EQ(removingPercentEncoding("%FF"), std::nullopt); // not UTF-8
}

// ---- components and query items ---------------------------------------------------------

TEST(URLTest, ReadsQueryItemsInOrderWithAndWithoutValues) {
    const auto components = URLComponents::make("https://h/p?a=1&b&c=&d=x%20y&a=2&e=f=g&p=a+b");
    ASSERT_TRUE(components);
    const auto items = components->queryItems();
    ASSERT_TRUE(items);
    const std::vector<URLQueryItem> expected = {
        {"a", "1"}, {"b", std::nullopt}, {"c", ""}, {"d", "x y"}, {"a", "2"}, {"e", "f=g"}, {"p", "a+b"},
    };
    EXPECT_EQ(*items, expected);
    EXPECT_EQ(URLComponents::make("https://h/p")->queryItems(), std::nullopt);
    EXPECT_EQ(URLComponents::make("https://h/p?")->queryItems(), std::vector<URLQueryItem>{});
}

TEST(URLTest, WritesQueryItemsEncoded) {
    auto components = URLComponents::make("https://h/p#frag");
    ASSERT_TRUE(components);
    const std::vector<URLQueryItem> items = {
        {"q", "a b&c=d+e/f?"}, {"flag", std::nullopt}, {"\xC3\xA9", "\xC3\xBC"}, {"empty", ""}};
    components->setQueryItems(items);
    EXPECT_EQ(components->percentEncodedQuery(), "q=a%20b%26c%3Dd%2Be/f?&flag&%C3%A9=%C3%BC&empty=");
    const auto url = components->url();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://h/p?q=a%20b%26c%3Dd%2Be/f?&flag&%C3%A9=%C3%BC&empty=#frag");
    EXPECT_EQ(URLComponents(*url).queryItems(), items);

    components->setQueryItems(std::vector<URLQueryItem>{});
    EXPECT_EQ(components->url()->absoluteString(), "https://h/p?#frag");
    components->setQueryItems(std::nullopt);
    EXPECT_EQ(components->url()->absoluteString(), "https://h/p#frag");
}

TEST(URLTest, ComponentsBuildURLsOrRefuseImpossibleOnes) {
    URLComponents components;
    components.setScheme("https");
    components.setHost("::1");
    components.setPort(8080);
    components.setPath("/a b/c");
    components.setQuery("x=1 2");
    ASSERT_TRUE(components.url());
    EXPECT_EQ(components.url()->absoluteString(), "https://[::1]:8080/a%20b/c?x=1%202");
    EXPECT_EQ(components.url()->host(), "::1");
    EXPECT_EQ(components.host(), "::1");
    EXPECT_EQ(components.path(), "/a b/c");

    components.setPercentEncodedPath("relative");
    EXPECT_FALSE(components.url().has_value()); // a host needs an absolute path
    components.setPercentEncodedPath("/ok");
    components.setScheme("1bad");
    EXPECT_FALSE(components.url().has_value());
    components.setScheme("https");
    components.setPort(70000);
    EXPECT_FALSE(components.url().has_value());
    components.setPort(std::nullopt);
    components.setPercentEncodedQuery("bad query");
    EXPECT_FALSE(components.url().has_value());

    const auto edited = URLComponents::make("https://user@h:1/p?q#f");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->user(), "user");
    EXPECT_EQ(edited->port(), 1);
    EXPECT_EQ(edited->url()->absoluteString(), "https://user@h:1/p?q#f");
}

TEST(URLTest, ComparesAndHashesByText) {
    EXPECT_EQ(*URL::make("http://a/x"), *URL::make("http://a/x"));
    EXPECT_NE(*URL::make("http://a/"), *URL::make("http://a"));
    std::unordered_set<URL> set{*URL::make("http://a/x"), *URL::make("http://a/x"), *URL::make("http://a/y")};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace kestrevane::platform
