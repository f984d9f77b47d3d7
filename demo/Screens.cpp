/*
 * Saves pictures of a running demo as numbered PNG files in one folder and lists them, with
 * captions, in an HTML index. A picture comes either from a whole view tree drawn by the library
 * or from a single web page drawn by its engine. Both ways wait on the main queue for the engine's
 * answer, write the file and only then record it in the shared list of shots. That list supplies
 * the next file number and the content of the index, so the index is written after the last
 * picture.
 */
#include "Screens.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/draw/RenderedImage.h"
#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/draw/WebSnapshots.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/WebError.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"

using namespace kestrevane;

namespace {

// A picture waits at most this long for the engine's snapshots.
constexpr double kSnapshotSeconds = 15;

void print(const std::string& text) {
    std::printf("%s\n", text.c_str());
    // Flushed line by line, since stdout is fully buffered when it goes to a pipe or file and
    // progress would otherwise show up late.
    std::fflush(stdout);
}

std::string escapeHTML(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // One pass over the input, so the ampersand of an inserted entity is not escaped again:
        // "a<b" becomes "a&lt;b". Single quotes pass unchanged, so attributes built with this need
        // double quotes.
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

// An empty result means that pages can be drawn. The engine is really created, then dropped at
// once, because a build that carries one may still be unable to run it.
std::string pageEngineProblem() {
    const std::string engine = platform::builtInWebEngineName();
    if (engine == "none") return "this build carries no web engine (KESTREVANE_WEB_ENGINE=none)";
    if (!platform::makeBuiltInWebEngine())
        return "the " + engine + " web engine cannot run in this process (no display: run it under scripts/with-display.sh)";
    return {};
}

ScreenAlbum::ScreenAlbum(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ignored;
    // Everything already in the folder is deleted, so it must belong to the album alone. Errors
    // are dropped here; a folder that could not be created shows later as a failed write.
    std::filesystem::remove_all(folder_, ignored);
    std::filesystem::create_directories(folder_, ignored);
}

// The number is the count of kept shots plus one: after two shots, "menu" gives "03-menu.png". A
// failed picture adds no shot, so the next one takes its number.
std::string ScreenAlbum::nextName(const std::string& what) const {
    char number[8];
    std::snprintf(number, sizeof number, "%02zu", shots_.size() + 1);
    return std::string(number) + "-" + what + ".png";
}

// Called only once the file is written, as the new entry moves the numbering on and appears in the
// index.
bool ScreenAlbum::keep(const std::string& file, const std::string& caption) {
    shots_.push_back({file, caption});
    print("   [picture] " + (folder_ / file).string());
    return true;
}

bool ScreenAlbum::window(const std::shared_ptr<platform::View>& root, const std::string& what, const std::string& caption) {
    if (!root) return false;
    if (!platform::ViewRenderer::isAvailable()) {
        print("   [picture] not drawn: this build of the library draws no views");
        return false;
    }
    // The pages first: each web view's engine draws its own.
    std::optional<std::shared_ptr<const platform::WebSnapshots>> pages;
    // The optional around the pointer marks that the answer came, whatever the pointer holds.
    platform::WebSnapshots::take(root, [&pages](std::shared_ptr<const platform::WebSnapshots> taken) { pages = std::move(taken); });
    if (!platform::MainQueue::shared().waitPumping([&] { return pages.has_value(); }, kSnapshotSeconds)) {
        print("   [picture] " + what + ": the web engine took no snapshots in " + std::to_string(int(kSnapshotSeconds)) + " s");
        return false;
    }
    // Laid out after the wait, because work run on the main queue meanwhile may have changed the
    // views.
    root->layoutIfNeeded();
    // At the screen's scale (pixels per point), as sharp as the screen shows it.
    auto drawn = platform::ViewRenderer::render(
        *root, platform::RenderOptions{platform::Screen::main().scale(), platform::Color::white(), *pages});
    if (drawn.isFailure()) {
        print("   [picture] " + what + " could not be drawn: " + drawn.error().message);
        return false;
    }
    const std::string file = nextName(what);
    auto written = drawn.value().writePNG((folder_ / file).string());
    if (written.isFailure()) {
        print("   [picture] " + file + " could not be written: " + written.error().message);
        return false;
    }
    return keep(file, caption);
}

bool ScreenAlbum::page(const std::shared_ptr<platform::WebView>& page, const std::string& what, const std::string& caption) {
    if (!page) return false;
    struct Answer {
        std::optional<Data> png;
        std::optional<platform::WebError> error;
    };
    std::optional<Answer> answer;
    page->takeSnapshot([&answer](const std::optional<Data>& png, const std::optional<platform::WebError>& error) {
        answer = Answer{png, error};
    });
    // A time-out and an answer without an image both end here; the order of the tests keeps an
    // absent answer from being read.
    if (!platform::MainQueue::shared().waitPumping([&] { return answer.has_value(); }, kSnapshotSeconds) || !answer->png) {
        print("   [picture] " + what + ": the web engine took no snapshot of the page" +
              (answer && answer->error ? " (" + answer->error->localizedDescription + ")" : std::string()));
        return false;
    }
    const std::string file = nextName(what);
    std::ofstream out(folder_ / file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(answer->png->data()), static_cast<std::streamsize>(answer->png->size()));
    if (!out.good()) {
        print("   [picture] " + file + " could not be written");
        return false;
    }
    return keep(file, caption);
}

std::string ScreenAlbum::writeIndex() const {
    const auto path = folder_ / "index.html";
    std::ofstream out(path, std::ios::trunc);
    out << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>What the user sees</title>\n"
           "<style>body{font-family:sans-serif;background:#eee;margin:24px}"
           "figure{display:inline-block;vertical-align:top;margin:0 24px 32px 0;max-width:420px}"
           "img{max-width:400px;border:1px solid #999;background:#fff}figcaption{margin-top:8px}</style>\n"
           "</head>\n<body>\n<h1>What the user sees, step by step</h1>\n";
    for (const auto& shot : shots_) {
        out << "<figure><img src=\"" << escapeHTML(shot.file) << "\" alt=\"\"><figcaption><b>" << escapeHTML(shot.file)
            << "</b><br>" << escapeHTML(shot.caption) << "</figcaption></figure>\n";
    }
    out << "</body>\n</html>\n";
    // An empty string tells the caller that writing failed.
    return out.good() ? path.string() : std::string();
}
