// The local HTTPS backend as a process of its own, playing a host's server for programs that
// see only the library's public headers (the demo, the consumer projects).
//
// It answers with the fixture content (its session also lists one shared asset, the font
// "brand.woff2" it serves under /media/fonts/; games 42 and 77 launch with the archives
// /games/racer_v1.zip and /games/prize_v1.zip and two resource files each under /games/racer/
// and /games/prize/; the user's stories are served under /v2/ugc/story; the editor's description
// names the archive /editor/editor_1.2.zip; the feed's covers are served under /media/covers/,
// the favorites and their previews under /v2/story, and a stack feed "stack" holds the feed's
// stories from the second one on, then the first; a feed "covers" has three stories whose
// covers are short films, served under /media/films/; besides the listed messages, message 20
// is served by id only, and the display limits refuse message 18) and prints, one per line,
// before "ready":
//   host <127.0.0.1:port>
//   base <https://127.0.0.1:port/v2/>
//   ca <path of the CA bundle that signed its certificate>
//   key <a service key carrying its host>
// With --people-tap, the demo's story and message pages wait for a person's taps instead of
// acting by themselves (a host in a window).
// It stops when its standard input closes (its parent ended) or on SIGINT/SIGTERM, and
// then prints "requests <n>", the number of requests it answered.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/draw/RenderedImage.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/util/Digests.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/TestPages.h"
#include "testing/VideoFixtures.h"
#include "testing/ZipFixtures.h"

using kestrevane::testing::BackendAnswer;
using kestrevane::testing::fixtureText;

namespace {

// `length` bytes that repeat `name`.
std::string standInMedia(const std::string& name, std::size_t length) {
    std::string bytes;
    bytes.reserve(length);
    while (bytes.size() < length) bytes += name;
    bytes.resize(length);
    return bytes;
}

// A picture of `width` x `height` pixels as PNG bytes, shading from `top` to `bottom`
// ("#rrggbb") with a lighter band across it, so that a screen showing it can be told from one
// that does not; stand-in bytes of that length where PNG cannot be written.
std::string pictureBytes(int width, int height, const std::string& top, const std::string& bottom) {
    auto channel = [](const std::string& colour, std::size_t at) {
        return colour.size() >= at + 2 ? std::stoi(colour.substr(at, 2), nullptr, 16) : 128;
    };
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const double t = height > 1 ? double(y) / (height - 1) : 0;
        for (int x = 0; x < width; ++x) {
            const bool band = std::abs((x + y) % 120 - 60) < 10;
            auto* pixel = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
            for (std::size_t c = 0; c < 3; ++c) {
                const double value = channel(top, 1 + 2 * c) * (1 - t) + channel(bottom, 1 + 2 * c) * t;
                pixel[c] = static_cast<std::uint8_t>(band ? value + (255 - value) * 0.35 : value);
            }
            pixel[3] = 255;
        }
    }
    auto png = kestrevane::platform::RenderedImage(width, height, std::move(rgba)).pngData();
    if (png.isFailure()) return standInMedia(top, static_cast<std::size_t>(width));
    return std::string(png.value().begin(), png.value().end());
}

// Whether a person taps the demo's pages (--people-tap): they then do not act by themselves.
bool peopleTap = false;

// The demo page `name` of testing/pages/, told that a person acts where one does (its
// `switchName` set to false).
std::string demoPage(const std::string& name, const std::string& switchName) {
    std::string page = kestrevane::testing::testPageText(name);
    const std::string on = switchName + " = true;";
    if (const auto at = page.find(on); peopleTap && at != std::string::npos) page.replace(at, on.size(), switchName + " = false;");
    return page;
}

// The demo's story page (testing/pages/demo_story.html).
std::string demoStoryPage() { return demoPage("demo_story.html", "selfTap"); }

