// The desktop window on GTK 4: a toplevel holding one picture widget, whose texture is the
// platform window's view tree drawn again on the toolkit's next frame after something may have
// changed it. The toolkit is the one the web engine starts (its GLib context driven by the
// main queue's pump), so pages, the toolkit's events and the library's main queue share the
// main thread.
#include <gtk/gtk.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/draw/WebSnapshots.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"
#include "KestrevaneSDK/platform/window/DesktopWindow.h"
#include "KestrevaneSDK/platform/window/PointerTouches.h"

namespace kestrevane::platform {

namespace {

// How often the pages of the tree's web views are pictured again while the window is open.
constexpr double kPageSnapshotInterval = 0.25;

class GtkDesktopWindow final : public DesktopWindow, public std::enable_shared_from_this<GtkDesktopWindow> {
public:
    explicit GtkDesktopWindow(std::shared_ptr<Window> window)
        : window_(window), touches_(window), state_(std::make_shared<State>()) {}

    ~GtkDesktopWindow() override {
        state_->alive = false;
        if (shown_) g_object_unref(shown_);
        if (!toplevel_) return; // the user closed it: the toolkit freed its widgets
        for (auto* controller : controllers_) g_signal_handlers_disconnect_by_data(controller, this);
        gtk_widget_remove_tick_callback(picture_, tick_);
        g_signal_handlers_disconnect_by_data(toplevel_, this);
        gtk_window_destroy(GTK_WINDOW(toplevel_));
    }

    void build(const std::string& title, int width, int height) {
        toplevel_ = gtk_window_new();
        gtk_window_set_title(GTK_WINDOW(toplevel_), title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(toplevel_), width, height);
        gtk_window_set_resizable(GTK_WINDOW(toplevel_), FALSE);
        picture_ = gtk_picture_new();
        gtk_widget_set_size_request(picture_, width, height);
        gtk_picture_set_can_shrink(GTK_PICTURE(picture_), TRUE);
        gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_FILL);
        gtk_widget_set_focusable(picture_, TRUE);
        gtk_window_set_child(GTK_WINDOW(toplevel_), picture_);

        g_signal_connect(toplevel_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
            static_cast<GtkDesktopWindow*>(self)->closed_ = true;
            return FALSE;
        }), this);
        g_signal_connect(toplevel_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
            auto* me = static_cast<GtkDesktopWindow*>(self);
            me->closed_ = true;
            me->toplevel_ = nullptr;
            me->picture_ = nullptr;
            me->controllers_.clear();
        }), this);

        // The primary button as a finger: press, drag, release.
        auto* drag = gtk_gesture_drag_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
        g_signal_connect(drag, "drag-begin", G_CALLBACK(onDragBegin), this);
        g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), this);
        g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), this);
        g_signal_connect(drag, "cancel", G_CALLBACK(onDragCancel), this);
        gtk_widget_add_controller(picture_, GTK_EVENT_CONTROLLER(drag));
        controllers_.push_back(GTK_EVENT_CONTROLLER(drag));

        auto* keys = gtk_event_controller_key_new();
        g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), this);
        gtk_widget_add_controller(toplevel_, GTK_EVENT_CONTROLLER(keys));
        controllers_.push_back(keys);

        tick_ = gtk_widget_add_tick_callback(picture_, +[](GtkWidget*, GdkFrameClock* clock, gpointer self) -> gboolean {
            static_cast<GtkDesktopWindow*>(self)->drawFrame(gdk_frame_clock_get_frame_time(clock));
            return G_SOURCE_CONTINUE;
        }, this, nullptr);
        gtk_window_present(GTK_WINDOW(toplevel_));
        gtk_widget_grab_focus(picture_);
    }

    bool isClosed() const override { return closed_; }
    std::uint64_t framesDrawn() const override { return frames_; }
    void setNeedsDisplay() override { needsDisplay_ = true; }
    std::int64_t lastFrameTime() const override { return lastFrameTime_; }
    Point contentOrigin() const override {
        if (!picture_ || !toplevel_) return {};
        graphene_point_t inside{0, 0};
        graphene_point_t there{0, 0};
        if (!gtk_widget_compute_point(picture_, toplevel_, &inside, &there)) return {};
        double surfaceX = 0;
        double surfaceY = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(toplevel_), &surfaceX, &surfaceY);
        return {there.x + surfaceX, there.y + surfaceY};
    }
    bool writeScreenshot(const std::string& path) const override {
        return shown_ && gdk_texture_save_to_png(shown_, path.c_str());
    }

    void pointerPressed(Point point) override { touches_.pressed(point); }
    void pointerMoved(Point point) override { touches_.moved(point); }
    void pointerReleased(Point point) override { touches_.released(point); }
    void pointerCancelled() override { touches_.cancelled(); }
    void typed(const std::string& text) override { touches_.typed(text); }
    void backspace() override { touches_.backspace(); }

