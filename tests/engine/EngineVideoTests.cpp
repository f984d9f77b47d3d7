// Pages play real video in the engine through the library's roads: a story's slide through
// "vod-asset" (its ranges from the media cache and, as it plays on, from the backend) and
// through its cached file; and no page plays another's media by any road.
#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebViewMediaSource.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/LoopbackHTTP.h"
#include "testing/TestPages.h"
#include "testing/VideoFixtures.h"
#include "testing/slide/PageTestHost.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A GET of `address` (on the loopback media server) from another process, with the given Host:
// its status.
int statusOfGet(const std::string& address, const std::string& host) {
    const auto url = platform::URL::make(address);
    if (!url || !url->port()) return 0;
    const std::string path = url->percentEncodedPath().empty() ? "/" : url->percentEncodedPath();
    const auto answers = converse(static_cast<std::uint16_t>(*url->port()),
                                  "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=0-15\r\nConnection: close\r\n\r\n");
    return answers.empty() ? 0 : answers[0].status;
}

class EngineVideoTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        film = filmPath(Film::h264Mp4, &why);
        ASSERT_FALSE(film.empty()) << why;
        movie = fileText(film);
        resetLibraryForPages(api);
        ASSERT_TRUE(openPageSession(api)) << "the session did not open";
        window = platform::Window::create(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        Kestrevane::shared().storiesEvent = [this](const KSVEvent::Story& event) {
            if (const auto* slide = std::get_if<KSVEvent::Story::ShowSlide>(&event.value)) shownSlides.push_back(slide->slideData.index);
        };
    }
    void TearDown() override {
        Kestrevane::shared().storiesEvent = [](const KSVEvent::Story&) {};
        if (reader) reader->closeWithButton("click");
        waitForEngine([&] { return !root || !root->presentedViewController(); }, 5);
        reader.reset();
        tearDownLibraryForPages(api);
        EngineTest::TearDown();
    }

    // The backend serves the film at /media/<name> by byte ranges.
    void serveFilm(const std::string& name) {
        api.route("GET", "/media/" + name, BackendAnswer::bytes(movie, "video/mp4").withByteRanges());
    }

    // The media cache holds [0, last] of the film under `name`, as pre-caching leaves it.
    void precache(const std::string& name, std::int64_t last) {
        Resource resource;
        resource.url = api.url("/media/" + name).absoluteString();
        resource.fileName = name;
        resource.contentType = "video/mp4";
        resource.startRange = 0;
        resource.endRange = last;
        // 1: read, 2: failed (told on the network's thread).
        std::atomic<int> cached{0};
        FFCacheManager::shared().loadData(resource, [&](FFCacheResult result) { cached = result.isSuccess() ? 1 : 2; });
        ASSERT_TRUE(waitForEngine([&] { return cached != 0; }));
        ASSERT_EQ(cached, 1);
        ASSERT_TRUE(waitForEngine([&] {
            for (const auto& entry : FFCacheManager::shared().stack())
                if (entry.key == name && entry.length) return true;
            return false;
        })) << "the range was not recorded";
    }

    // A story of one slide holding `html`, listing `resources`, whose layout is the test page.
    std::shared_ptr<Story> videoStory(const std::string& id, const std::string& html, const nlohmann::json& resources) {
        auto json = pageStoryJSON(id, 1);
        json["layout"] = testPageText("story_layout.html");
        json["slides"][0]["html"] = "<div class=\"slide\" data-index=\"0\" style=\"background:#000\">" + html + "</div>";
        json["slides"][0]["resources"] = resources;
        auto story = Story::decode(json);
        const auto name = htmlFileKey(story->type(), story->serverID(), story->updatedAt());
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + name, std::ios::binary)
            << *json["layout"].get_ptr<const std::string*>();
        LRUCacheManager::shared().add(CacheObject{name, name, name, 0, 0});
        return story;
    }

    nlohmann::json vodResource(const std::string& name) const {
        return {{"slide_index", 0}, {"type", "video"}, {"purpose", "vod"}, {"filename", name},
                {"content_type", "video/mp4"}, {"url", api.url("/media/" + name).absoluteString()}};
    }

    void play(const std::vector<std::shared_ptr<Story>>& stories, std::size_t shown = 0) {
        reader = Reader::create();
        reader->stories = stories;
        reader->setFeed("engine");
        reader->show(root, stories[shown]->serverID(), StorySource::list, std::nullopt);
        ASSERT_TRUE(waitForEngine([&] { return !shownSlides.empty(); })) << "slide 0 never started";
        ASSERT_TRUE(reader->currentPage() && reader->currentPage()->webView());
    }

    // Waits until the film failed to load; false when it played or said nothing.
    ::testing::AssertionResult refuses(platform::WebView& page) {
        nlohmann::json state;
        const bool ended = waitForEngine([&] {
            state = filmState(page);
            return state.is_object() && (state["error"] != 0 || state["time"].get<double>() > 0);
        });
        if (ended && state["error"] != 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the film was not refused: " << state.dump();
    }

    // Pauses the film and seeks it to `seconds`: it gets there and shows that second's colour.
    ::testing::AssertionResult seeksTo(platform::WebView& page, double seconds) {
        evaluate(page, "var v = document.getElementById('film'); v.pause(); v.currentTime = " + std::to_string(seconds) + ";");
        const bool there = waitForEngine([&] {
            const auto now = filmState(page);
            return now.is_object() && !now["seeking"].get<bool>() && now["time"].get<double>() >= seconds - 0.1;
        });
        if (!there) return ::testing::AssertionFailure() << "the seek did not end: " << filmState(page).dump();
        const auto colour = middleColour(page);
        if (!colour) return ::testing::AssertionFailure() << "no snapshot";
        const FilmColour seen{static_cast<std::uint8_t>(*colour & 0xff), static_cast<std::uint8_t>((*colour >> 8) & 0xff),
                              static_cast<std::uint8_t>(*colour >> 16), 255};
        if (looksLike(seen, filmColourAt(seconds))) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the page shows " << std::hex << *colour << " at " << seconds << " s";
    }

    // The colour the page shows at its middle.
    std::optional<std::uint32_t> middleColour(platform::WebView& page) {
        auto png = snapshot(page);
        auto pixels = png ? decodePNG(*png) : std::nullopt;
        if (!pixels) return std::nullopt;
        return pixels->at(pixels->width / 2, pixels->height / 2);
    }

    std::vector<RecordedRequest> filmRequests(const std::string& name) { return api.requests("GET", "/media/" + name); }

    std::string why;
    std::string film;
    std::string movie;
    LocalBackend api;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<Reader> reader;
    std::vector<int> shownSlides;
};

