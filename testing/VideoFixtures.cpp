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
    std::snprintf(text, sizeof text, "0x%02x%02x%02x%02x", colour.alpha, colour.red, colour.green, colour.blue);
    return text;
}

// One second of each colour, joined: `concat name=c` and a source per colour.
std::vector<std::string> colourSeconds() {
    std::vector<std::string> words{"concat", "name=c"};
    const std::string caps = "video/x-raw,width=" + std::to_string(smallWidth) + ",height=" +
                             std::to_string(smallHeight) + ",framerate=" + std::to_string(smallRate) + "/1";
    for (const auto& colour : filmColours) {
        for (const std::string& word :
             {std::string("videotestsrc"), "num-buffers=" + std::to_string(smallRate), std::string("pattern=solid-color"),
              "foreground-color=" + hexColour(colour), std::string("!"), caps, std::string("!"), std::string("c.")})
            words.push_back(word);
    }
    return words;
}

std::vector<std::string> soundSeconds(const std::string& into) {
    return {"audiotestsrc", "num-buffers=172", "!", "audioconvert", "!", "avenc_aac", "!", into};
}

std::vector<std::string> pipelineOf(Film film, const std::string& path) {
    std::vector<std::string> words;
    auto add = [&words](const std::vector<std::string>& more) { words.insert(words.end(), more.begin(), more.end()); };
    const std::string sink = "location=" + path;
    switch (film) {
    case Film::h264Mp4:
    case Film::h264Mp4WithSound:
        add({"mp4mux", "name=m", "faststart=true", "!", "filesink", sink});
        add(colourSeconds());
        add({"c.", "!", "videoconvert", "!", "x264enc", "speed-preset=ultrafast", "key-int-max=25", "!",
             "video/x-h264,profile=baseline", "!", "m."});
        if (film == Film::h264Mp4WithSound) add(soundSeconds("m."));
        break;
    case Film::vp8Webm:
        add({"webmmux", "name=m", "!", "filesink", sink});
        add(colourSeconds());
        add({"c.", "!", "videoconvert", "!", "vp8enc", "deadline=1", "keyframe-max-dist=25", "!", "m."});
        break;
    case Film::soundOnlyMp4:
        add({"mp4mux", "name=m", "faststart=true", "!", "filesink", sink});
        add(soundSeconds("m."));
        break;
    case Film::h264Mp4720p:
        add({"videotestsrc", "num-buffers=300", "pattern=ball", "background-color=0xff205080", "!",
             "video/x-raw,width=1280,height=720,framerate=30/1", "!", "videoconvert", "!", "x264enc",
             "speed-preset=veryfast", "key-int-max=30", "!", "video/x-h264,profile=high", "!", "mp4mux",
             "faststart=true", "!", "filesink", sink});
        break;
    }
    return words;
}

const char* nameOf(Film film) {
    switch (film) {
    case Film::h264Mp4: return "colours.mp4";
    case Film::h264Mp4WithSound: return "colours-sound.mp4";
    case Film::vp8Webm: return "colours.webm";
    case Film::soundOnlyMp4: return "sound.mp4";
    case Film::h264Mp4720p: return "ball-720p.mp4";
    }
    return "film";
}

struct Folder {
    std::string path;
    Folder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrevane-films-XXXXXX";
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
    for (auto& word : all) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

FilmColour filmColourAt(double seconds) {
    const auto index = seconds < 0 ? 0 : static_cast<std::size_t>(seconds);
    return filmColours[index < filmColours.size() ? index : filmColours.size() - 1];
}

bool looksLike(FilmColour pixel, FilmColour expected) {
    auto near = [](int a, int b) { return a - b <= 24 && b - a <= 24; };
    return near(pixel.blue, expected.blue) && near(pixel.green, expected.green) && near(pixel.red, expected.red);
}

std::string filmPath(Film film, std::string* why) {
    static std::mutex mutex;
    static Folder folder;
    static std::map<Film, std::string> made;
    std::lock_guard lock(mutex);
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
    made[film] = path;
    return path;
}

} // namespace kestrevane::testing
