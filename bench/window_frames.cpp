// The desktop window on a display (run through scripts/with-display.sh), against a bare GTK 4
// drawing area of the same size that paints as many rectangles as the window's tree holds,
// both driven by the same loop:
//
// window_cube_frames   seconds per frame the window draws while the reader's cube transition
//                      runs (its pager animated back and forth between two stories) ÷ seconds
//                      per frame of the bare area repainting on every frame        goal ≤ 1.25
//                      (at least 0.8 of its frame rate)
// window_tap_latency   from a tap on a button (handed to the window as the toolkit's events
//                      are: on the main queue) to the frame that shows the button's new
//                      colour ÷ from an input to the bare area's frame that repaints for it
//                                                                                    goal ≤ 1.5
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebEngine.h"
#include "KestrevaneSDK/platform/window/DesktopWindow.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

// How long each frame-rate sample watches, and how many taps a latency sample averages.
constexpr double kWatchSeconds = 1.5;
constexpr int kTaps = 8;
// A move of the pager: its animation (0.3 s) and a little rest.
constexpr double kPagerMove = 0.35;

double now() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// Pumps the main queue (and with it the toolkit) in small steps until `done` holds or
// `seconds` passed; false on time-out.
bool pumpUntil(const std::function<bool()>& done, double seconds) {
    const double end = now() + seconds;
    while (!done()) {
        if (now() > end) return false;
        platform::MainQueue::shared().runFor(0.0005);
    }
    return true;
}

std::shared_ptr<Story> story(long id) {
    return Story::decode(nlohmann::json{{"id", id},
                                        {"updated_at", 7},
                                        {"slides_count", 3},
                                        {"title", "A story in the cube"},
                                        {"like_functional", true},
                                        {"favorite_functional", true},
                                        {"share_functional", true},
                                        {"has_audio", true}});
}

// The reader open on the first of two stories, and a button over it that changes colour when
// tapped.
struct ReaderWindow {
    std::shared_ptr<platform::Window> window = platform::Window::create(platform::Rect(0, 0, 390, 844));
    std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
    std::shared_ptr<Reader> reader = Reader::create();
    std::shared_ptr<platform::Button> button =
        std::make_shared<platform::Button>(platform::Rect(20, 60, 120, 44), platform::ButtonType::system);
    int taps = 0;

    ReaderWindow() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        reader->stories = std::vector<std::shared_ptr<Story>>{story(101), story(102)};
        reader->show(root, "101", StorySource::list, std::nullopt);
        platform::MainQueue::shared().runFor(1.0);
        button->setTitle("Tap", platform::ControlState::normal);
        button->setBackgroundColor(platform::Color::rgba(0.2, 0.4, 0.9));
        button->addTarget(this, [this](platform::Control&) {
            ++taps;
            button->setBackgroundColor(taps % 2 ? platform::Color::rgba(0.9, 0.3, 0.2) : platform::Color::rgba(0.2, 0.4, 0.9));
        }, platform::ControlEvent::touchUpInside);
        window->addSubview(button);
        window->layoutIfNeeded();
    }

    // The views that paint something: what the bare area paints as many rectangles of.
    int paintedViews() const {
        int count = 0;
        std::vector<const platform::View*> pending{window.get()};
        while (!pending.empty()) {
            const auto* view = pending.back();
            pending.pop_back();
            if (view->isHidden() || view->alpha() < 0.01) continue;
            const auto background = view->layer()->backgroundColor();
            if ((background && background->a > 0) || view->layer()->borderWidth() > 0) ++count;
            for (const auto& child : view->subviews()) pending.push_back(child.get());
        }
        return count;
    }
};

// The reference: a toplevel with one drawing area that paints `rectangles` rectangles, each
// frame while `animating` (its tick asks for a draw), or once per input.
struct BareArea {
    GtkWidget* toplevel = nullptr;
    GtkWidget* area = nullptr;
    int rectangles = 0;
    bool animating = false;
    std::uint64_t draws = 0;
    int colour = 0;

    BareArea(int count, int width, int height) : rectangles(count) {
        toplevel = gtk_window_new();
        gtk_window_set_title(GTK_WINDOW(toplevel), "Bare");
        gtk_window_set_default_size(GTK_WINDOW(toplevel), width, height);
        gtk_window_set_resizable(GTK_WINDOW(toplevel), FALSE);
        area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, width, height);
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), &BareArea::draw, this, nullptr);
        gtk_window_set_child(GTK_WINDOW(toplevel), area);
        gtk_widget_add_tick_callback(area, +[](GtkWidget* widget, GdkFrameClock*, gpointer self) -> gboolean {
            if (static_cast<BareArea*>(self)->animating) gtk_widget_queue_draw(widget);
            return G_SOURCE_CONTINUE;
        }, this, nullptr);
        gtk_window_present(GTK_WINDOW(toplevel));
    }
    ~BareArea() { gtk_window_destroy(GTK_WINDOW(toplevel)); }

    static void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
        auto* me = static_cast<BareArea*>(data);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (int i = 0; i < me->rectangles; ++i) {
            const double shade = (i + me->colour) % 7 / 7.0;
            cairo_set_source_rgb(cr, shade, 0.5, 1 - shade);
            const double x = (i * 37) % (width - 40);
            const double y = (i * 53) % (height - 40);
            cairo_rectangle(cr, x, y, 40 + i % 5 * 20, 30 + i % 3 * 10);
            cairo_fill(cr);
        }
        ++me->draws;
    }
};