// A slide's video through "vod-asset": it plays from the media cache and the backend, shows a
// picture, and a seek takes it to a later second (whose colour it shows).
TEST_F(EngineVideoTest, ASlidesVideoPlaysThroughVodAsset) {
    serveFilm("colours.mp4");
    precache("colours.mp4", 16383);
    play({videoStory("1101", filmElement("vod-asset://colours.mp4"), nlohmann::json::array({vodResource("colours.mp4")}))});
    auto& web = *reader->currentPage()->webView();
    ASSERT_TRUE(filmPlaysPast(web, 1));
    const auto state = filmState(web);
    EXPECT_EQ(state["width"], 160);
    EXPECT_EQ(filmSource(web).rfind("http://127.0.0.1:", 0), 0u) << filmSource(web);
    // The slide reads back the address its markup gave.
    EXPECT_EQ(state["src"], "vod-asset://colours.mp4");
    EXPECT_EQ(evaluate(web, "document.getElementById('film').getAttribute('src')")->value, "vod-asset://colours.mp4");

    // Blue from the third second on.
    EXPECT_TRUE(seeksTo(web, 2.5));
}

// A slide's video from its cached file (the resource's key in the slide rewritten to the file's
// address): it plays although the engine's content process cannot see the caches folder.
TEST_F(EngineVideoTest, ASlidesVideoPlaysFromItsCachedFile) {
    const std::string key = "{{@resource:film}}";
    auto story = videoStory("1102", filmElement(key),
                            nlohmann::json::array({{{"slide_index", 0}, {"type", "video"}, {"key", key},
                                                    {"url", "https://cdn.invalid/film.mp4"}}}));
    const auto cached = NSFileManager::lruCacheFolderPath() + "/" + key + ".mp4";
    std::filesystem::copy_file(film, cached, std::filesystem::copy_options::overwrite_existing);
    LRUCacheManager::shared().add(CacheObject{key, key, key + ".mp4", 0, 0});
    play({story});
    auto& web = *reader->currentPage()->webView();
    ASSERT_TRUE(filmPlaysPast(web, 1));
    // White in the fourth second.
    EXPECT_TRUE(seeksTo(web, 3.5));
}

