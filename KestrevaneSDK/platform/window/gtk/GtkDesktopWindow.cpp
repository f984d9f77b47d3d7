// The desktop window on GTK 4: a toplevel holding one picture widget, whose texture is the
// platform window's view tree drawn anew on each of the toolkit's frames. The toolkit is the
// one the web engine starts (its GLib context driven by the main queue's pump), so pages,
// the toolkit's events and the library's main queue share the main thread.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/draw/WebSnapshots.h"
#include "KestrevaneSDK/platform/ui/Window.h"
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

    // What the page pictures' completion may still reach once the window is gone.
    struct State {
        bool alive = true;
        bool snapshotting = false;
        double lastSnapshot = -1;
        std::shared_ptr<const WebSnapshots> pages;
    };

    // Input reaches the library on its own turn of the main queue, outside the toolkit's
    // dispatch, so that what it starts may pump the queue.
    template <typename Work>
    void post(Work work) {
        MainQueue::shared().async([weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    }

    void drawFrame(std::int64_t frameTime) {
        auto window = window_.lock();
        if (!window || !picture_) return;
        refreshPages(window);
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

    // Pictures of the pages shown, taken again every little while (one request at a time).
    void refreshPages(const std::shared_ptr<Window>& window) {
        const double now = Clock::shared().uptime();
        if (state_->snapshotting || (state_->lastSnapshot >= 0 && now - state_->lastSnapshot < kPageSnapshotInterval)) return;
        state_->snapshotting = true;
        state_->lastSnapshot = now;
        WebSnapshots::take(window, [state = state_](std::shared_ptr<const WebSnapshots> pages) {
            state->snapshotting = false;
            if (state->alive) state->pages = std::move(pages);
        });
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
