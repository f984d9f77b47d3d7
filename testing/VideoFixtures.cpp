/*
 * Makes small test films on demand by running gst-launch-1.0, and offers helpers that compare
 * decoded pixels with the colour expected at a given time. filmPath turns a Film into pipeline
 * words, launches them and remembers the resulting file; filmSize and cutFilmPath build on it. The
 * films live in one temporary folder, removed at normal process exit, and one mutex guards their
 * making. Failures come back as an empty path or a size of 0, with the reason in why where a
 * caller passes it.
 */
#include "testing/VideoFixtures.h"

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

extern char** environ;

namespace kestrevane::testing {

namespace {

constexpr int smallWidth = 160, smallHeight = 120, smallRate = 25;

std::string hexColour(FilmColour colour) {
    char text[16];
    // The order is alpha, red, green, blue: opaque red gives "0xffff0000", ten characters, which
    // fit the buffer.
    std::snprintf(text, sizeof text, "0x%02x%02x%02x%02x", colour.alpha, colour.red, colour.green, colour.blue);
    return text;
}

// One second of each colour, joined: `concat name=c` and a source per colour.
std::vector<std::string> colourSeconds() {
    std::vector<std::string> words{"concat", "name=c"};
    const std::string caps = "video/x-raw,width=" + std::to_string(smallWidth) + ",height=" +
                             std::to_string(smallHeight) + ",framerate=" + std::to_string(smallRate) + "/1";
    // 25 buffers at 25 frames per second make each source last one second. Each branch ends in
    // "c.", which links it to concat, so the colours play in the order of filmColours.
    for (const auto& colour : filmColours) {
        for (const std::string& word :
             {std::string("videotestsrc"), "num-buffers=" + std::to_string(smallRate), std::string("pattern=solid-color"),
              "foreground-color=" + hexColour(colour), std::string("!"), caps, std::string("!"), std::string("c.")})
            words.push_back(word);
    }
    return words;
}

std::vector<std::string> soundSeconds(const std::string& into) {
    // The buffer limit ends the stream; without it the source would run on and the launch would
    // not finish.
    return {"audiotestsrc", "num-buffers=172", "!", "audioconvert", "!", "avenc_aac", "!", into};
}

std::vector<std::string> pipelineOf(Film film, const std::string& path) {
    std::vector<std::string> words;
    auto add = [&words](const std::vector<std::string>& more) { words.insert(words.end(), more.begin(), more.end()); };
    const std::string sink = "location=" + path;
    switch (film) {
    case Film::h264Mp4:
    case Film::h264Mp4WithSound:
        // The muxer comes first, under the name m, so that the video and sound branches can each
        // link to it with "m.".
        add({"mp4mux", "name=m", "faststart=true", "!", "filesink", sink});
        add(colourSeconds());
        add({"c.", "!", "videoconvert", "!", "x264enc", "speed-preset=ultrafast", "key-int-max=25", "!",
             "video/x-h264,profile=baseline", "!", "m."});
        if (film == Film::h264Mp4WithSound) add(soundSeconds("m."));
        break;
    case Film::vp8Webm:
    case Film::vp8WebmWithoutRate:
        add({"webmmux", "name=m", "!", "filesink", sink});
        add(colourSeconds());
        add({"c.", "!", "videoconvert", "!", "vp8enc", "deadline=1", "keyframe-max-dist=25", "!"});
        // Placed between encoder and muxer, capssetter rewrites the stream's frame rate to 0/1, so
        // the muxer is told no rate; the pictures are made as for vp8Webm.
        if (film == Film::vp8WebmWithoutRate) add({"capssetter", "caps=video/x-vp8,framerate=(fraction)0/1", "!"});
        add({"m."});
        break;
    case Film::soundOnlyMp4:
        add({"mp4mux", "name=m", "faststart=true", "!", "filesink", sink});
        add(soundSeconds("m."));
        break;
    case Film::h264Mp4720p:
        // 300 frames at 30 per second make ten seconds.
        add({"videotestsrc", "num-buffers=300", "pattern=ball", "background-color=0xff205080", "!",
             "video/x-raw,width=1280,height=720,framerate=30/1", "!", "videoconvert", "!", "x264enc",
             "speed-preset=veryfast", "key-int-max=30", "!", "video/x-h264,profile=high", "!", "mp4mux",
             "faststart=true", "!", "filesink", sink});
        break;
    case Film::h264Mp4Long:
        // 2500 frames at 25 per second make 100 seconds.
        add({"videotestsrc", "num-buffers=2500", "pattern=ball", "!", "video/x-raw,width=160,height=120,framerate=25/1",
             "!", "videoconvert", "!", "x264enc", "speed-preset=ultrafast", "key-int-max=25", "!",
             "video/x-h264,profile=baseline", "!", "mp4mux", "faststart=true", "!", "filesink", sink});
        break;
    }
    return words;
}

// The names must differ, as the films share one folder and filmPath writes each under its name.
const char* nameOf(Film film) {
    switch (film) {
    case Film::h264Mp4: return "colours.mp4";
    case Film::h264Mp4WithSound: return "colours-sound.mp4";
    case Film::vp8Webm: return "colours.webm";
    case Film::vp8WebmWithoutRate: return "colours-no-rate.webm";
    case Film::soundOnlyMp4: return "sound.mp4";
    case Film::h264Mp4720p: return "ball-720p.mp4";
    case Film::h264Mp4Long: return "ball-long.mp4";
    }
    return "film";
}

struct Folder {
    std::string path;
    Folder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrevane-films-XXXXXX";
        // mkdtemp replaces the XXXXXX inside pattern itself. On failure path stays empty, which
        // filmPath reports.
        if (char* made = ::mkdtemp(pattern.data())) path = made;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// Runs gst-launch-1.0 with `words`, its output in `log`; true when it ended well.
bool launch(const std::vector<std::string>& words, const std::string& log) {
    std::vector<std::string> all{"gst-launch-1.0", "-q"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers lead into all, which must not change until the spawn is done. No shell is
    // involved, so "!" and parentheses need no quoting.
    for (auto& word : all) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open above, so that stderr joins stdout in the log that filmPath quotes.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

FilmColour filmColourAt(double seconds) {
    // The fraction is dropped: 1.9 gives index 1. Negative times use the first colour, and times
    // past the end the last.
    const auto index = seconds < 0 ? 0 : static_cast<std::size_t>(seconds);
    return filmColours[index < filmColours.size() ? index : filmColours.size() - 1];
}

bool looksLike(FilmColour pixel, FilmColour expected) {
    // Lossy encoding shifts the values, so a channel may be off by up to 24: 200 matches 224 but
    // not 225. Alpha is not compared.
    auto near = [](int a, int b) { return a - b <= 24 && b - a <= 24; };
    return near(pixel.blue, expected.blue) && near(pixel.green, expected.green) && near(pixel.red, expected.red);
}

FilmColour colourOf(const platform::VideoPicture& picture, int x, int y) {
    const auto colour = platform::pictureColourAt(picture, x, y);
    return {colour.blue, colour.green, colour.red, colour.alpha};
}

FilmColour centreColourOf(const platform::VideoPicture& picture) {
    return colourOf(picture, picture.width / 2, picture.height / 2);
}

namespace {

std::mutex& filmsMutex() {
    static std::mutex mutex;
    return mutex;
}

Folder& filmsFolder() {
    // Created on first use, so a run that asks for no film makes no folder.
    static Folder folder;
    return folder;
}

} // namespace

std::string filmPath(Film film, std::string* why) {
    static std::map<Film, std::string> made;
    // Held while the film is made, so a second caller for the same film waits and then finds it in
    // made.
    std::lock_guard lock(filmsMutex());
    const Folder& folder = filmsFolder();
    if (auto found = made.find(film); found != made.end()) return found->second;
    if (folder.path.empty()) {
        if (why) *why = "no folder for the films";
        return {};
    }
    const std::string path = folder.path + "/" + nameOf(film);
    const std::string log = path + ".log";
    if (!launch(pipelineOf(film, path), log) || !std::filesystem::exists(path)) {
        if (why) {
            std::ifstream in(log);
            std::stringstream said;
            said << in.rdbuf();
            *why = "gst-launch-1.0 could not make " + std::string(nameOf(film)) + ": " + said.str();
        }
        return {};
    }
    // Only a success is remembered; a film that failed is tried again on the next call.
    made[film] = path;
    return path;
}

std::size_t filmSize(Film film) {
    const std::string path = filmPath(film);
    std::error_code error;
    const auto size = path.empty() ? 0 : std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

std::string cutFilmPath(Film film, std::size_t keptBytes, std::string* why) {
    // Runs before the lock is taken: filmPath locks the same non-recursive mutex, and calling it
    // later would deadlock.
    const std::string whole = filmPath(film, why);
    if (whole.empty()) return {};
    const std::string path = whole + ".first-" + std::to_string(keptBytes);
    std::lock_guard lock(filmsMutex());
    if (std::filesystem::exists(path)) return path;
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> bytes(keptBytes);
    in.read(bytes.data(), static_cast<std::streamsize>(keptBytes));
    // If the film is shorter than keptBytes, gcount is what was really read, and the copy is the
    // whole film.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // Written under another name first: a reader never sees half a file.
    const std::string partial = path + ".part";
    // The temporary stream closes at the end of this statement, so its bytes are flushed before
    // the rename.
    std::ofstream(partial, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        if (why) *why = "could not write " + path + ": " + error.message();
        return {};
    }
    return path;
}

} // namespace kestrevane::testing
