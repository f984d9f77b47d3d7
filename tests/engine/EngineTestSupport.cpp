/*
 * Turns the engine's asynchronous answers into plain return values. A helper starts a request,
 * then pumps the main queue on the calling thread until the callback has set a flag or time runs
 * out, so callbacks can run inside the wait. The film checks are layered on this: filmPlaysPast
 * polls filmState, which runs its script through evaluate. EngineTest's SetUp switches to real
 * time and installs the engine factory before a test body runs. The content process helpers bypass
 * the engine and look at the operating system's process tree instead.
 */
#include "tests/engine/EngineTestSupport.h"

#include <png.h>
#include <signal.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPage.h"
#include "testing/ProcessTree.h"

namespace kestrevane::testing {

bool waitForEngine(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

std::vector<nlohmann::json> PostedMessages::bodies(const std::string& name) const {
    std::vector<nlohmann::json> found;
    for (const auto& message : messages)
        if (message.name == name) found.push_back(message.body);
    return found;
}

// Messages recorded before the call count too, and `count` starts at 1: with 2, the wait ends once
// two bodies exist and index 1 is returned.
std::optional<nlohmann::json> PostedMessages::waitFor(const std::string& name, std::size_t count, double seconds) {
    if (!waitForEngine([&] { return bodies(name).size() >= count; }, seconds)) return std::nullopt;
    return bodies(name)[count - 1];
}

std::shared_ptr<ScriptAnswer> evaluate(platform::WebView& view, const std::string& script, bool wait) {
    // Shared with the callback, so an answer that comes after a time-out, or with `wait` false,
    // still has a place to land.
    auto answer = std::make_shared<ScriptAnswer>();
    view.evaluateJavaScript(script, [answer](const nlohmann::json& value, const std::optional<platform::WebError>& error) {
        // Counted apart from `answered`, so that a test can tell one callback from a repeated one.
        ++answer->calls;
        answer->answered = true;
        answer->value = value;
        answer->error = error;
    });
    if (wait) waitForEngine([&] { return answer->answered; });
    return answer;
}

std::optional<Data> snapshot(platform::WebView& view) {
    bool done = false;
    std::optional<Data> image;
    view.takeSnapshot([&](const std::optional<Data>& png, const std::optional<platform::WebError>&) {
        done = true;
        image = png;
    });
    waitForEngine([&] { return done; });
    return image;
}

std::uint32_t Pixels::at(int x, int y) const {
    // Rows are packed without padding, four bytes a pixel. With a width of 10, (3, 2) starts at (2
    // * 10 + 3) * 4 = 92; bytes 92 to 94 give the colour and alpha at 95 is left out. The point
    // must lie inside the picture, as nothing checks it.
    const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return (std::uint32_t(rgba[offset]) << 16) | (std::uint32_t(rgba[offset + 1]) << 8) | rgba[offset + 2];
}

std::optional<Pixels> decodePNG(const Data& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format as well as on
    // width and height.
    image.format = PNG_FORMAT_RGBA;
    Pixels pixels;
    pixels.width = static_cast<int>(image.width);
    pixels.height = static_cast<int>(image.height);
    pixels.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks libpng for tightly packed rows, which Pixels::at relies on.
    if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) return std::nullopt;
    return pixels;
}

nlohmann::json filmState(platform::WebView& page) {
    return evaluate(page,
                    "(function () { var v = document.getElementById('film'); if (!v) return null;"
                    " return {time: v.currentTime, width: v.videoWidth, error: v.error ? v.error.code : 0,"
                    " ended: v.ended, paused: v.paused, seeking: v.seeking, src: v.currentSrc}; })()")
        ->value;
}

::testing::AssertionResult filmPlaysPast(platform::WebView& page, double seconds) {
    nlohmann::json state;
    // A media error ends the wait early, so a broken film fails without using up the time limit.
    // For `seconds` = 1, a time of 1.2 with width 0 keeps waiting; with width 640 it passes.
    const bool ended = waitForEngine([&] {
        state = filmState(page);
        return state.is_object() &&
               (state["error"] != 0 || (state["time"].get<double>() > seconds && state["width"].get<int>() > 0));
    });
    if (ended && state["error"] == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the film did not play past " << seconds << " s: " << state.dump();
}

std::string filmSource(platform::WebView& page) {
    auto engine = std::dynamic_pointer_cast<platform::WebKitPage>(page.engine());
    if (!engine || !engine->engineView()) return {};
    struct Read {
        bool done = false;
        std::string address;
    };
    // One reference stays here and a second, on the heap, travels through the C callback's data
    // pointer, so the result outlives this function if the wait times out.
    auto read = std::make_shared<Read>();
    static constexpr const char* script = "(function () { var v = document.getElementById('film');"
                                          " return v ? v.currentSrc : ''; })()";
    webkit_web_view_evaluate_javascript(
        engine->engineView(), script, -1, "kestrevane-tests", nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // Takes back the heap-allocated reference, which is released on each way out of the
            // callback.
            std::unique_ptr<std::shared_ptr<Read>> read(static_cast<std::shared_ptr<Read>*>(data));
            // A failed script gives null here; the address then stays empty, but `done` is still
            // set so the wait ends.
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
                if (jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    (*read)->address = text;
                    g_free(text);
                }
                g_object_unref(value);
            }
            (*read)->done = true;
        },
        new std::shared_ptr<Read>(read));
    waitForEngine([&] { return read->done; });
    return read->address;
}

