// Drawing the reader screen into a picture:
//
// draw_reader_screen   rendering the window of a reader open on a story whose panel shows
//                      every button (the slide's web view as its placeholder) ÷ Cairo and
//                      Pango painting, on a picture of the same size, as many plain filled
//                      rectangles, gradients and texts as the rendered tree holds (the views
//                      with a background, a picture or a border; the gradient layers; the
//                      labels, buttons and text fields with text, and the icons without
//                      pixels, which show as a symbol)                                goal ≤ 2
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/TextField.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

// Renders per sample: one render is a few milliseconds, too short to time alone.
constexpr int kRenders = 20;

// Builds the story through the same JSON decoding the model offers, with the like, favorite, share
// and audio flags all on. The panel settings that go with them are set in main. Only the id
// differs between the stories of the screen.
std::shared_ptr<Story> storyWithEveryButton(long id) {
    return Story::decode(nlohmann::json{{"id", id},
                                        {"updated_at", 7},
                                        {"slides_count", 3},
                                        {"title", "A story with every panel button"},
                                        {"like_functional", true},
                                        {"favorite_functional", true},
                                        {"share_functional", true},
                                        {"has_audio", true}});
}

// Keeps the window, its root controller and the reader alive together for as long as a benchmark
// run measures them. The members are initialised in the order they are declared, so all three
// exist before the constructor body links them.
struct ReaderScreen {
    std::shared_ptr<platform::Window> window = platform::Window::create(platform::Screen::main().bounds());
    std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
    std::shared_ptr<Reader> reader = Reader::create();

    ReaderScreen() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The reader gets its stories before show, which picks the one to open by its id as text:
        // "101" is the first of the two.
        reader->stories = std::vector<std::shared_ptr<Story>>{storyWithEveryButton(101), storyWithEveryButton(102)};
        reader->show(root, "101", StorySource::list, std::nullopt);
        // Opening goes on through the main queue, so the queue runs for a second before anything
        // is counted. The layout pass after it settles the frames, which the census copies once
        // and never refreshes.
        platform::MainQueue::shared().runFor(1.0);
        window->layoutIfNeeded();
    }
};

// What the reference paints: the tree's plain shapes and texts, in window coordinates.
struct Shape {
    platform::Rect frame;
    platform::Color color;
};
struct Text {
    platform::Rect frame;
    std::string text;
    double pointSize;
};
struct Gradient {
    platform::Rect frame;
    // Both points are already in window coordinates, not fractions of the frame.
    platform::Point start, end;
    std::vector<platform::Color> colors;
    // Holds exactly one entry per colour; paintDirectly indexes it by the colour's index without
    // checking.
    std::vector<double> locations;
};
// Filled once by take and only read afterwards, so each painting pass does the same work.
struct Census {
    std::vector<Shape> rectangles;
    std::vector<Gradient> gradients;
    std::vector<Text> texts;
    // Counts every visible view, also those that add no shape or text; DrawReaderScreen uses it to
    // tell whether the reader opened.
    int views = 0;
};

