// The desktop window on GTK 4: a toplevel holding a fixed layer of widgets, redrawn on the
// toolkit's next frame after something may have changed the platform window's view tree. The
// tree is drawn with the renderer into a picture at the bottom; each web view whose page runs
// in the engine is the engine's own widget, placed at its view's frame (its transform, clip and
// alpha) above it, and what the tree draws above a page is a picture of its own above that
// page's widget, so pages stay live and the views over them stay on top. The toolkit is the one
// the web engine starts (its GLib context driven by the main queue's pump), so pages, the
// toolkit's events and the library's main queue share the main thread.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPage.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"
#include "KestrevaneSDK/platform/window/DesktopWindow.h"
#include "KestrevaneSDK/platform/window/PointerTouches.h"

namespace kestrevane::platform {

namespace {

// A page layer past any there can be.
constexpr int kAllLayers = 1 << 30;

// How often the pages of the tree's web views that are not live are pictured again while the
// window is open.
constexpr double kPageSnapshotInterval = 0.25;

// The smallest side the window can be given: the views then lay themselves out in it.
constexpr int kSmallestSide = 160;

// Gives `widget`'s first child `width` x `height`, or what it asks for at the least, placed by
// `transform` (taken; null: at the origin).
void allocateChildAtLeast(GtkWidget* widget, int width, int height, GskTransform* transform) {
    GtkWidget* child = gtk_widget_get_first_child(widget);
    if (!child) {
        if (transform) gsk_transform_unref(transform);
        return;
    }
    int minimumWidth = 0;
    int minimumHeight = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimumWidth, nullptr, nullptr, nullptr);
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &minimumHeight, nullptr, nullptr, nullptr);
    gtk_widget_allocate(child, std::max(width, minimumWidth), std::max(height, minimumHeight), -1, transform);
}

// Lets go of the children of a widget of ours, then disposes of it as its `parent` class does.
void disposeWithChildren(GObject* object, GObjectClass* parent) {
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(object))) gtk_widget_unparent(child);
    parent->dispose(object);
}

// ---- the stage ---------------------------------------------------------------------------------
// The toplevel's one child: it asks for the platform window's size but takes any size from the
// smallest side up (a person resizes the window), and gives its child (the fixed layer) no less
// than that child asks for, cutting what lies outside. It keeps the size it was last given.

struct Stage {
    GtkWidget parent;
    int naturalWidth;
    int naturalHeight;
    int width;
    int height;
};

struct StageClass {
    GtkWidgetClass parent;
};

GObjectClass* stageParent = nullptr;

void stageMeasure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int* minimumBaseline,
                  int* naturalBaseline) {
    auto* stage = reinterpret_cast<Stage*>(widget);
    *minimum = kSmallestSide;
    *natural = std::max(kSmallestSide, orientation == GTK_ORIENTATION_HORIZONTAL ? stage->naturalWidth : stage->naturalHeight);
    *minimumBaseline = *naturalBaseline = -1;
}

void stageAllocate(GtkWidget* widget, int width, int height, int) {
    auto* stage = reinterpret_cast<Stage*>(widget);
    stage->width = width;
    stage->height = height;
    allocateChildAtLeast(widget, width, height, nullptr);
}

void stageDispose(GObject* object) { disposeWithChildren(object, stageParent); }

void stageClassInit(gpointer klass, gpointer) {
    stageParent = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->dispose = stageDispose;
    GTK_WIDGET_CLASS(klass)->measure = stageMeasure;
    GTK_WIDGET_CLASS(klass)->size_allocate = stageAllocate;
}

void stageInit(GTypeInstance* instance, gpointer) {
    auto* stage = reinterpret_cast<Stage*>(instance);
    stage->naturalWidth = stage->naturalHeight = kSmallestSide;
    stage->width = stage->height = 0;
    gtk_widget_set_overflow(GTK_WIDGET(instance), GTK_OVERFLOW_HIDDEN);
}

GType stageType() {
    static const GType type = g_type_register_static_simple(GTK_TYPE_WIDGET, "KestrevaneStage", sizeof(StageClass),
                                                            stageClassInit, sizeof(Stage), stageInit,
                                                            static_cast<GTypeFlags>(0));
    return type;
}

// ---- a page's clip -----------------------------------------------------------------------------
// A widget of a fixed size that shows one child (a page's engine widget) at a transform of its
// own (flat, or 3-D with perspective) and nothing outside its bounds, nor outside its rounded
// clip when it has one: the clip the page's ancestors give it.

struct PageClip {
    GtkWidget parent;
    int width;
    int height;
    int childWidth;
    int childHeight;
    GskTransform* childTransform;
    gboolean rounded;
    GskRoundedRect roundedClip; // in the clip's own space
};

struct PageClipClass {
    GtkWidgetClass parent;
};

GObjectClass* pageClipParent = nullptr;

void pageClipMeasure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int* minimumBaseline,
                     int* naturalBaseline) {
    auto* clip = reinterpret_cast<PageClip*>(widget);
    *minimum = *natural = orientation == GTK_ORIENTATION_HORIZONTAL ? clip->width : clip->height;
    *minimumBaseline = *naturalBaseline = -1;
}

void pageClipAllocate(GtkWidget* widget, int, int, int) {
    auto* clip = reinterpret_cast<PageClip*>(widget);
    // The engine's widget asks for its page's size; it gets no less.
    allocateChildAtLeast(widget, clip->childWidth, clip->childHeight,
                         clip->childTransform ? gsk_transform_ref(clip->childTransform) : nullptr);
}

void pageClipSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* clip = reinterpret_cast<PageClip*>(widget);
    GtkWidget* child = gtk_widget_get_first_child(widget);
    if (!child) return;
    if (clip->rounded) gtk_snapshot_push_rounded_clip(snapshot, &clip->roundedClip);
    gtk_widget_snapshot_child(widget, child, snapshot);
    if (clip->rounded) gtk_snapshot_pop(snapshot);
}

void pageClipDispose(GObject* object) { disposeWithChildren(object, pageClipParent); }

void pageClipFinalize(GObject* object) {
    auto* clip = reinterpret_cast<PageClip*>(object);
    if (clip->childTransform) gsk_transform_unref(clip->childTransform);
    pageClipParent->finalize(object);
}

void pageClipClassInit(gpointer klass, gpointer) {
    pageClipParent = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->dispose = pageClipDispose;
    G_OBJECT_CLASS(klass)->finalize = pageClipFinalize;
    GTK_WIDGET_CLASS(klass)->measure = pageClipMeasure;
    GTK_WIDGET_CLASS(klass)->size_allocate = pageClipAllocate;
    GTK_WIDGET_CLASS(klass)->snapshot = pageClipSnapshot;
}

void pageClipInit(GTypeInstance* instance, gpointer) {
    auto* clip = reinterpret_cast<PageClip*>(instance);
    clip->width = clip->height = clip->childWidth = clip->childHeight = 1;
    clip->childTransform = nullptr;
    clip->rounded = FALSE;
    const graphene_rect_t none = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    gsk_rounded_rect_init_from_rect(&clip->roundedClip, &none, 0);
    gtk_widget_set_overflow(GTK_WIDGET(instance), GTK_OVERFLOW_HIDDEN);
}

GType pageClipType() {
    static const GType type =
        g_type_register_static_simple(GTK_TYPE_WIDGET, "KestrevanePageClip", sizeof(PageClipClass), pageClipClassInit,
                                      sizeof(PageClip), pageClipInit, static_cast<GTypeFlags>(0));
    return type;
}

// Sets the clip's rounded clip (none: its bounds alone), with `x`, `y` the clip's place in the
// window; draws it again when that changed.
void setPageRoundedClip(GtkWidget* widget, const std::optional<PlacedPage::RoundedClip>& rounded, int x, int y) {
    auto* clip = reinterpret_cast<PageClip*>(widget);
    GskRoundedRect shape;
    const graphene_rect_t none = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    gsk_rounded_rect_init_from_rect(&shape, &none, 0);
    if (rounded) {
        const Rect& r = rounded->rect;
        auto corner = [](double radius) {
            const auto side = static_cast<float>(std::isfinite(radius) ? std::max(0.0, radius) : 0.0);
            return graphene_size_t{side, side};
        };
        const graphene_size_t topLeft = corner(rounded->topLeft), topRight = corner(rounded->topRight);
        const graphene_size_t bottomRight = corner(rounded->bottomRight), bottomLeft = corner(rounded->bottomLeft);
        const graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(static_cast<float>(r.minX() - x), static_cast<float>(r.minY() - y),
                               static_cast<float>(r.width()), static_cast<float>(r.height()));
        gsk_rounded_rect_init(&shape, &bounds, &topLeft, &topRight, &bottomRight, &bottomLeft);
        gsk_rounded_rect_normalize(&shape);
    }
    const gboolean isRounded = rounded ? TRUE : FALSE;
    const bool changed = clip->rounded != isRounded ||
                         (isRounded && std::memcmp(&clip->roundedClip, &shape, sizeof(GskRoundedRect)) != 0);
    clip->rounded = isRounded;
    clip->roundedClip = shape;
    if (changed) gtk_widget_queue_draw(widget);
}

// Sets the clip's size and its child's size and transform; lays it out again when they changed.
void setPageClip(GtkWidget* widget, int width, int height, int childWidth, int childHeight, GskTransform* transform) {
    auto* clip = reinterpret_cast<PageClip*>(widget);
    const bool resized = clip->width != width || clip->height != height;
    const bool moved = clip->childWidth != childWidth || clip->childHeight != childHeight ||
                       !gsk_transform_equal(clip->childTransform, transform);
    clip->width = width;
    clip->height = height;
    clip->childWidth = childWidth;
    clip->childHeight = childHeight;
    if (clip->childTransform) gsk_transform_unref(clip->childTransform);
    clip->childTransform = transform; // taken
    if (resized) gtk_widget_queue_resize(widget);
    else if (moved) gtk_widget_queue_allocate(widget);
}

// The toolkit's transform for a page placed with perspective, seen from a clip at `x`, `y`:
// the map moved by (-x, -y), as a 4 × 4 matrix that leaves z alone; null when a term is not
// finite.
GskTransform* projectedTransform(const PlaneProjection& p, int x, int y) {
    const double ox = x, oy = y;
    for (const double term : {p.xx, p.yx, p.xy, p.yy, p.x0, p.y0, p.wx, p.wy, p.w0}) {
        if (!std::isfinite(term)) return nullptr;
    }
    const float values[16] = {
        static_cast<float>(p.xx - ox * p.wx), static_cast<float>(p.yx - oy * p.wx), 0, static_cast<float>(p.wx),
        static_cast<float>(p.xy - ox * p.wy), static_cast<float>(p.yy - oy * p.wy), 0, static_cast<float>(p.wy),
        0, 0, 1, 0,
        static_cast<float>(p.x0 - ox * p.w0), static_cast<float>(p.y0 - oy * p.w0), 0, static_cast<float>(p.w0),
    };
    graphene_matrix_t matrix;
    graphene_matrix_init_from_float(&matrix, values);
    return gsk_transform_matrix(nullptr, &matrix);
}