private:
    static void onDragBegin(GtkGestureDrag*, double x, double y, gpointer self) {
        auto* me = static_cast<GtkDesktopWindow*>(self);
        const Point point{x, y};
        me->start_ = point;
        me->post([point](GtkDesktopWindow& window) { window.pointerPressed(point); });
    }
    static void onDragUpdate(GtkGestureDrag*, double dx, double dy, gpointer self) {
        auto* me = static_cast<GtkDesktopWindow*>(self);
        const Point point{me->start_.x + dx, me->start_.y + dy};
        me->post([point](GtkDesktopWindow& window) { window.pointerMoved(point); });
    }
    static void onDragEnd(GtkGestureDrag*, double dx, double dy, gpointer self) {
        auto* me = static_cast<GtkDesktopWindow*>(self);
        const Point point{me->start_.x + dx, me->start_.y + dy};
        me->post([point](GtkDesktopWindow& window) { window.pointerReleased(point); });
    }
    static void onDragCancel(GtkGesture*, GdkEventSequence*, gpointer self) {
        static_cast<GtkDesktopWindow*>(self)->post([](GtkDesktopWindow& window) { window.pointerCancelled(); });
    }
    static gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self) {
        auto* me = static_cast<GtkDesktopWindow*>(self);
        if (keyval == GDK_KEY_BackSpace) {
            me->post([](GtkDesktopWindow& window) { window.backspace(); });
            return TRUE;
        }
        if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) return FALSE;
        const gunichar character = gdk_keyval_to_unicode(keyval);
        if (character == 0 || g_unichar_iscntrl(character)) return FALSE;
        char utf8[8] = {};
        const int length = g_unichar_to_utf8(character, utf8);
        std::string text(utf8, static_cast<std::size_t>(length));
        me->post([text](GtkDesktopWindow& window) { window.typed(text); });
        return TRUE;
    }

    // What the page pictures' completions may still reach once the window is gone.
    struct State {
        bool alive = true;
        bool snapshotting = false;
        double lastSnapshot = -1;
        std::shared_ptr<const WebSnapshots> pages;
        // A page's picture differs from the one drawn last.
        bool pagesChanged = false;
        // Main-queue items that were this window's own page pictures arriving: they change
        // nothing in the tree, so they alone do not call for a frame.
        std::uint64_t ownWork = 0;
    };

    // Input reaches the library on its own turn of the main queue, outside the toolkit's
    // dispatch, so that what it starts may pump the queue.
    template <typename Work>
    void post(Work work) {
        MainQueue::shared().async([weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    }

    // Draws the tree when something may have changed it since the last frame: work ran on the
    // main queue (every change to the tree is made there: input, timers and animation steps,
    // answers from the network and the pages), a page's picture changed, or the host asked.
    void drawFrame(std::int64_t frameTime) {
        auto window = window_.lock();
        if (!window || !picture_) return;
        refreshPages(window);
        const std::uint64_t work = MainQueue::shared().workRun() - state_->ownWork;
        if (shown_ && !needsDisplay_ && !state_->pagesChanged && work == seenWork_) return;
        seenWork_ = work;
        needsDisplay_ = false;
        state_->pagesChanged = false;
        RenderOptions options;
        options.scale = gtk_widget_get_scale_factor(picture_);
        options.pages = state_->pages;
        auto drawn = ViewRenderer::render(*window, options);
        if (drawn.isFailure()) return;
        const auto& image = drawn.value();
        const auto& rgba = image.rgba();
        GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
        GdkTexture* texture = gdk_memory_texture_new(image.width(), image.height(), GDK_MEMORY_R8G8B8A8, bytes,
                                                     static_cast<gsize>(image.width()) * 4);
        g_bytes_unref(bytes);
        gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(texture));
        if (shown_) g_object_unref(shown_);
        shown_ = texture; // the picture holds its own reference
        ++frames_;
        lastFrameTime_ = frameTime;
    }

    // The web views shown (not hidden), iteratively, so that the depth of a tree costs no stack.
    static std::vector<std::shared_ptr<WebView>> shownWebViews(const std::shared_ptr<View>& root) {
        std::vector<std::shared_ptr<WebView>> found;
        std::vector<std::shared_ptr<View>> pending{root};
        while (!pending.empty()) {
            auto next = std::move(pending.back());
            pending.pop_back();
            if (!next || next->isHidden()) continue;
            if (auto web = std::dynamic_pointer_cast<WebView>(next)) found.push_back(std::move(web));
            for (const auto& child : next->subviews()) pending.push_back(child);
        }
        return found;
    }

    // Pictures of the pages shown, taken again every little while (one round at a time). A
    // page whose picture did not come keeps its last one.
    void refreshPages(const std::shared_ptr<Window>& window) {
        const double now = Clock::shared().uptime();
        if (state_->snapshotting || (state_->lastSnapshot >= 0 && now - state_->lastSnapshot < kPageSnapshotInterval)) return;
        state_->lastSnapshot = now;
        auto webViews = shownWebViews(window);
        if (webViews.empty()) {
            if (state_->pages && state_->pages->count() > 0) state_->pagesChanged = true;
            state_->pages.reset();
            return;
        }
        struct Round {
            std::shared_ptr<WebSnapshots> pages = std::make_shared<WebSnapshots>();
            std::size_t waiting = 0;
            bool changed = false;
        };
        auto round = std::make_shared<Round>();
        round->waiting = webViews.size();
        state_->snapshotting = true;
        for (const auto& web : webViews) {
            std::weak_ptr<const View> weak = web;
            web->takeSnapshot([state = state_, round, weak](const std::optional<Data>& png, const std::optional<WebError>&) {
                ++state->ownWork; // this answer is a main-queue item of its own
                auto view = weak.lock();
                auto before = view && state->pages ? state->pages->png(*view) : nullptr;
                if (view && png && !png->empty()) {
                    if (!before || *before != *png) round->changed = true;
                    round->pages->add(view, *png);
                } else if (view && before) {
                    round->pages->add(view, *before);
                }
                if (--round->waiting > 0) return;
                state->snapshotting = false;
                if (!state->alive) return;
                // A page gone from the tree (or newly pictured) changes the picture too.
                if (round->pages->count() != (state->pages ? state->pages->count() : 0)) round->changed = true;
                state->pages = round->pages;
                if (round->changed) state->pagesChanged = true;
            });
        }
    }

    std::weak_ptr<Window> window_;
    PointerTouches touches_;
    std::shared_ptr<State> state_;
    GtkWidget* toplevel_ = nullptr;
    GtkWidget* picture_ = nullptr;
    std::vector<GtkEventController*> controllers_;
    guint tick_ = 0;
    GdkTexture* shown_ = nullptr; // the last frame drawn
    Point start_;
    bool closed_ = false;
    std::uint64_t frames_ = 0;
    std::int64_t lastFrameTime_ = 0;
    std::uint64_t seenWork_ = 0; // the main queue's work (not the window's own) at the last frame
    bool needsDisplay_ = false;
};

} // namespace