// The demo's story page for `story`, whose slides show its title over its colour; each slide
// but the last says it has a next one (data-next="1").
void useDemoStoryPage(nlohmann::json& story) {
    story["layout"] = demoStoryPage();
    story["script"] = "window.storyReady = true;";
    const int slides = story.value("slides_count", 1);
    const std::string colour = story.value("background_color", std::string("#1b2233"));
    const std::string text = story.value("title_color", std::string("#ffffff"));
    story["slides"] = nlohmann::json::array();
    for (int index = 0; index < slides; ++index) {
        story["slides"].push_back(
            {{"index", index},
             {"duration", 3000},
             {"html", "<div class=\"slide\" data-index=\"" + std::to_string(index) + "\" data-next=\"" +
                          (index + 1 < slides ? "1" : "0") + "\" style=\"background:" + colour + ";color:" + text +
                          "\"><h1>" + story.value("title", std::string()) + "</h1><p>Slide " + std::to_string(index + 1) +
                          " of " + std::to_string(slides) + "</p></div>"}});
    }
}

std::string sha1Of(const std::string& bytes) { return kestrevane::sha1(kestrevane::Data(bytes.begin(), bytes.end())); }

// The game archive: a page, a script and a style sheet, written through a scratch file.
std::string racerArchive(const std::vector<kestrevane::testing::ZipFixtureEntry>& entries) {
    // A private scratch folder: a fixed name under /tmp could be taken over by another user.
    char folder[] = "/tmp/kestrevane-backend-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return {};
    const std::string path = std::string(folder) + "/racer.zip";
    std::string bytes;
    if (kestrevane::testing::writeZipArchive(path, entries)) {
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
            std::fclose(file);
        }
    }
    std::remove(path.c_str());
    ::rmdir(folder);
    return bytes;
}

// Game `id`: its launch answer, its archive "/games/<name>_v1.zip" and its resource files
// under "/games/<name>/", the demo's game each time.
void routeGame(kestrevane::testing::LocalBackend& backend, int id, const std::string& name) {
    const std::string origin = backend.baseURL();
    const std::string folder = "/games/" + name;
    // The demo's game (testing/pages/demo_game.*): its page, script and style sheet.
    const std::string page = kestrevane::testing::testPageText("demo_game.html");
    const std::string script = kestrevane::testing::testPageText("demo_game.js");
    const std::string style = kestrevane::testing::testPageText("demo_game.css");
    const std::string archive = racerArchive({{"index.html", page}, {"js/", "", kestrevane::testing::ZipFixtureEntry::Kind::directory},
                                              {"js/racer.js", script}, {"css/racer.css", style}});
    const std::string track = pictureBytes(64, 64, "#2f3b45", "#101820");
    const std::string engine = standInMedia("engine", 16384);
    backend.route("GET", folder + "_v1.zip", BackendAnswer::bytes(archive, "application/zip"));
    backend.route("GET", folder + "/track.png", BackendAnswer::bytes(track, "image/png"));
    backend.route("GET", folder + "/engine.mp3", BackendAnswer::bytes(engine, "audio/mpeg"));
    backend.route("POST", "/v2/game/" + std::to_string(id) + "/launch", BackendAnswer::json({
        {"splashScreen", nlohmann::json::object()},
        {"splashLottieScreen", {{"size", 0}, {"sha1", ""}, {"durationMinimalMs", 0}}},
        {"screenOptions", {{"fullScreen", true}, {"orientation", "portrait"}}},
        {"resources", {{{"url", origin + folder + "/track.png"}, {"size", track.size()}, {"key", "track.png"}, {"sha1", sha1Of(track)}},
                       {{"url", origin + folder + "/engine.mp3"}, {"size", engine.size()}, {"key", "engine.mp3"}, {"sha1", sha1Of(engine)}}}},
        {"archiveItems", {{{"item", "index.html"}, {"sha1", sha1Of(page)}}, {{"item", "js/racer.js"}, {"sha1", sha1Of(script)}}}},
        {"url", origin + folder},
        {"downloadUrl", origin + folder + "_v1.zip"},
        {"initCode", "window.racer.start(\"{{%sdkConfig}}\");"},
        {"archiveSize", archive.size()},
        {"archiveSha1", sha1Of(archive)},
        {"canTryReloadCount", 2},
        {"loggerLevel", 0},
        {"instanceUserData", {{"bestLap", 61.2}}},
    }));
}