// Only the first range of the video is in the media cache: the video starts from it, without
// asking the backend for its start, and plays to its end as its further ranges come from the
// backend (and are kept).
TEST_F(EngineVideoTest, AVideoWhoseFirstRangeIsCachedStartsFromItAndPlaysThrough) {
    serveFilm("first.mp4");
    precache("first.mp4", 4095);
    const auto before = filmRequests("first.mp4").size();
    play({videoStory("1103", filmElement("vod-asset://first.mp4"), nlohmann::json::array({vodResource("first.mp4")}))});
    auto& web = *reader->currentPage()->webView();
    evaluate(web, "document.getElementById('film').playbackRate = 4");
    ASSERT_TRUE(waitForEngine([&] {
        const auto state = filmState(web);
        return state.is_object() && (state["ended"] == true || state["error"] != 0);
    })) << filmState(web).dump();
    EXPECT_EQ(filmState(web)["error"], 0);
    const auto requests = filmRequests("first.mp4");
    ASSERT_GT(requests.size(), before) << "the rest never came from the backend";
    for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(before); it != requests.end(); ++it)
        EXPECT_NE(it->header("Range").value_or("").rfind("bytes=0-", 0), 0u) << "the start was asked of the backend";
    std::int64_t kept = 0;
    for (const auto& entry : FFCacheManager::shared().stack())
        if (entry.key == "first.mp4")
            for (const auto& range : entry.ranges) kept += range[1] - range[0] + 1;
    EXPECT_GE(kept, static_cast<std::int64_t>(movie.size()) * 9 / 10) << "what came was not kept";
}