// Walks the tree depth first, adding what each view shows to the census. `root` stays the same
// through the recursion, as every frame is converted to its coordinates; that lets paintDirectly
// paint without any transform.
void take(const platform::View& view, const platform::View& root, Census& census) {
    // Returning here leaves out the whole subtree, since children of a hidden or nearly
    // transparent view don't show either. Above the threshold, alpha has no further effect on the
    // census.
    if (view.isHidden() || view.alpha() < 0.01) return;
    ++census.views;
    const platform::Rect frame = view.convert(view.bounds(), &root);
    const auto& layer = *view.layer();
    const auto background = layer.backgroundColor();
    const bool hasBackground = background && background->a > 0;
    // An icon the bundle ships without pixels shows as a symbol: a text of one glyph.
    const auto* imageView = dynamic_cast<const platform::ImageView*>(&view);
    const auto image = imageView ? imageView->image() : nullptr;
    const bool hasPicture = image && image->encodedData() && !image->encodedData()->empty();
    // The glyph is sized to 0.8 of the shorter side, so a 24 by 30 icon gives a text of 19.2.
    if (image && !hasPicture) census.texts.push_back({frame, "\u2661", std::min(frame.width(), frame.height()) * 0.8});
    // One rectangle per view however many of the three reasons hold. Without a visible background,
    // a picture or a border is stood in for by a filled black rectangle.
    if (hasBackground || hasPicture || layer.borderWidth() > 0)
        census.rectangles.push_back({frame, hasBackground ? *background : platform::Color::black()});
    // Gradients: the view's own layer or a free layer of it.
    auto addGradient = [&](const platform::Layer& candidate, const platform::Rect& at) {
        const auto* gradient = dynamic_cast<const platform::GradientLayer*>(&candidate);
        // Leaving on an empty colour list also means n below is at least 1.
        if (!gradient || gradient->colors.empty()) return;
        // Start and end points are fractions of the layer's size. With a frame at x = 10 and 200
        // wide, a start x of 0.5 becomes 10 + 0.5 × 200 = 110.
        Gradient g{at,
                   {at.minX() + gradient->startPoint.x * at.width(), at.minY() + gradient->startPoint.y * at.height()},
                   {at.minX() + gradient->endPoint.x * at.width(), at.minY() + gradient->endPoint.y * at.height()},
                   gradient->colors,
                   {}};
        const auto n = gradient->colors.size();
        for (std::size_t k = 0; k < n; ++k) {
            // The layer's own locations count only if there is one for each colour. Otherwise the
            // colours are spread evenly: three give 0, 0.5 and 1. A single colour is placed at 0,
            // as the division would be 0 by 0.
            g.locations.push_back(gradient->locations && gradient->locations->size() == n
                                      ? (*gradient->locations)[k]
                                      : (n == 1 ? 0 : static_cast<double>(k) / static_cast<double>(n - 1)));
        }
        census.gradients.push_back(std::move(g));
    };
    addGradient(layer, frame);
    for (const auto& sublayer : layer.sublayers()) {
        // A layer that belongs to a view is reached when the recursion visits that view; taking it
        // here as well would count its gradient twice.
        if (sublayer->delegateView() || sublayer->isHidden()) continue;
        addGradient(*sublayer, view.convert(sublayer->frame(), &root));
    }
    if (const auto* label = dynamic_cast<const platform::Label*>(&view); label && label->text() && !label->text()->empty())
        census.texts.push_back({frame, *label->text(), label->font().pointSize});
    if (const auto* button = dynamic_cast<const platform::Button*>(&view)) {
        if (auto title = button->currentTitle(); title && !title->empty())
            census.texts.push_back({frame, *title, 15});
    }
    if (const auto* field = dynamic_cast<const platform::TextField*>(&view); field && !field->text().empty())
        census.texts.push_back({frame, field->text(), 15});
    for (const auto& child : view.subviews())
        if (child) take(*child, root, census);
}