// A side of a page in whole pixels, as the engine sizes its widget.
int pageSide(double value) {
    return std::isfinite(value) ? std::clamp(static_cast<int>(std::lround(value)), 1, 8192) : 1;
}

// ---- a lent page's first picture --------------------------------------------------------------
// The engine lets go of the picture a page's widget shows when the widget leaves its window, and
// asks its page for no new one: a page that painted in its own window before it was lent (it
// loaded before the desktop window showed it) would show nothing until its content changed.
// Once the lent widget is mapped in the window, its page is asked for a new picture: its
// background colour is changed and set back, which the engine answers by painting the page
// again. The page itself sees nothing of it.

void repaintLentPage(GtkWidget* widget, gpointer) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(repaintLentPage), nullptr);
    if (!WEBKIT_IS_WEB_VIEW(widget)) return;
    auto* view = WEBKIT_WEB_VIEW(widget);
    GdkRGBA colour;
    webkit_web_view_get_background_color(view, &colour);
    GdkRGBA nudged = colour;
    nudged.alpha = colour.alpha > 0.5f ? colour.alpha - 0.01f : colour.alpha + 0.01f;
    webkit_web_view_set_background_color(view, &nudged);
    webkit_web_view_set_background_color(view, &colour);
}

// `widget`, just lent, has its page paint again once it is mapped in the window.
void repaintWhenMapped(GtkWidget* widget) {
    g_signal_connect(widget, "map", G_CALLBACK(repaintLentPage), nullptr);
}

// `widget`, going back to its page, is no longer watched.
void stopRepaintWatch(GtkWidget* widget) {
    if (widget) g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(repaintLentPage), nullptr);
}

// Makes every event controller of `widget` forget the input it is following.
void resetControllers(GtkWidget* widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    const guint count = g_list_model_get_n_items(controllers);
    for (guint i = 0; i < count; ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        gtk_event_controller_reset(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

class GtkDesktopWindow final : public DesktopWindow, public std::enable_shared_from_this<GtkDesktopWindow> {
public:
    explicit GtkDesktopWindow(std::shared_ptr<Window> window)
        : window_(window), touches_(window), state_(std::make_shared<State>()) {
        touches_.setPagesTakeTheirOwnInput(true);
    }

    ~GtkDesktopWindow() override {
        state_->alive = false;
        if (shown_) g_object_unref(shown_);
        stopKeepingPaints();
        if (!toplevel_) return; // the user closed it: the toolkit freed its widgets
        returnPages();
        if (root_) g_object_remove_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer*>(&root_));
        if (stage_) g_object_remove_weak_pointer(G_OBJECT(stage_), reinterpret_cast<gpointer*>(&stage_));
        for (auto* controller : controllers_) g_signal_handlers_disconnect_by_data(controller, this);
        gtk_widget_remove_tick_callback(picture_, tick_);
        g_signal_handlers_disconnect_by_data(toplevel_, this);
        gtk_window_destroy(GTK_WINDOW(toplevel_));
    }

    void build(const std::string& title, int width, int height) {
        width_ = width;
        height_ = height;
        toplevel_ = gtk_window_new();
        gtk_window_set_title(GTK_WINDOW(toplevel_), title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(toplevel_), width, height);
        // A person may resize it: the platform window takes its size (see resizeTo).
        gtk_window_set_resizable(GTK_WINDOW(toplevel_), TRUE);
        stage_ = GTK_WIDGET(g_object_new(stageType(), nullptr));
        reinterpret_cast<Stage*>(stage_)->naturalWidth = width;
        reinterpret_cast<Stage*>(stage_)->naturalHeight = height;
        // The toolkit lets the window's child go before the window's "destroy": the pointers
        // then read null.
        g_object_add_weak_pointer(G_OBJECT(stage_), reinterpret_cast<gpointer*>(&stage_));
        root_ = gtk_fixed_new();
        g_object_add_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer*>(&root_));
        gtk_widget_set_overflow(root_, GTK_OVERFLOW_HIDDEN);
        picture_ = makePicture();
        gtk_widget_set_focusable(picture_, TRUE);
        gtk_fixed_put(GTK_FIXED(root_), picture_, 0, 0);
        gtk_widget_set_parent(root_, stage_);
        gtk_window_set_child(GTK_WINDOW(toplevel_), stage_);

        g_signal_connect(toplevel_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
            auto* me = static_cast<GtkDesktopWindow*>(self);
            me->closed_ = true;
            me->returnPages();
            return FALSE;
        }), this);
        g_signal_connect(toplevel_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
            auto* me = static_cast<GtkDesktopWindow*>(self);
            me->closed_ = true;
            me->returnPages();
            me->stopKeepingPaints();
            if (me->root_) g_object_remove_weak_pointer(G_OBJECT(me->root_), reinterpret_cast<gpointer*>(&me->root_));
            if (me->stage_) g_object_remove_weak_pointer(G_OBJECT(me->stage_), reinterpret_cast<gpointer*>(&me->stage_));
            me->toplevel_ = nullptr;
            me->stage_ = nullptr;
            me->root_ = nullptr;
            me->picture_ = nullptr;
            me->layers_.clear();
            me->controllers_.clear();
        }), this);

        // The pointer as a finger, seen before the widget under it: the library's recognizers
        // get every press, and a press on a live page reaches the page too.
        auto* pointer = gtk_event_controller_legacy_new();
        gtk_event_controller_set_propagation_phase(pointer, GTK_PHASE_CAPTURE);
        g_signal_connect(pointer, "event", G_CALLBACK(onPointerEvent), this);
        gtk_widget_add_controller(toplevel_, pointer);
        controllers_.push_back(pointer);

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
        // After each paint the window's widgets as painted are kept for its screenshots.
        if ((paintClock_ = gtk_widget_get_frame_clock(toplevel_))) {
            g_object_ref(paintClock_);
            g_signal_connect(paintClock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                static_cast<GtkDesktopWindow*>(self)->keepPainted();
            }), this);
        }
    }

    bool isClosed() const override { return closed_; }
    std::uint64_t framesDrawn() const override { return frames_; }
    void setNeedsDisplay() override { needsDisplay_ = true; }
    std::int64_t lastFrameTime() const override { return lastFrameTime_; }
    Point contentOrigin() const override {
        if (!root_ || !toplevel_) return {};
        graphene_point_t inside{0, 0};
        graphene_point_t there{0, 0};
        if (!gtk_widget_compute_point(root_, toplevel_, &inside, &there)) return {};
        double surfaceX = 0;
        double surfaceY = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(toplevel_), &surfaceX, &surfaceY);
        return {there.x + surfaceX, there.y + surfaceY};
    }
    bool writeScreenshot(const std::string& path) const override {
        if (!shown_) return false;
        if (!anyPageShown()) return gdk_texture_save_to_png(shown_, path.c_str());
        // Live pages are in the picture only as the toolkit draws the window's widgets. From a
        // change to one of them (a page's new picture, a widget moved) to the toolkit's next
        // paint there is no drawing of them to take: then the one last painted is, which is
        // what the window shows until that paint.
        int width = width_;
        int height = height_;
        GskRenderNode* node = drawnWidgets();
        if (!node && painted_) {
            node = gsk_render_node_ref(painted_);
            width = paintedWidth_;
            height = paintedHeight_;
        }
        GdkTexture* texture = node ? renderedTexture(node, width, height) : nullptr;
        if (node) gsk_render_node_unref(node);
        if (!texture) return false;
        const bool written = gdk_texture_save_to_png(texture, path.c_str());
        g_object_unref(texture);
        return written;
    }

    void pointerPressed(Point point, std::optional<double> time) override { touches_.pressed(point, time); }
    void pointerMoved(Point point, std::optional<double> time) override { touches_.moved(point, time); }
    void pointerReleased(Point point, std::optional<double> time) override { touches_.released(point, time); }
    void pointerCancelled() override { touches_.cancelled(); }
    void pointerScrolled(Point point, double deltaY) override { touches_.scrolled(point, deltaY); }
    void typed(const std::string& text) override { touches_.typed(text); }
    void backspace() override { touches_.backspace(); }