// However a slide's script gives a media element its address and plays it at once, play()
// resolves and the film plays, from "vod-asset" and from a file the slide lists: the address
// is the page's site's before the script's next step, so the element's load does not start
// again under the play() it was asked for. The script reads back the address it gave, by every
// reader (the properties resolved, as the engine resolves them), never the site's; and giving
// the film its address again only when it reads back another does not restart it.
TEST_F(EngineVideoTest, AFilmAScriptStartsAtOncePlaysWhateverWayItGotItsAddress) {
    // With sound, so that an audio element plays it too.
    film = filmPath(Film::h264Mp4WithSound, &why);
    ASSERT_FALSE(film.empty()) << why;
    movie = fileText(film);
    serveFilm("scripted.mp4");
    precache("scripted.mp4", 16383);
    const std::string key = "{{@resource:scripted}}";
    const auto cached = NSFileManager::lruCacheFolderPath() + "/" + key + ".mp4";
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    std::filesystem::copy_file(film, cached, std::filesystem::copy_options::overwrite_existing);
    LRUCacheManager::shared().add(CacheObject{key, key, key + ".mp4", 0, 0});
    // The slide's box carries the listed file's address as the library rewrote it.
    auto story = videoStory("1106", "<div id=\"box\" data-file=\"" + key + "\" style=\"width:100%;height:100%\"></div>",
                            nlohmann::json::array({vodResource("scripted.mp4"),
                                                   {{"slide_index", 0}, {"type", "video"}, {"key", key},
                                                    {"url", "https://cdn.invalid/scripted.mp4"}}}));
    play({story});
    auto& page = *reader->currentPage()->webView();

    const std::vector<std::pair<const char*, const char*>> addresses = {
        {"vod-asset", "'vod-asset://scripted.mp4'"},
        {"a listed file", "document.getElementById('box').dataset.file"},
    };
    // Each makes `film` (in the document or not) and gives it `address`.
    const std::vector<std::pair<const char*, const char*>> ways = {
        {"the src property", "film = document.createElement('video'); box.appendChild(film); film.src = address;"},
        {"setAttribute", "film = document.createElement('video'); box.appendChild(film); film.setAttribute('src', address);"},
        {"setAttributeNS", "film = document.createElement('video'); box.appendChild(film); film.setAttributeNS(null, 'src', address);"},
        {"a source child", "film = document.createElement('video'); var source = document.createElement('source');"
                           " source.src = address; film.appendChild(source); box.appendChild(film);"},
        {"an address before the document", "film = document.createElement('video'); film.src = address; box.appendChild(film);"},
        {"markup made from text", "box.innerHTML = '<video src=\"' + address + '\"></video>'; film = box.firstChild;"},
        {"the audio constructor", "film = new Audio(address);"},
        {"the audio constructor, then the document", "film = new Audio(address); box.appendChild(film);"},
    };
    for (const auto& [from, address] : addresses) {
        for (const auto& [way, script] : ways) {
            SCOPED_TRACE(std::string(way) + ", " + from);
            evaluate(page, std::string("var box = document.getElementById('box');"
                                       " if (window.film) { film.pause(); film.remove(); } box.textContent = '';"
                                       " window.played = 'pending'; var address = ") +
                               address + "; var film; " + script +
                               " film.muted = true; window.film = film;"
                               " film.play().then(function () { window.played = 'resolved'; },"
                               " function (error) { window.played = 'rejected: ' + error.name; });");
            ASSERT_TRUE(waitForEngine([&] { return evaluate(page, "window.played")->value != "pending"; }));
            EXPECT_EQ(evaluate(page, "window.played")->value, "resolved");
            nlohmann::json state;
            EXPECT_TRUE(waitForEngine([&] {
                state = evaluate(page, "({time: film.currentTime, error: film.error ? film.error.code : 0,"
                                       " src: film.currentSrc})")->value;
                return state.is_object() && (state["error"] != 0 || state["time"].get<double>() > 1);
            })) << state.dump();
            EXPECT_EQ(state["error"], 0) << state.dump();

            // The element that holds the address (a source child or the film itself).
            const auto read = evaluate(page, "(function () { var holder = film.querySelector('source') || film;"
                                             " var node = holder.getAttributeNode('src');"
                                             " return {resolved: new URL(address, document.baseURI).href,"
                                             " src: holder.src, attribute: holder.getAttribute('src'),"
                                             " attributeNS: holder.getAttributeNS(null, 'src'), node: node && node.value,"
                                             " attributes: holder.attributes.src.value, current: film.currentSrc,"
                                             " markup: film.outerHTML, inner: film.innerHTML}; })()")->value;
            const std::string given = evaluate(page, "address")->value;
            ASSERT_TRUE(read.is_object()) << read.dump();
            EXPECT_EQ(read["src"], read["resolved"]) << read.dump();
            EXPECT_EQ(read["current"], read["resolved"]) << read.dump();
            for (const char* reader : {"attribute", "attributeNS", "node", "attributes"}) EXPECT_EQ(read[reader], given) << reader;
            for (const char* markup : {"markup", "inner"})
                EXPECT_EQ(read[markup].get<std::string>().find("127.0.0.1"), std::string::npos) << read[markup];
            EXPECT_NE(read["markup"].get<std::string>().find("src=\"" + given + "\""), std::string::npos) << read["markup"];

            // Content that gives the address again when it reads back another.
            evaluate(page, "window.restarts = 0; window.before = film.currentTime;"
                           " film.addEventListener('emptied', function () { ++window.restarts; });"
                           " film.addEventListener('loadstart', function () { ++window.restarts; });"
                           " var holder = film.querySelector('source') || film;"
                           " if (holder.src !== address) holder.src = address;"
                           " if (holder.getAttribute('src') !== address) holder.setAttribute('src', address);");
            EXPECT_TRUE(waitForEngine([&] {
                state = evaluate(page, "({time: film.currentTime, before: window.before, restarts: window.restarts,"
                                       " error: film.error ? film.error.code : 0})")->value;
                return state.is_object() && (state["error"] != 0 || state["time"].get<double>() > state["before"].get<double>() + 0.5);
            }, 10)) << state.dump();
            EXPECT_EQ(state["restarts"], 0) << state.dump();
            EXPECT_EQ(state["error"], 0) << state.dump();
        }
    }
}