struct Scene {
    std::unique_ptr<ReaderWindow> reader;
    std::shared_ptr<platform::DesktopWindow> desktop;
    std::unique_ptr<BareArea> bare;
    std::string error;
};

Scene& scene() {
    static Scene made = [] {
        Scene scene;
        // Pages as headless stand-ins: the figures are the window's, not the engine's.
        platform::WebEngine::setFactory([] { return std::make_shared<platform::WebEngine>(); });
        scene.reader = std::make_unique<ReaderWindow>();
        auto opened = platform::DesktopWindow::open(scene.reader->window, "Kestrevane");
        if (opened.isFailure()) {
            scene.error = "the window did not open: " + opened.error().message;
            return scene;
        }
        scene.desktop = opened.value();
        scene.bare = std::make_unique<BareArea>(scene.reader->paintedViews(), 390, 844);
        const auto& desktop = scene.desktop;
        auto& bare = *scene.bare;
        if (!pumpUntil([&] { return desktop->framesDrawn() > 0 && bare.draws > 0; }, 30)) {
            scene.error = "no first frame";
        }
        pumpUntil([] { return false; }, 0.5); // the first frames settle
        return scene;
    }();
    return made;
}

// Seconds per frame the window drew while its pager moved back and forth.
double cubeFrameTime(Scene& s) {
    auto pager = s.reader->reader->scrollView();
    const double width = pager->bounds().width();
    bool toSecond = pager->contentOffset().x < width / 2;
    const std::uint64_t before = s.desktop->framesDrawn();
    const double start = now();
    double nextMove = start;
    while (now() - start < kWatchSeconds) {
        if (now() >= nextMove) {
            pager->setContentOffset({toSecond ? width : 0, 0}, true);
            toSecond = !toSecond;
            nextMove = now() + kPagerMove;
        }
        platform::MainQueue::shared().runFor(0.002);
    }
    const double elapsed = now() - start;
    const auto frames = s.desktop->framesDrawn() - before;
    return frames > 0 ? elapsed / static_cast<double>(frames) : elapsed;
}

double bareFrameTime(Scene& s) {
    s.bare->animating = true;
    const std::uint64_t before = s.bare->draws;
    const double start = now();
    pumpUntil([&] { return now() - start >= kWatchSeconds; }, kWatchSeconds + 1);
    const double elapsed = now() - start;
    s.bare->animating = false;
    const auto frames = s.bare->draws - before;
    return frames > 0 ? elapsed / static_cast<double>(frames) : elapsed;
}

// Mean seconds from a tap on the button to the frame that shows it.
double tapLatency(Scene& s) {
    const platform::Point point = s.reader->button->center();
    double total = 0;
    for (int i = 0; i < kTaps; ++i) {
        pumpUntil([] { return false; }, 0.05); // frames of what came before are done
        const auto frames = s.desktop->framesDrawn();
        const int taps = s.reader->taps;
        const double start = now();
        platform::MainQueue::shared().async([desktop = s.desktop, point] {
            desktop->pointerPressed(point);
            desktop->pointerReleased(point);
        });
        pumpUntil([&] { return s.reader->taps > taps && s.desktop->framesDrawn() > frames; }, 5);
        total += now() - start;
    }
    return total / kTaps;
}

double bareLatency(Scene& s) {
    double total = 0;
    for (int i = 0; i < kTaps; ++i) {
        pumpUntil([] { return false; }, 0.05);
        const auto draws = s.bare->draws;
        const double start = now();
        platform::MainQueue::shared().async([bare = s.bare.get()] {
            ++bare->colour;
            gtk_widget_queue_draw(bare->area);
        });
        pumpUntil([&] { return s.bare->draws > draws; }, 5);
        total += now() - start;
    }
    return total / kTaps;
}

void WindowCubeFrames(benchmark::State& state) {
    auto& s = scene();
    if (!s.error.empty()) {
        failFigure(state, "window_cube_frames: " + s.error);
        return;
    }
    Kestrevane::shared().scrollStyle = ScrollStyle::cube;
    double ours = 0, theirs = 0;
    sampleRatio(
        state, "window_cube_frames", [&] { return ours = cubeFrameTime(s); }, [&] { return theirs = bareFrameTime(s); },
        "a bare GTK 4 drawing area repainting as many rectangles each frame", 1.25);
    char line[160];
    std::snprintf(line, sizeof line, "last run: the window %.1f frames/s, the bare area %.1f frames/s, %d rectangles",
                  1 / ours, 1 / theirs, s.bare->rectangles);
    Figures::shared().note("window_cube_frames", line);
}
BENCHMARK(WindowCubeFrames)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void WindowTapLatency(benchmark::State& state) {
    auto& s = scene();
    if (!s.error.empty()) {
        failFigure(state, "window_tap_latency: " + s.error);
        return;
    }
    double ours = 0, theirs = 0;
    sampleRatio(
        state, "window_tap_latency", [&] { return ours = tapLatency(s); }, [&] { return theirs = bareLatency(s); },
        "a bare GTK 4 drawing area repainting for an input", 1.5);
    char line[160];
    std::snprintf(line, sizeof line, "last run: the window %.1f ms, the bare area %.1f ms", ours * 1e3, theirs * 1e3);
    Figures::shared().note("window_tap_latency", line);
}
BENCHMARK(WindowTapLatency)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    using namespace kestrevane;
    bench::prepareHost("window_frames");
    Kestrevane::shared().panelSettings = PanelSettings{true, true, true};
    const int status = bench::runBenchmarks(argc, argv);
    auto& scene = bench::scene();
    scene.desktop.reset();
    scene.bare.reset();
    return status;
}