private:
    // A web view whose page is live in the window: the engine's widget, lent by its page, in a
    // clip of the window's own.
    struct LivePage {
        std::weak_ptr<WebView> view;
        std::weak_ptr<WebKitPage> page;
        GtkWidget* clip = nullptr;
        bool shown = false;
    };

    GtkWidget* makePicture() {
        GtkWidget* picture = gtk_picture_new();
        gtk_widget_set_size_request(picture, width_, height_);
        gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
        gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_FILL);
        return picture;
    }

    // ---- input ----

    // Where an event of the toplevel's surface lies in window points.
    std::optional<Point> windowPoint(GdkEvent* event) const {
        double x = 0;
        double y = 0;
        if (!root_) return std::nullopt;
        // A wheel's event may carry no position: the pointer's own, on the event's surface.
        if (!gdk_event_get_position(event, &x, &y)) {
            GdkSurface* surface = gdk_event_get_surface(event);
            GdkSeat* seat = gdk_event_get_seat(event);
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            if (!surface || !pointer || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr))
                return std::nullopt;
        }
        double surfaceX = 0;
        double surfaceY = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(toplevel_), &surfaceX, &surfaceY);
        graphene_point_t inside{static_cast<float>(x - surfaceX), static_cast<float>(y - surfaceY)};
        graphene_point_t there{0, 0};
        if (!gtk_widget_compute_point(toplevel_, root_, &inside, &there)) return std::nullopt;
        return Point{there.x, there.y};
    }

    // The live page shown under `point`, when the library's own hit test finds its web view
    // there (or the scroll view of its content), not a view over it.
    const LivePage* pageUnder(Point point) const {
        auto window = window_.lock();
        auto hit = window ? window->hitTest(point) : nullptr;
        if (!hit) return nullptr;
        for (const auto& live : live_) {
            auto view = live.view.lock();
            if (live.shown && view && (view == hit || view->scrollView() == hit)) return &live;
        }
        return nullptr;
    }

    // A press, its moves and its release (of the primary button, or the first finger) reach
    // the library's touches on the main queue; the page under the press gets them too, as a
    // web view's content and the recognizers around it both see a finger. Once the pointer
    // wandered a pan's distance, or a recognizer took the touch, the page hears no more of
    // it (no click at the end of a swipe or a long press). Returns whether the event stops here.
    static gboolean onPointerEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
        auto* me = static_cast<GtkDesktopWindow*>(self);
        const GdkEventType type = gdk_event_get_event_type(event);
        const bool touch = type == GDK_TOUCH_BEGIN || type == GDK_TOUCH_UPDATE || type == GDK_TOUCH_END ||
                           type == GDK_TOUCH_CANCEL;
        // A pointer's event a touch made is the touch's too: the touch is followed.
        if (!touch && gdk_event_get_pointer_emulated(event)) return FALSE;
        if (type == GDK_SCROLL) return me->scrolled(event);
        if (type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN) {
            if (type == GDK_BUTTON_PRESS && gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) return FALSE;
            // A second finger is left out; a press while the pointer seems down (its release
            // went elsewhere) starts over.
            if (me->down_ && touch && me->sequence_) return TRUE;
            auto point = me->windowPoint(event);
            if (!point) return FALSE;
            me->down_ = true;
            me->sequence_ = touch ? gdk_event_get_event_sequence(event) : nullptr;
            me->start_ = *point;
            me->pageHears_ = false;
            me->pressedPage_ = nullptr;
            if (const auto* live = me->pageUnder(*point)) {
                me->pageHears_ = true;
                me->pressedPage_ = live->clip;
            } else if (me->picture_) {
                gtk_widget_grab_focus(me->picture_);
            }
            me->post([point = *point, time = me->eventTime(event)](GtkDesktopWindow& window) {
                window.pointerPressed(point, time);
            });
            return me->pageHears_ ? FALSE : TRUE;
        }
        const bool ours = me->down_ && (touch ? gdk_event_get_event_sequence(event) == me->sequence_ : me->sequence_ == nullptr);
        if (!ours) return FALSE;
        if (type == GDK_MOTION_NOTIFY || type == GDK_TOUCH_UPDATE) {
            auto point = me->windowPoint(event);
            if (!point) return FALSE;
            me->post([point = *point, time = me->eventTime(event)](GtkDesktopWindow& window) {
                window.pointerMoved(point, time);
            });
            if (me->pageHears_ && std::hypot(point->x - me->start_.x, point->y - me->start_.y) >= PanGestureRecognizer::hysteresis)
                me->stopPageHearing();
            return me->pageHears_ ? FALSE : TRUE;
        }
        if (type == GDK_BUTTON_RELEASE || type == GDK_TOUCH_END) {
            if (type == GDK_BUTTON_RELEASE && gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) return FALSE;
            auto point = me->windowPoint(event);
            me->down_ = false;
            if (me->pageHears_ && me->touches_.isTaken()) me->stopPageHearing();
            const bool hears = me->pageHears_;
            me->pageHears_ = false;
            if (point) {
                me->post([point = *point, time = me->eventTime(event)](GtkDesktopWindow& window) {
                    window.pointerReleased(point, time);
                });
            }
            else me->post([](GtkDesktopWindow& window) { window.pointerCancelled(); });
            return hears ? FALSE : TRUE;
        }
        if (type == GDK_TOUCH_CANCEL) {
            me->down_ = false;
            me->pageHears_ = false;
            me->post([](GtkDesktopWindow& window) { window.pointerCancelled(); });
            return FALSE;
        }
        return FALSE;
    }

    // A wheel's notch (or a touchpad's scroll, in its own points) scrolls the library's scroll
    // view under the pointer; a live page there sees it too.
    gboolean scrolled(GdkEvent* event) {
        auto point = windowPoint(event);
        if (!point) return FALSE;
        double dy = 0;
        switch (gdk_scroll_event_get_direction(event)) {
        case GDK_SCROLL_UP: dy = -DesktopWindow::wheelStep; break;
        case GDK_SCROLL_DOWN: dy = DesktopWindow::wheelStep; break;
        case GDK_SCROLL_SMOOTH: {
            double dx = 0;
            gdk_scroll_event_get_deltas(event, &dx, &dy);
            if (gdk_scroll_event_get_unit(event) == GDK_SCROLL_UNIT_WHEEL) dy *= DesktopWindow::wheelStep;
            break;
        }
        default: return FALSE;
        }
        if (dy != 0) {
            post([point = *point, dy](GtkDesktopWindow& window) { window.pointerScrolled(point, dy); });
        }
        return pageUnder(*point) ? FALSE : TRUE;
    }

    // When the event says the pointer did it, in seconds: the toolkit's milliseconds (which
    // wrap after 49 days) counted on from the first event seen.
    double eventTime(GdkEvent* event) {
        const guint32 stamp = gdk_event_get_time(event);
        if (!eventClockStarted_) {
            eventClockStarted_ = true;
            lastEventStamp_ = stamp;
        }
        eventClock_ += static_cast<double>(static_cast<gint32>(stamp - lastEventStamp_)) / 1000;
        lastEventStamp_ = stamp;
        return eventClock_;
    }

    // The page under the press hears no more of this touch: what its widget follows is reset.
    void stopPageHearing() {
        pageHears_ = false;
        if (!pressedPage_) return;
        for (const auto& live : live_) {
            if (live.clip != pressedPage_) continue;
            if (GtkWidget* widget = gtk_widget_get_first_child(live.clip)) resetControllers(widget);
        }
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

    // ---- drawing ----

    // Draws the tree when something may have changed it since the last frame: work ran on the
    // main queue (every change to the tree is made there: input, timers and animation steps,
    // answers from the network and the pages), a page's picture changed, or the host asked.
    void drawFrame(std::int64_t frameTime) {
        auto window = window_.lock();
        if (!window || !picture_) return;
        followStageSize();
        // Pages stay in the window while their web views are in its tree, hidden ones too.
        const auto webViews = treeWebViews(window);
        std::vector<std::shared_ptr<WebView>> pictured;
        std::vector<const View*> live;
        for (const auto& [web, shown] : webViews) {
            if (std::dynamic_pointer_cast<WebKitPage>(web->engine())) live.push_back(web.get());
            else if (shown) pictured.push_back(web);
        }
        refreshPages(pictured);
        const std::uint64_t work = MainQueue::shared().workRun() - state_->ownWork;
        if (shown_ && !needsDisplay_ && !state_->pagesChanged && work == seenWork_) return;
        seenWork_ = work;
        needsDisplay_ = false;
        state_->pagesChanged = false;
        adoptPages(webViews);

        RenderOptions options;
        options.scale = gtk_widget_get_scale_factor(picture_);
        options.pages = state_->pages;
        LivePages pages{live, std::nullopt};
        // The pages seen (on the window, not transparent) split the drawing: the bottom
        // picture is the tree up to the first of them, then each page has above it the tree up
        // to the next one seen (layers of pages not seen are drawn with them).
        std::vector<PlacedPage> placed = live.empty() ? std::vector<PlacedPage>{} : ViewRenderer::placeLivePages(*window, options, live);
        std::vector<std::size_t> seen;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            if (isSeen(placed[i])) seen.push_back(i);
        }
        // Layer k lies above the k-th page seen (layer 0 at the bottom). They are drawn from the
        // top down: below a layer that covers the whole window nothing can be seen, so neither
        // the layers nor the pages under it are drawn or shown.
        const std::size_t count = seen.size() + 1;
        std::vector<GdkTexture*> layers(count, nullptr);
        std::size_t lowest = 0;
        for (std::size_t k = count; k-- > 0;) {
            if (!live.empty()) {
                const int first = k == 0 ? 0 : static_cast<int>(seen[k - 1]) + 1;
                const int last = k < seen.size() ? static_cast<int>(seen[k]) : kAllLayers;
                pages.layers = LivePages::Layers{first, last};
            }
            RenderOptions layerOptions = options;
            if (k > 0) layerOptions.backdrop.reset();
            bool opaque = false;
            layers[k] = drawLayer(*window, layerOptions, pages, k > 0, opaque);
            if (k == 0 && !layers[k]) break;
            if (opaque) {
                lowest = k;
                break;
            }
        }
        GdkTexture* bottom = layers[lowest];
        if (!bottom) {
            for (auto* texture : layers) {
                if (texture) g_object_unref(texture);
            }
            return;
        }
        gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(bottom));
        if (shown_) g_object_unref(shown_);
        shown_ = bottom; // the picture holds its own reference
        std::vector<PlacedPage> shownPages;
        for (std::size_t k = lowest; k < seen.size(); ++k) shownPages.push_back(placed[seen[k]]);
        const std::vector<GdkTexture*> above(layers.begin() + static_cast<std::ptrdiff_t>(lowest) + 1, layers.end());
        placePages(shownPages, above);
        for (auto* texture : above) {
            if (texture) g_object_unref(texture);
        }
        ++frames_;
        lastFrameTime_ = frameTime;
    }

    // The toolkit gave the window another size (a person resized it): the pictures take it at
    // once, and the platform window on its own turn of the main queue, where its views lay
    // themselves out again for the next frame.
    void followStageSize() {
        if (!stage_) return;
        auto* stage = reinterpret_cast<Stage*>(stage_);
        if (stage->width < 1 || stage->height < 1 || (stage->width == width_ && stage->height == height_)) return;
        width_ = stage->naturalWidth = stage->width;
        height_ = stage->naturalHeight = stage->height;
        for (GtkWidget* picture : layers_) gtk_widget_set_size_request(picture, width_, height_);
        gtk_widget_set_size_request(picture_, width_, height_);
        post([width = width_, height = height_](GtkDesktopWindow& me) { me.resizeTo(width, height); });
    }

    // The platform window takes the toolkit window's size. Where the main screen was the
    // window's size (a phone's screen, the window filling it), it turns with it; a window
    // smaller than the screen (a pad's split view) leaves it as it is.
    void resizeTo(int width, int height) {
        auto window = window_.lock();
        if (!window || width != width_ || height != height_) return;
        Screen& screen = Screen::main();
        const Size was = window->bounds().size;
        if (was.width == width && was.height == height) return;
        const bool screenIsWindow = screen.bounds().size.width == was.width && screen.bounds().size.height == was.height;
        if (screenIsWindow) screen.configure({static_cast<double>(width), static_cast<double>(height)}, screen.scale());
        window->setFrame(Rect(window->frame().origin, Size{static_cast<double>(width), static_cast<double>(height)}));
        window->layoutIfNeeded();
        needsDisplay_ = true;
    }

    // Whether a placed page can be seen: on the window and not transparent.
    bool isSeen(const PlacedPage& page) const {
        const Rect clip = page.clip.intersection(Rect(0, 0, width_, height_));
        return !clip.isEmpty() && clip.width() >= 1 && clip.height() >= 1 && page.opacity > 0.001;
    }

    // One layer of the tree as a texture; null when it could not be drawn, or when it is
    // `clearIsNone` and nothing was drawn. `opaque` tells whether it covers every pixel.
    GdkTexture* drawLayer(const Window& window, const RenderOptions& options, const LivePages& pages, bool clearIsNone,
                          bool& opaque) {
        opaque = false;
        auto drawn = ViewRenderer::render(window, options, pages);
        if (drawn.isFailure()) return nullptr;
        const auto& image = drawn.value();
        const auto& rgba = image.rgba();
        bool clear = true;
        opaque = true;
        for (std::size_t i = 3; (clear || opaque) && i < rgba.size(); i += 4) {
            clear = clear && rgba[i] == 0;
            opaque = opaque && rgba[i] == 255;
        }
        if (clearIsNone && clear) {
            opaque = false;
            return nullptr;
        }
        GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
        GdkTexture* texture = gdk_memory_texture_new(image.width(), image.height(), GDK_MEMORY_R8G8B8A8, bytes,
                                                     static_cast<gsize>(image.width()) * 4);
        g_bytes_unref(bytes);
        return texture;
    }

    // The pages of the shown web views that run in the engine become live in the window; those
    // of web views gone from the tree go back to their pages.
    void adoptPages(const std::vector<std::pair<std::shared_ptr<WebView>, bool>>& webViews) {
        for (auto it = live_.begin(); it != live_.end();) {
            auto view = it->view.lock();
            const bool inTree = view && std::any_of(webViews.begin(), webViews.end(),
                                                    [&](const auto& each) { return each.first == view; });
            const bool stays = inTree && !it->page.expired() && view->engine() == it->page.lock();
            if (stays) {
                ++it;
                continue;
            }
            stopRepaintWatch(gtk_widget_get_first_child(it->clip));
            if (auto page = it->page.lock()) page->takeWidgetBack();
            gtk_fixed_remove(GTK_FIXED(root_), it->clip);
            it = live_.erase(it);
        }
        for (const auto& entry : webViews) {
            const auto& web = entry.first;
            auto page = std::dynamic_pointer_cast<WebKitPage>(web->engine());
            if (!page) continue;
            const bool known = std::any_of(live_.begin(), live_.end(), [&](const LivePage& each) { return each.view.lock() == web; });
            if (known) continue;
            GtkWidget* widget = page->lendWidget();
            if (!widget) continue;
            GtkWidget* clip = GTK_WIDGET(g_object_new(pageClipType(), nullptr));
            gtk_widget_set_parent(widget, clip);
            repaintWhenMapped(widget);
            gtk_widget_set_visible(clip, FALSE);
            gtk_fixed_put(GTK_FIXED(root_), clip, 0, 0);
            live_.push_back(LivePage{web, page, clip, false});
        }
    }

    // Places each live page seen at its view's place, with the layer drawn above it (none when
    // nothing is), stacked in the order the tree draws them; the other pages (hidden,
    // transparent, off the window) are hidden, and so are layers left over.
    void placePages(const std::vector<PlacedPage>& placed, const std::vector<GdkTexture*>& above) {
        std::vector<GtkWidget*> order{picture_};
        for (auto& live : live_) live.shown = false;
        const Rect bounds(0, 0, width_, height_);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const auto& where = placed[i];
            auto found = std::find_if(live_.begin(), live_.end(),
                                      [&](const LivePage& each) { return each.view.lock().get() == where.view; });
            const Rect clip = where.clip.intersection(bounds);
            if (found != live_.end()) {
                auto view = found->view.lock();
                if (auto page = found->page.lock()) page->sizeToView();
                const int x = static_cast<int>(std::floor(clip.minX()));
                const int y = static_cast<int>(std::floor(clip.minY()));
                const int width = std::max(1, static_cast<int>(std::ceil(clip.maxX())) - x);
                const int height = std::max(1, static_cast<int>(std::ceil(clip.maxY())) - y);
                GskTransform* transform = nullptr;
                const double dx = where.x0 - x;
                const double dy = where.y0 - y;
                // A 3-D transform with perspective: the toolkit applies it whole, so the page
                // turns as the views drawn around it do.
                if (where.projection) transform = projectedTransform(*where.projection, x, y);
                if (!transform && where.xx == 1 && where.yy == 1 && where.xy == 0 && where.yx == 0) {
                    graphene_point_t offset{static_cast<float>(dx), static_cast<float>(dy)};
                    transform = gsk_transform_translate(nullptr, &offset);
                } else if (!transform) {
                    graphene_matrix_t matrix;
                    graphene_matrix_init_from_2d(&matrix, where.xx, where.yx, where.xy, where.yy, dx, dy);
                    transform = gsk_transform_matrix(nullptr, &matrix);
                }
                setPageClip(found->clip, width, height, pageSide(view->bounds().width()),
                            pageSide(view->bounds().height()), transform);
                setPageRoundedClip(found->clip, where.roundedClip, x, y);
                gtk_fixed_move(GTK_FIXED(root_), found->clip, x, y);
                gtk_widget_set_opacity(found->clip, std::min(where.opacity, 1.0));
                gtk_widget_set_visible(found->clip, TRUE);
                found->shown = true;
                order.push_back(found->clip);
            }
            // The layer above it.
            while (layers_.size() <= i) {
                GtkWidget* layer = makePicture();
                gtk_widget_set_can_target(layer, FALSE);
                gtk_fixed_put(GTK_FIXED(root_), layer, 0, 0);
                layers_.push_back(layer);
            }
            gtk_picture_set_paintable(GTK_PICTURE(layers_[i]), above[i] ? GDK_PAINTABLE(above[i]) : nullptr);
            gtk_widget_set_visible(layers_[i], above[i] != nullptr);
            order.push_back(layers_[i]);
        }
        for (std::size_t i = placed.size(); i < layers_.size(); ++i) {
            gtk_picture_set_paintable(GTK_PICTURE(layers_[i]), nullptr);
            gtk_widget_set_visible(layers_[i], FALSE);
        }
        for (auto& live : live_) {
            if (!live.shown) gtk_widget_set_visible(live.clip, FALSE);
        }
        for (std::size_t i = 1; i < order.size(); ++i) {
            if (gtk_widget_get_prev_sibling(order[i]) != order[i - 1]) gtk_widget_insert_after(order[i], root_, order[i - 1]);
        }
    }

    bool anyPageShown() const {
        return std::any_of(live_.begin(), live_.end(), [](const LivePage& live) { return live.shown; });
    }

    // Every page goes back to its own window (the window closes). Once the toolkit let the
    // window's widgets go, the pages' widgets are out of them already.
    void returnPages() {
        for (auto& live : live_) {
            if (root_) stopRepaintWatch(gtk_widget_get_first_child(live.clip));
            if (auto page = live.page.lock()) page->takeWidgetBack();
            if (root_) gtk_fixed_remove(GTK_FIXED(root_), live.clip);
        }
        live_.clear();
    }

    // What the window shows now, its live pages included, as the toolkit drew its widgets;
    // null when one of them changed since the toolkit's last paint (the toolkit drops its
    // drawing of a widget that changed, and of the widgets around it, until it paints again).
    GskRenderNode* drawnWidgets() const {
        if (!root_ || !toplevel_) return nullptr;
        GdkPaintable* paintable = gtk_widget_paintable_new(root_);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width_, height_);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        g_object_unref(paintable);
        return node;
    }

    // `node` drawn by the toplevel's renderer into a texture of `width` x `height`; null when
    // it could not be.
    GdkTexture* renderedTexture(GskRenderNode* node, int width, int height) const {
        GskRenderer* renderer = toplevel_ ? gtk_native_get_renderer(GTK_NATIVE(toplevel_)) : nullptr;
        if (!renderer) return nullptr;
        const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        return gsk_renderer_render_texture(renderer, node, &viewport);
    }

    // The toolkit painted: while pages are shown, the window's widgets as painted are kept (a
    // reference to the toolkit's own drawing, nothing drawn again), for a screenshot asked for
    // before the next paint.
    void keepPainted() {
        if (!anyPageShown()) {
            dropPainted();
            return;
        }
        GskRenderNode* node = drawnWidgets();
        if (!node) return; // nothing of them painted this time: the last painting stays
        dropPainted();
        painted_ = node;
        paintedWidth_ = width_;
        paintedHeight_ = height_;
    }

    void dropPainted() {
        if (painted_) gsk_render_node_unref(painted_);
        painted_ = nullptr;
    }

    void stopKeepingPaints() {
        if (paintClock_) {
            g_signal_handlers_disconnect_by_data(paintClock_, this);
            g_object_unref(paintClock_);
            paintClock_ = nullptr;
        }
        dropPainted();
    }

    // The web views of the tree and whether each is shown (it and its ancestors not hidden),
    // iteratively, so that the depth of a tree costs no stack.
    static std::vector<std::pair<std::shared_ptr<WebView>, bool>> treeWebViews(const std::shared_ptr<View>& root) {
        std::vector<std::pair<std::shared_ptr<WebView>, bool>> found;
        std::vector<std::pair<std::shared_ptr<View>, bool>> pending{{root, true}};
        while (!pending.empty()) {
            auto [next, shown] = std::move(pending.back());
            pending.pop_back();
            if (!next) continue;
            shown = shown && !next->isHidden();
            if (auto web = std::dynamic_pointer_cast<WebView>(next)) found.emplace_back(std::move(web), shown);
            for (const auto& child : next->subviews()) pending.emplace_back(child, shown);
        }
        return found;
    }

    // Pictures of the shown pages that are not live (an engine of the host's own), taken again
    // every little while (one round at a time). A page whose picture did not come keeps its last
    // one.
    void refreshPages(const std::vector<std::shared_ptr<WebView>>& webViews) {
        const double now = Clock::shared().uptime();
        if (state_->snapshotting || (state_->lastSnapshot >= 0 && now - state_->lastSnapshot < kPageSnapshotInterval)) return;
        state_->lastSnapshot = now;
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
    int width_ = 0;
    int height_ = 0;
    GtkWidget* toplevel_ = nullptr;
    GtkWidget* stage_ = nullptr;   // the toplevel's child, holding the fixed layer
    GtkWidget* root_ = nullptr;    // the fixed layer: the picture, then pages and layers in turn
    GtkWidget* picture_ = nullptr; // the tree below the first live page
    std::vector<GtkWidget*> layers_; // the tree above each live page, in turn
    std::vector<LivePage> live_;
    std::vector<GtkEventController*> controllers_;
    guint tick_ = 0;
    GdkTexture* shown_ = nullptr; // the last bottom layer drawn
    // The window's widgets as the toolkit last painted them while pages were shown, at that
    // size, and the toplevel's frame clock that tells of its paints.
    GskRenderNode* painted_ = nullptr;
    int paintedWidth_ = 0;
    int paintedHeight_ = 0;
    GdkFrameClock* paintClock_ = nullptr;
    // The touch that is down: where it went down, which sequence it is (none for the pointer),
    // whether the live page under it still hears it.
    bool down_ = false;
    GdkEventSequence* sequence_ = nullptr;
    Point start_;
    bool pageHears_ = false;
    GtkWidget* pressedPage_ = nullptr;
    // The toolkit's event times, counted on in seconds (see eventTime).
    bool eventClockStarted_ = false;
    guint32 lastEventStamp_ = 0;
    double eventClock_ = 0;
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