// A page that replaces its own elements' setters and play() with ones of its own only keeps its
// own films from starting at once (they still play once loaded); the reader's other page plays
// a film its script starts at once.
TEST_F(EngineVideoTest, APageThatReplacesItsMediaSettersBreaksOnlyItsOwnPlaying) {
    serveFilm("mine.mp4");
    serveFilm("theirs.mp4");
    precache("mine.mp4", 16383);
    precache("theirs.mp4", 16383);
    const std::string box = "<div id=\"box\" style=\"width:100%;height:100%\"></div>";
    auto mine = videoStory("1107", box, nlohmann::json::array({vodResource("mine.mp4")}));
    auto theirs = videoStory("1108", box, nlohmann::json::array({vodResource("theirs.mp4")}));
    play({mine, theirs});
    auto& own = *reader->currentPage()->webView();
    const std::string start = "var box = document.getElementById('box'); var film = document.createElement('video');"
                              " film.id = 'film'; film.muted = true; box.appendChild(film); window.played = 'pending';";
    const std::string playAtOnce = " film.play().then(function () { window.played = 'resolved'; },"
                                   " function (error) { window.played = 'rejected: ' + error.name; });";
    evaluate(own, "var element = Element.prototype;"
                  " delete HTMLMediaElement.prototype.setAttribute; delete HTMLSourceElement.prototype.setAttribute;"
                  " Object.defineProperty(HTMLMediaElement.prototype, 'src', {configurable: true,"
                  "   get: function () { return element.getAttribute.call(this, 'src'); },"
                  "   set: function (value) { element.setAttribute.call(this, 'src', value); }});" +
                      start + " film.src = 'vod-asset://mine.mp4';" + playAtOnce);
    ASSERT_TRUE(waitForEngine([&] { return evaluate(own, "window.played")->value != "pending"; }));
    // Its film still reaches the site and plays when asked again.
    evaluate(own, "var film = document.getElementById('film'); if (film.paused) film.play();");
    EXPECT_TRUE(filmPlaysPast(own, 0.2));

    const auto shown = shownSlides.size();
    reader->moveToStory(true);
    ASSERT_TRUE(waitForEngine([&] { return reader->storyIndex() == 1 && shownSlides.size() > shown; }));
    auto& other = *reader->currentPage()->webView();
    ASSERT_NE(&other, &own);
    evaluate(other, start + " film.src = 'vod-asset://theirs.mp4';" + playAtOnce);
    ASSERT_TRUE(waitForEngine([&] { return evaluate(other, "window.played")->value != "pending"; }));
    EXPECT_EQ(evaluate(other, "window.played")->value, "resolved");
    EXPECT_TRUE(filmPlaysPast(other, 0.2));
}