// What the games' pages ask of the server, and the upload server their picked files go to.
void routeGameServices(kestrevane::testing::LocalBackend& backend) {
    const std::string origin = backend.baseURL();
    backend.route("GET", "/v2/racer/leaderboard",
                  BackendAnswer::json({{"best", {{{"name", "Ada"}, {"lap", 57.9}}, {{"name", "Lin"}, {"lap", 58.1}}}}}));
    backend.route("GET", "/v2/ugc/upload-server", BackendAnswer::json({{"url", origin + "/uploads"}}));
    backend.route("POST", "/uploads", BackendAnswer::json({{"result", "ok"}, {"url", origin + "/media/uploads/lap.png"}}));
}

// The editor of user stories: its description and its archive.
void routeEditor(kestrevane::testing::LocalBackend& backend) {
    const std::string page = "<html><head><script src=\"editor.js\"></script></head><body>Editor</body></html>";
    const std::string archive = racerArchive({{"index.html", page}, {"editor.js", standInMedia("editor();", 24 * 1024)}});
    backend.route("GET", "/v2/ugc/editor-config", BackendAnswer::json({
        {"config", {{"theme", "dark"}, {"title", "Say \"hi\""}, {"help", backend.baseURL() + "/help"}}},
        {"url", backend.baseURL() + "/editor/editor_1.2.zip"},
        {"messages", {{"save", "Saved"}}},
    }));
    backend.route("GET", "/editor/editor_1.2.zip", BackendAnswer::bytes(archive, "application/zip"));
    // The user's own stories, as the user-story list asks for them.
    const auto stories = nlohmann::json::array({
        {{"id", 2001}, {"title", "My trip"}, {"stat_title", "My trip"}, {"slides_count", 2},
         {"background_color", "#224466"}, {"payload", {{"author", "me"}}}},
        {{"id", 2002}, {"title", "My recipe"}, {"stat_title", "My recipe"}, {"slides_count", 1},
         {"background_color", "#664422"}, {"payload", {{"author", "me"}}}},
    });
    backend.route("GET", "/v2/ugc/feed", BackendAnswer::json(stories));
    // Each of them as the reader asks for it, in the demo's story page.
    for (auto story : stories) {
        const auto id = story["id"].get<long>();
        useDemoStoryPage(story);
        backend.route("GET", "/v2/ugc/story/" + std::to_string(id), BackendAnswer::json(story));
    }
}