std::string filmElement(const std::string& src) {
    return "<video id=\"film\" muted autoplay playsinline style=\"width:100%;height:100%\" src=\"" + src +
           "\"></video>";
}

void EngineTest::SetUp() {
    platform::Clock::shared().useRealTime();
    platform::WebKitEngineOptions options;
    options.unresponsiveSeconds = kEngineUnresponsiveSeconds;
    auto factory = platform::webKitEngineFactory(options);
    // A fatal failure here leaves SetUp before the factory is installed, and GoogleTest then skips
    // the test body.
    ASSERT_TRUE(factory) << "the engine suite needs the web engine and a display (scripts/with-display.sh)";
    platform::WebEngine::setFactory(std::move(factory));
}

void EngineTest::TearDown() {
    // The pages' last reports (a stopped task, a finished load) are let through before the
    // environment goes back to the virtual clock.
    platform::MainQueue::shared().waitPumping([] { return false; }, 0.05);
}

bool hardwareAccelerated(platform::WebView& view) {
    // The cast gives null for an engine of another kind, which counts as not accelerated.
    auto page = std::dynamic_pointer_cast<platform::WebKitPage>(view.engine());
    return page && page->drawsWithHardwareAcceleration();
}

std::vector<int> contentProcesses() {
    // Ours: descendants of this process (the sandbox puts one or two processes between).
    std::vector<int> found;
    for (const pid_t pid : processTreeOf(::getpid())) {
        std::ifstream command("/proc/" + std::to_string(pid) + "/comm");
        std::string comm;
        std::getline(command, comm);
        // Linux cuts `comm` to 15 characters, so the name is matched without its final "s". A
        // process that has gone by now leaves `comm` empty and is passed over.
        if (comm.rfind("WebKitWebProces", 0) == 0) found.push_back(pid);
    }
    return found;
}

std::size_t contentProcessesSince(const std::vector<int>& earlier) {
    std::size_t count = 0;
    for (const int pid : contentProcesses())
        if (std::find(earlier.begin(), earlier.end(), pid) == earlier.end()) ++count;
    return count;
}

int killContentProcesses() {
    int killed = 0;
    // SIGKILL cannot be caught. A process that ended after being listed makes kill fail and is not
    // counted.
    for (const int pid : contentProcesses())
        if (::kill(pid, SIGKILL) == 0) ++killed;
    return killed;
}

} // namespace kestrevane::testing