const char* DesktopWindow::backend() { return "gtk"; }

Result<std::shared_ptr<DesktopWindow>, DesktopWindowError> DesktopWindow::open(std::shared_ptr<Window> window,
                                                                              const std::string& title) {
    using Answer = Result<std::shared_ptr<DesktopWindow>, DesktopWindowError>;
    if (!MainQueue::isMainThread()) {
        return Answer::failure({DesktopWindowError::Kind::badArgument, "desktop windows open on the main thread only"});
    }
    if (!window || !(window->frame().size.width >= 1) || !(window->frame().size.height >= 1) ||
        window->frame().size.width > 8192 || window->frame().size.height > 8192) {
        return Answer::failure({DesktopWindowError::Kind::badArgument, "a desktop window needs a window with a frame"});
    }
    // The engine's start brings up the toolkit and hands its loop to the main queue.
    if (!WebKitProcess::shared()) {
        return Answer::failure({DesktopWindowError::Kind::noDisplay, "no display to open a window on"});
    }
    window->makeKeyAndVisible();
    auto desktop = std::make_shared<GtkDesktopWindow>(window);
    const auto size = window->frame().size;
    desktop->build(title, static_cast<int>(size.width), static_cast<int>(size.height));
    return Answer::success(desktop);
}

} // namespace kestrevane::platform
