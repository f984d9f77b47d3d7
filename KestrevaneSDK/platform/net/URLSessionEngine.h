#pragma once
// Internal to net/: the thread behind one URL session. It owns a curl multi handle (and so the
// session's kept-alive connections), runs every transfer of the session on that one thread,
// applies idle time-outs, and takes commands (add, cancel, response dispositions) from any
// thread. Easy handles are reused from transfer to transfer (reset in between, so nothing of
// one request reaches the next), and every handle shares one cache of TLS sessions, so a new
// connection to a host resumes its last TLS session.
// A transfer's end is reported on the delegate queue as usual; when that queue is idle and the
// answer small, this thread runs the report itself, as the queue's item, so no other thread has
// to be woken for it.
// With no transfer the thread sleeps on a plain wait-word (nothing to poll, nothing to time
// out); with transfers it polls curl. A command wakes it the way it sleeps, and only when it
// sleeps: one system call for the first command, none while the thread is awake.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "KestrevaneSDK/platform/dispatch/WakeSignal.h"
#include "KestrevaneSDK/platform/net/ResponseDisposition.h"
#include "KestrevaneSDK/platform/net/URLSessionConfiguration.h"

namespace kestrevane::platform {

class CurlTransfer;
class URLSession;
class URLSessionTask;

class URLSessionEngine : public std::enable_shared_from_this<URLSessionEngine> {
public:
    /// A running engine; its thread holds it until `shutdown()`.
    static std::shared_ptr<URLSessionEngine> start(URLSessionConfiguration configuration);
    ~URLSessionEngine();
    URLSessionEngine(const URLSessionEngine&) = delete;
    URLSessionEngine& operator=(const URLSessionEngine&) = delete;

    const URLSessionConfiguration& configuration() const { return configuration_; }

    // ---- any thread ----------------------------------------------------------------------
    /// Queues the task's transfer; false (nothing queued, nothing called) once the engine stops.
    /// A task cancelled before its transfer exists ends as cancelled without being sent.
    [[nodiscard]] bool add(std::shared_ptr<URLSessionTask> task, std::weak_ptr<URLSession> session);
    void cancel(std::uint64_t identifier);
    void setResponseDisposition(std::uint64_t identifier, ResponseDisposition disposition);
    /// The delegate has taken the body the transfer was held for.
    void resumeDelivery(std::uint64_t identifier);
    /// Cancels every transfer, then runs `then` on the engine thread.
    void cancelAll(std::function<void()> then);
    /// Runs `action` on the engine thread once no transfer remains (at once if none does).
    void whenIdle(std::function<void()> action);
    /// Cancels what remains and stops the thread (joined unless called on it).
    void shutdown();
    bool isStopping() const;

    // ---- engine thread (used by transfers) -----------------------------------------------
    void registerTLSContext(void* context, std::uint64_t identifier);
    CurlTransfer* transferForTLSContext(void* context);
    /// An easy handle with every option at its default, sharing the session's TLS sessions.
    /// nullptr when curl cannot make one.
    CURL* takeEasyHandle();
    /// Takes back a handle no longer in the multi handle; it is reset for the next transfer.
    void recycleEasyHandle(CURL* handle);

private:
    // How the engine thread sleeps, if it does.
    enum class Sleep : std::uint8_t { awake, polling, idle };

    explicit URLSessionEngine(URLSessionConfiguration configuration);
    void post(std::function<void()> command);
    void run();
    /// With `mutex_` held: how the thread sleeps, marking it woken (only the first waker tells it).
    Sleep takeSleepLocked();
    /// After the lock is released: wakes a thread that slept as `how` said.
    void wake(Sleep how);
    /// Sleeps until a command arrives (no transfer to service meanwhile).
    void sleepIdle(std::uint32_t seen);
    /// Polls curl's transfers until one moves, a time-out falls due or a command arrives.
    void pollTransfers();
    void runCommands();
    void collectFinished();
    void expireIdleTransfers(std::chrono::steady_clock::time_point now);
    /// Ends every transfer as cancelled.
    void cancelTransfers();
    void erase(std::uint64_t identifier);
    void detachFromMulti(CurlTransfer& transfer);
    int pollTimeoutMilliseconds();
    void notifyIfIdle();

    const URLSessionConfiguration configuration_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    // Wakes the loop's poll for new commands (an event counter: one write to wake, one read to
    // rearm); curl's own wake-up when it cannot be made.
    int wakeFd_ = -1;
    // What the thread sleeps on while it has no transfer.
    WakeSignal idleSignal_;

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> commands_;
    bool stopping_ = false;
    Sleep sleep_ = Sleep::awake; // set by the thread before it sleeps, cleared by its waker
    std::thread thread_;
    std::thread::id threadId_;

    // Engine thread only.
    std::map<std::uint64_t, std::unique_ptr<CurlTransfer>> transfers_;
    std::unordered_map<void*, std::uint64_t> tlsContexts_;
    std::deque<std::function<void()>> idleActions_;
    std::vector<CURL*> idleHandles_;
};

} // namespace kestrevane::platform