// Story 1005, which no list carries (the host shows it by its id): one slide that plays a film
// (one colour a second) through "vod-asset", its first 64 KiB to be kept by the media cache and
// the rest read from here as it plays.
void routeVideoStory(kestrevane::testing::LocalBackend& backend) {
    const std::string base = backend.baseURL();
    std::string why;
    const auto path = kestrevane::testing::filmPath(kestrevane::testing::Film::h264Mp4, &why);
    std::ifstream in(path, std::ios::binary);
    std::string film((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (film.empty()) {
        std::fprintf(stderr, "local backend: story 1005 has no film (%s)\n", why.c_str());
        film = standInMedia("film", 64 * 1024);
    }
    backend.route("GET", "/media/stories/1005/film.mp4", BackendAnswer::bytes(film, "video/mp4").withByteRanges());
    nlohmann::json story = {{"id", 1005},
                            {"title", "A moving picture"},
                            {"stat_title", "A moving picture"},
                            {"updated_at", 1},
                            {"slides_count", 1},
                            {"background_color", "#000000"},
                            {"title_color", "#ffffff"}};
    useDemoStoryPage(story);
    story["slides"][0]["html"] =
        "<div class=\"slide\" data-index=\"0\" data-next=\"0\" style=\"background:#000\"><video id=\"film\" "
        "src=\"vod-asset://film-1005.mp4\" autoplay muted playsinline loop style=\"width:100%;height:100%\"></video></div>";
    story["slides"][0]["duration"] = 10000;
    story["slides"][0]["resources"] = nlohmann::json::array({{{"slide_index", 0},
                                                              {"type", "video"},
                                                              {"content_type", "video/mp4"},
                                                              {"key", "{{@resource:film-1005}}"},
                                                              {"url", base + "/media/stories/1005/film.mp4"},
                                                              {"filename", "film-1005.mp4"},
                                                              {"purpose", "vod"},
                                                              {"range_start", 0},
                                                              {"range_end", 65535}}});
    backend.route("GET", "/v2/story/1005", BackendAnswer::json(story));
}

// The bytes of the test film `film` (testing/VideoFixtures.h), made on first use; empty when
// GStreamer's tools could not make it.
std::string filmBytes(kestrevane::testing::Film film) {
    const std::string path = kestrevane::testing::filmPath(film);
    std::string bytes;
    if (std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        char buffer[16384];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

// A feed "covers" whose stories' covers are short films (one colour a second: red, green,
// blue, white), served under /media/films/; each story opens in the demo's story page.
void routeVideoCovers(kestrevane::testing::LocalBackend& backend) {
    using kestrevane::testing::Film;
    const std::string base = backend.baseURL();
    const struct {
        long id;
        const char* title;
        const char* film;
        const char* colour;
    } covers[] = {
        {1101, "Colours in H.264", "colours.mp4", "#3a0ca3"},
        {1102, "Colours in VP8", "colours.webm", "#7209b7"},
        {1103, "Colours with sound", "colours-sound.mp4", "#4361ee"},
    };
    auto feed = nlohmann::json{{"id", 110}, {"feed", "covers"}, {"hasFavorite", false}, {"stories", nlohmann::json::array()}};
    for (const auto& cover : covers) {
        nlohmann::json story{
            {"id", cover.id}, {"title", cover.title}, {"stat_title", cover.title}, {"source", "editorial"},
            {"image", {{{"width", 360}, {"height", 480}, {"type", "m"}, {"url", base + "/media/covers/" + std::to_string(cover.id) + "_m.jpg"}}}},
            {"video_cover", {{{"width", 160}, {"height", 120}, {"type", "m"}, {"url", base + "/media/films/" + cover.film}}}},
            {"slides_count", 1}, {"background_color", cover.colour}, {"title_color", "#ffffff"}, {"is_opened", false},
            {"updated_at", 1772000000}, {"has_audio", std::string(cover.film) == "colours-sound.mp4"},
            {"like_functional", false}, {"favorite_functional", false}, {"share_functional", false}, {"tags", nlohmann::json::array()}};
        feed["stories"].push_back(story);
        useDemoStoryPage(story);
        backend.route("GET", "/v2/story/" + std::to_string(cover.id), BackendAnswer::json(story));
    }
    backend.route("GET", "/v2/feed/covers", BackendAnswer::json(feed));
    const struct {
        const char* name;
        Film film;
        const char* type;
    } films[] = {
        {"colours.mp4", Film::h264Mp4, "video/mp4"},
        {"colours.webm", Film::vp8Webm, "video/webm"},
        {"colours-sound.mp4", Film::h264Mp4WithSound, "video/mp4"},
    };
    for (const auto& film : films) {
        backend.route("GET", std::string("/media/films/") + film.name,
                      [film](const kestrevane::testing::RecordedRequest&) {
                          const std::string bytes = filmBytes(film.film);
                          return bytes.empty() ? BackendAnswer::empty(404) : BackendAnswer::bytes(bytes, film.type);
                      });
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) peopleTap = peopleTap || std::string(argv[i]) == "--people-tap";
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr); // the server's threads inherit the mask

    kestrevane::testing::LocalBackend backend;
    const std::string base = backend.baseURL();
    // The session lists one shared font, served below.
    const std::string font = standInMedia("brand font", 4096);
    auto session = kestrevane::platform::JSONReader::parse(fixtureText("session.json", base));
    session["cache"] = nlohmann::json::array({{
        {"url", base + "/media/fonts/brand.woff2"},
        {"type", "font-face"},
        {"format", "woff2"},
        {"size", font.size()},
        {"mimeType", "font/woff2"},
        {"sha1", kestrevane::sha1(kestrevane::Data(font.begin(), font.end()))},
        {"key", base + "/media/fonts/brand.woff2"},
        {"filename", "brand.woff2"},
        {"family", "Brand"},
    }});
    backend.route("POST", "/v2/session/open", BackendAnswer::json(session));
    backend.route("GET", "/media/fonts/brand.woff2", BackendAnswer::bytes(font, "font/woff2"));
    backend.route("POST", "/v2/session/close", BackendAnswer::json({{"status", "ok"}}));
    backend.route("POST", "/v2/session/update", BackendAnswer::json({{"status", "ok"}}));
    // Reading events of the reader.
    backend.route("GET", kestrevane::testing::RouteMatch::prefix("/stat/"), BackendAnswer::empty(200));
    backend.route("GET", "/v2/feed/default", BackendAnswer::jsonText(fixtureText("feed.json", base)));
    // Story 1001 as the fixture has it, in the demo's story page.
    {
        auto story = kestrevane::platform::JSONReader::parse(fixtureText("story.json", base));
        story["layout"] = demoStoryPage();
        backend.route("GET", "/v2/story/1001", BackendAnswer::json(story));
    }
    // The favorite covers a story list asks for when the feed says the user has favorites.
    backend.route("GET", "/v2/story", BackendAnswer::jsonText(R"([{"id": 1002, "background_color": "#336699"}])"));
    // The feed's other stories: their covers as the feed lists them, with a plain page and
    // text slides.
    const auto feed = kestrevane::platform::JSONReader::parse(fixtureText("feed.json", base));
    for (auto story : feed["stories"]) {
        const auto id = story["id"].get<long>();
        if (id == 1001) continue;
        useDemoStoryPage(story);
        backend.route("GET", "/v2/story/" + std::to_string(id), BackendAnswer::json(story));
    }
    // The feed's cover files, as a story list fetches them for the covers on screen.
    backend.route("GET", kestrevane::testing::RouteMatch::prefix("/media/covers/"),
                  [](const kestrevane::testing::RecordedRequest& request) {
                      if (request.path.ends_with(".mp4"))
                          return BackendAnswer::bytes(standInMedia(request.path, 16384), "video/mp4");
                      // Each story's cover in its own colours.
                      const bool first = request.path.find("/1001_") != std::string::npos;
                      const bool second = request.path.find("/1002_") != std::string::npos;
                      return BackendAnswer::bytes(pictureBytes(180, 240, first ? "#5b7fa8" : second ? "#ffc15e" : "#5fd3ea",
                                                               first ? "#1c2838" : second ? "#a35b00" : "#02505f"),
                                                  "image/png");
                  });
    // The user's favorites: the favorite stories of the feed, or (with "fields") the previews
    // of the favorites cell.
    nlohmann::json favoriteStories = nlohmann::json::array(), favoritePreviews = nlohmann::json::array();
    for (const auto& story : feed["stories"]) {
        if (!story.value("favorite", false)) continue;
        favoriteStories.push_back(story);
        favoritePreviews.push_back({{"id", story["id"]}, {"image", story["image"]}, {"background_color", story["background_color"]}});
    }
    backend.route("GET", "/v2/story", [favoriteStories, favoritePreviews](const kestrevane::testing::RecordedRequest& request) {
        return BackendAnswer::json(request.queryValue("fields") ? favoritePreviews : favoriteStories);
    });
    // A stack feed: the feed's stories starting with its second one.
    auto stack = feed;
    std::rotate(stack["stories"].begin(), stack["stories"].begin() + 1, stack["stories"].end());
    backend.route("GET", "/v2/feed/stack", BackendAnswer::json(stack));
    // The onboarding list of any feed: the feed's stories and a welcome story of its own.
    {
        auto onboarding = feed;
        auto welcome = feed["stories"].back();
        welcome["id"] = 1004;
        welcome["title"] = "Welcome aboard";
        onboarding["stories"].push_back(welcome);
        welcome["slides_count"] = 1;
        useDemoStoryPage(welcome);
        backend.route("GET", "/v2/story/1004", BackendAnswer::json(welcome));
        backend.route("GET", kestrevane::testing::RouteMatch::prefix("/v2/feed/onboarding"),
                      BackendAnswer::json(onboarding));
    }
    // The media the story's slides name, and the image placeholder of the session: pictures,
    // and stand-in bytes of the right kind and length for the videos (nothing here decodes
    // them); the video answers byte ranges, as a streaming server does.
    backend.route("GET", "/media/stories/1001/hero.png", BackendAnswer::bytes(pictureBytes(160, 120, "#f6d365", "#fda085"), "image/png"));
    backend.route("GET", "/media/stories/1001/background.jpg",
                  BackendAnswer::bytes(pictureBytes(180, 320, "#2e4057", "#048ba8"), "image/png"));
    backend.route("GET", "/media/stories/1001/clip.mp4",
                  BackendAnswer::bytes(standInMedia("clip", 192 * 1024), "video/mp4").withByteRanges());
    backend.route("GET", "/media/avatar.png", BackendAnswer::bytes(pictureBytes(48, 48, "#8ecae6", "#219ebc"), "image/png"));
    // In-app messages: the list, one message's content and the display limits, with the
    // media the messages name.
    // Their pages are the demo's message page; the sheet's card links story 1002 at its second
    // slide and has a close link of its own.
    auto messages = kestrevane::platform::JSONReader::parse(fixtureText("messages.json", base));
    for (auto& message : messages["messages"]) {
        message["layout"] = demoPage("demo_message.html", "selfAct");
        if (message["id"] == 17 && !message["slides"].empty()) {
            auto& html = message["slides"][0]["html"];
            std::string card = html.get<std::string>();
            const auto end = card.rfind("</div>");
            if (end != std::string::npos)
                card.insert(end, "<a data-story=\"1002\" data-slide=\"1\">Read the story</a><a data-close=\"1\" class=\"quiet\">Not now</a>");
            html = card;
        }
    }
    backend.route("GET", "/v2/inappmessaging", BackendAnswer::json(messages));
    for (const auto& message : messages["messages"]) {
        backend.route("GET", "/v2/inappmessaging/message/" + std::to_string(message["id"].get<int>()),
                      BackendAnswer::json(message));
    }
    // A message no list carries, served by its id only.
    {
        auto unlisted = kestrevane::platform::JSONReader::parse(fixtureText("unlisted_message.json", base));
        unlisted["layout"] = demoPage("demo_message.html", "selfAct");
        backend.route("GET", "/v2/inappmessaging/message/20", BackendAnswer::json(unlisted));
    }
    // The user has seen enough of message 18: its display limits refuse it.
    backend.route("GET", "/v2/inappmessaging/message-limit",
                  BackendAnswer::json(nlohmann::json::array({{{"messageId", 18}, {"canOpen", false}, {"expire", 0}}})));
    // The messages' event statistics ("open", "close", the pages' own events).
    backend.route("POST", kestrevane::testing::RouteMatch::regex("/v2/inappmessaging/message/[0-9]+/event/.+"),
                  BackendAnswer::empty(200));
    backend.route("GET", "/media/messages/17/hero.png", BackendAnswer::bytes(pictureBytes(96, 96, "#ffb703", "#fb8500"), "image/png"));
    backend.route("GET", "/media/messages/18/clip.mp4",
                  BackendAnswer::bytes(standInMedia("message clip", 64 * 1024), "video/mp4").withByteRanges());
    routeVideoStory(backend);
    // The games the content names: 42 (the home screen's button) and 77 (the feed's third
    // story opens it).
    routeGame(backend, 42, "racer");
    routeGame(backend, 77, "prize");
    routeGameServices(backend);
    routeEditor(backend);
    routeVideoCovers(backend);
    // Banner place 7 and the media of its two banners, in the demo's banner page.
    {
        auto place = kestrevane::platform::JSONReader::parse(fixtureText("banner_place.json", base));
        for (auto& banner : place["banners"]) banner["layout"] = kestrevane::testing::testPageText("demo_banner.html");
        backend.route("GET", "/v2/banner/place/7", BackendAnswer::json(place));
    }
    backend.route("GET", "/media/banners/501/sale.png", BackendAnswer::bytes(pictureBytes(120, 120, "#ff595e", "#ffca3a"), "image/png"));
    backend.route("GET", "/media/banners/502/arrivals.png", BackendAnswer::bytes(pictureBytes(120, 120, "#8ac926", "#1982c4"), "image/png"));
    // The banners' event statistics ("view", the pages' own events).
    backend.route("POST", kestrevane::testing::RouteMatch::regex("/v2/banner/[0-9]+/event/.+"), BackendAnswer::empty(200));

    std::printf("host %s\nbase %s/v2/\nca %s\nkey %s\nready\n", backend.host().c_str(), base.c_str(),
                backend.caBundlePath().c_str(), kestrevane::testing::ServiceKeyMaker::make(backend.host()).c_str());
    std::fflush(stdout);

    // End of input means the parent is gone.
    std::thread([] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();

    int signal = 0;
    sigwait(&stopping, &signal);
    const auto answered = backend.requestCount();
    backend.stop();
    std::printf("requests %zu\n", answered);
    std::fflush(stdout);
    return 0;
}