// Seconds to paint the census directly, `kRenders` times, as the renderer does: a picture of
// the window's size, white behind, then each shape and text. The picture is made once and
// painted over each time (the renderer, too, draws into the buffer its last picture gave
// back), so the figure compares drawing, not how the allocator hands out memory.
double paintDirectly(const Census& census, int width, int height) {
    // The surface outlives all the passes; only the Cairo context is made anew for each, so no
    // source or path carries over.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kRenders; ++i) {
            cairo_t* cr = cairo_create(surface);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            // Shapes are painted by kind, not in the tree's stacking order: rectangles, then
            // gradients, then texts. The amount of work matters here, not the look of the picture.
            for (const auto& shape : census.rectangles) {
                cairo_set_source_rgba(cr, shape.color.r, shape.color.g, shape.color.b, shape.color.a);
                cairo_rectangle(cr, shape.frame.minX(), shape.frame.minY(), shape.frame.width(), shape.frame.height());
                cairo_fill(cr);
            }
            for (const auto& gradient : census.gradients) {
                cairo_pattern_t* pattern =
                    cairo_pattern_create_linear(gradient.start.x, gradient.start.y, gradient.end.x, gradient.end.y);
                const auto n = gradient.colors.size();
                for (std::size_t k = 0; k < n; ++k) {
                    const auto& c = gradient.colors[k];
                    cairo_pattern_add_color_stop_rgba(pattern, gradient.locations[k], c.r, c.g, c.b, c.a);
                }
                // The context takes its own reference to the pattern, so destroying it after the
                // fill only gives up ours.
                cairo_set_source(cr, pattern);
                cairo_rectangle(cr, gradient.frame.minX(), gradient.frame.minY(), gradient.frame.width(),
                                gradient.frame.height());
                cairo_fill(cr);
                cairo_pattern_destroy(pattern);
            }
            // One layout serves all texts of a pass, so font, width and text are set again for
            // each.
            PangoLayout* layout = pango_cairo_create_layout(cr);
            for (const auto& text : census.texts) {
                PangoFontDescription* font = pango_font_description_from_string("Sans");
                // An absolute size is in Pango units and skips the conversion by screen
                // resolution: 15 becomes 15 × 1024 = 15360, drawn 15 pixels in size.
                pango_font_description_set_absolute_size(font, text.pointSize * PANGO_SCALE);
                pango_layout_set_font_description(layout, font);
                // The layout has copied the description, so it can be freed at once.
                pango_font_description_free(font);
                pango_layout_set_width(layout, static_cast<int>(text.frame.width() * PANGO_SCALE));
                // With a width but no height set, Pango cuts each paragraph to one line ending in
                // an ellipsis instead of wrapping it.
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
                pango_layout_set_text(layout, text.text.c_str(), -1);
                // The source must be set again, or the text would take the colour or gradient of
                // the last shape.
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_move_to(cr, text.frame.minX(), text.frame.minY());
                pango_cairo_show_layout(cr, layout);
            }
            g_object_unref(layout);
            cairo_destroy(cr);
            // Cairo requires a flush before the pixels are accessed directly, as the next line
            // does.
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        }
    });
    cairo_surface_destroy(surface);
    return seconds;
}

void DrawReaderScreen(benchmark::State& state) {
    if (!platform::ViewRenderer::isAvailable()) {
        failFigure(state, "draw_reader_screen: the library was built without drawing");
        return;
    }
    ReaderScreen screen;
    Census census;
    take(*screen.window, *screen.window, census);
    // This render is outside the timing. It shows early whether drawing works and gives the
    // picture size that the reference surface must match.
    const auto first = platform::ViewRenderer::render(*screen.window);
    if (first.isFailure()) {
        failFigure(state, "draw_reader_screen: the reader screen could not be drawn: " + first.error().message);
        return;
    }
    // A window whose reader didn't open holds few views, and a ratio measured on it would say
    // nothing about the reader screen.
    if (census.views < 20) {
        failFigure(state, "draw_reader_screen: the reader did not open (" + std::to_string(census.views) + " views)");
        return;
    }
    const int width = first.value().width();
    const int height = first.value().height();
    Figures::shared().note("draw_reader_screen", std::to_string(census.views) + " views drawn, " +
                                                     std::to_string(census.rectangles.size()) + " rectangles, " +
                                                     std::to_string(census.gradients.size()) + " gradients, " +
                                                     std::to_string(census.texts.size()) + " texts, " +
                                                     std::to_string(width) + "x" + std::to_string(height) + " pixels");
    sampleRatio(
        state, "draw_reader_screen",
        [&] {
            // Both sides do kRenders passes per sample, so their times compare directly without
            // dividing by the count.
            return secondsOf([&] {
                for (int i = 0; i < kRenders; ++i) benchmark::DoNotOptimize(platform::ViewRenderer::render(*screen.window));
            });
        },
        [&] { return paintDirectly(census, width, height); }, "Cairo painting as many rectangles, gradients and texts", 2.0);
}
// Each repetition calls the function again and so opens its own reader and takes its own census.
BENCHMARK(DrawReaderScreen)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    using namespace kestrevane;
    bench::prepareHost("draw_reader");
    // Must come before the benchmarks run, because the reader is opened inside them.
    Kestrevane::shared().panelSettings = PanelSettings{true, true, true};
    return bench::runBenchmarks(argc, argv);
}
