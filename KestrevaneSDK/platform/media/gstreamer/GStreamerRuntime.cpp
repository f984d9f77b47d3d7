#include "KestrevaneSDK/platform/media/gstreamer/GStreamerRuntime.h"

#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace kestrevane::platform::gstreamer {

namespace {

// A task pool whose every task gets a thread of its own, joined when the task is. GStreamer's
// default pool hands finished tasks' threads to GLib's shared pool, where they linger idle.
struct JoinedTaskPool {
    GstTaskPool parent;
};
struct JoinedTaskPoolClass {
    GstTaskPoolClass parentClass;
};

// The threads started and not joined yet, so that `join` only ever takes a live handle.
struct PoolThreads {
    std::mutex mutex;
    std::set<std::thread*> live;
};

PoolThreads& poolThreads() {
    static auto* threads = new PoolThreads; // lives for the process: tasks may end while it exits
    return *threads;
}

gpointer pushTask(GstTaskPool*, GstTaskPoolFunction function, gpointer data, GError** error) {
    auto& threads = poolThreads();
    std::lock_guard lock(threads.mutex);
    try {
        auto* thread = new std::thread([function, data] { function(data); });
        threads.live.insert(thread);
        return thread;
    } catch (const std::system_error& failure) {
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "no thread for a streaming task: %s", failure.what());
        return nullptr;
    }
}

void joinTask(GstTaskPool*, gpointer handle) {
    auto* thread = static_cast<std::thread*>(handle);
    {
        auto& threads = poolThreads();
        std::lock_guard lock(threads.mutex);
        if (threads.live.erase(thread) == 0) return;
    }
    if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
    else if (thread->joinable()) thread->detach();
    delete thread;
}

// Handles are let go when joined.
void disposeHandle(GstTaskPool*, gpointer) {}
void prepareNothing(GstTaskPool*, GError**) {}
void cleanupNothing(GstTaskPool*) {}

GType joinedTaskPoolType() {
    static const GType type = [] {
        const GTypeInfo info{
            sizeof(JoinedTaskPoolClass),
            nullptr,
            nullptr,
            [](gpointer klass, gpointer) {
                auto* pool = reinterpret_cast<GstTaskPoolClass*>(klass);
                pool->prepare = prepareNothing;
                pool->cleanup = cleanupNothing;
                pool->push = pushTask;
                pool->join = joinTask;
                pool->dispose_handle = disposeHandle;
            },
            nullptr,
            nullptr,
            sizeof(JoinedTaskPool),
            0,
            nullptr,
            nullptr,
        };
        return g_type_register_static(GST_TYPE_TASK_POOL, "KestrevaneJoinedTaskPool", &info, GTypeFlags(0));
    }();
    return type;
}

GstTaskPool* joinedTaskPool() {
    static GstTaskPool* pool = [] {
        auto* made = static_cast<GstTaskPool*>(g_object_new(joinedTaskPoolType(), nullptr));
        gst_object_ref_sink(made);
        return made;
    }();
    return pool;
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STREAM_STATUS: {
        GstStreamStatusType type;
        GstElement* owner = nullptr;
        gst_message_parse_stream_status(message, &type, &owner);
        const GValue* object = gst_message_get_stream_status_object(message);
        if (type == GST_STREAM_STATUS_TYPE_CREATE && object && G_VALUE_HOLDS(object, GST_TYPE_TASK)) {
            gst_task_set_pool(GST_TASK(g_value_get_object(object)), joinedTaskPool());
        }
        break;
    }
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_ASYNC_DONE:
    case GST_MESSAGE_APPLICATION: return GST_BUS_PASS;
    default: break;
    }
    // A message dropped here is the handler's to let go; each holds its element.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace

bool start(std::string* why) {
    static std::once_flag once;
    static bool started = false;
    static std::string* problem = new std::string; // lives for the process
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error);
        if (!started) *problem = "GStreamer did not start: " + std::string(error ? error->message : "no reason given");
        if (error) g_error_free(error);
        if (started) joinedTaskPool();
    });
    if (!started && why) *why = *problem;
    return started;
}

void manageThreadsAndBus(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, onBusMessage, nullptr, nullptr);
    gst_object_unref(bus);
}

} // namespace kestrevane::platform::gstreamer