// No page plays another story's media, by any road: through "vod-asset" a name its content
// does not list, through a file another story's, through the media server the other page's
// own address (a page that learned it), a guessed address, or the server outside any page's
// address. Nor does any other process read a page's media without its address.
TEST_F(EngineVideoTest, NoPagePlaysAnotherStorysMedia) {
    serveFilm("own.mp4");
    serveFilm("other.mp4");
    precache("own.mp4", 16383);
    precache("other.mp4", 16383);
    const std::string otherKey = "{{@resource:other}}";
    const auto otherFile = NSFileManager::lruCacheFolderPath() + "/" + otherKey + ".mp4";
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    std::filesystem::copy_file(film, otherFile, std::filesystem::copy_options::overwrite_existing);
    LRUCacheManager::shared().add(CacheObject{otherKey, otherKey, otherKey + ".mp4", 0, 0});
    auto own = videoStory("1104", filmElement("vod-asset://own.mp4"), nlohmann::json::array({vodResource("own.mp4")}));
    auto other = videoStory("1105", filmElement("vod-asset://other.mp4"),
                            nlohmann::json::array({vodResource("other.mp4"),
                                                   {{"slide_index", 0}, {"type", "video"}, {"key", otherKey},
                                                    {"url", "https://cdn.invalid/other.mp4"}}}));
    // The other story's page plays its film first: its address on the server. Then the reader
    // goes back to the own story; the other page stays, the reader's neighbour.
    play({own, other}, 1);
    auto otherView = reader->currentPage()->webView();
    ASSERT_TRUE(filmPlaysPast(*otherView, 0.2));
    const std::string otherAddress = filmSource(*otherView);
    const auto shown = shownSlides.size();
    reader->moveToStory(false);
    ASSERT_TRUE(waitForEngine([&] { return reader->storyIndex() == 0 && shownSlides.size() > shown; }));
    auto& page = *reader->currentPage()->webView();
    ASSERT_NE(&page, otherView.get());
    ASSERT_TRUE(filmPlaysPast(page, 0.2));
    const std::string ownAddress = filmSource(page);
    ASSERT_NE(otherAddress, ownAddress);
    ASSERT_EQ(filmSource(*otherView), otherAddress) << "the other page is still there";
    const auto server = ownAddress.substr(0, ownAddress.find('/', std::string("http://").size()) + 1);

    const std::vector<std::pair<const char*, std::string>> roads = {
        {"a name its content does not list", "vod-asset://other.mp4"},
        {"another story's cached file", platform::URL::fileURL(otherFile).absoluteString()},
        {"the other page's address", otherAddress},
        {"a guessed address", server + std::string(64, '0') + "/" +
                                  platform::WebViewMediaSource::pathOf("vod-asset://own.mp4")},
        {"the server outside any page", server},
    };
    for (const auto& [what, address] : roads) {
        SCOPED_TRACE(what);
        evaluate(page, "var v = document.getElementById('film'); v.removeAttribute('src'); v.load();"
                       "v.src = '" + javaScriptString(address) + "';");
        EXPECT_TRUE(refuses(page));
        // Nor does a script's request get it.
        evaluate(page, "window.read = 'pending'; fetch('" + javaScriptString(address) +
                           "').then(function (r) { window.read = r.ok ? 'read' : 'status ' + r.status; },"
                           " function () { window.read = 'refused'; })");
        ASSERT_TRUE(waitForEngine([&] { return evaluate(page, "window.read")->value != "pending"; }));
        EXPECT_NE(evaluate(page, "window.read")->value, "read");
    }
    // The page's own film still plays.
    evaluate(page, "var v = document.getElementById('film'); v.src = 'vod-asset://own.mp4'; v.play();");
    EXPECT_TRUE(filmPlaysPast(page, 0.2));

    // Another process: only a page's own address answers, and only as the server's own host.
    // (A page's media are read on the main queue: it is pumped while the other process waits.)
    const auto get = [](const std::string& address, const std::string& host) {
        auto answer = std::async(std::launch::async, [=] {
            auto got = statusOfGet(address, host);
            platform::MainQueue::shared().async([] {}); // the wait wakes
            return got;
        });
        waitForEngine([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    };
    const auto hostOf = server.substr(std::string("http://").size(), server.size() - std::string("http://").size() - 1);
    EXPECT_EQ(get(otherAddress, hostOf), 206);
    EXPECT_EQ(get(server + std::string(64, '0') + "/x", hostOf), 404);
    EXPECT_EQ(get(server, hostOf), 404);
    EXPECT_EQ(get(otherAddress, "attacker.example:80"), 400) << "a request for another host";
}

} // namespace
} // namespace kestrevane::testing
