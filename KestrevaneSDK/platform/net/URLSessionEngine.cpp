#include "KestrevaneSDK/platform/net/URLSessionEngine.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/ThreadPriority.h"
#include "KestrevaneSDK/platform/dispatch/WorkInFlight.h"
#include "KestrevaneSDK/platform/net/CryptoLifetime.h"
#include "KestrevaneSDK/platform/net/CurlTransfer.h"
#include "KestrevaneSDK/platform/net/URLSession.h"

namespace kestrevane::platform {

namespace {

void initializeCurlOnce() {
    static const bool initialized = [] {
        keepCryptoUntilProcessEnd(); // before curl initialises OpenSSL
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    (void)initialized;
}

// Longest sleep of the loop: commands wake it at once, so this only bounds time-out checks.
constexpr int kMaximumPollMilliseconds = 250;
// Idle easy handles kept for reuse; more concurrent transfers than this make new ones.
constexpr std::size_t kMaximumIdleHandles = 8;

} // namespace

URLSessionEngine::URLSessionEngine(URLSessionConfiguration configuration)
    : configuration_(std::move(configuration)) {
    initializeCurlOnce();
    multi_ = curl_multi_init();
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Only the engine thread uses the handles, so the share needs no locks.
    share_ = curl_share_init();
    if (share_ != nullptr) curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (configuration_.httpMaximumConnectionsPerHost > 0) {
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(configuration_.httpMaximumConnectionsPerHost));
    }
}

URLSessionEngine::~URLSessionEngine() {
    for (auto& [identifier, transfer] : transfers_) {
        if (transfer->inMulti) curl_multi_remove_handle(multi_, transfer->handle());
    }
    transfers_.clear();
    for (CURL* handle : idleHandles_) curl_easy_cleanup(handle);
    idleHandles_.clear();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    if (share_ != nullptr) curl_share_cleanup(share_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (thread_.joinable()) thread_.detach();
}

std::shared_ptr<URLSessionEngine> URLSessionEngine::start(URLSessionConfiguration configuration) {
    std::shared_ptr<URLSessionEngine> engine(new URLSessionEngine(std::move(configuration)));
    std::lock_guard lock(engine->mutex_);
    // The session's transfers run at the process's own priority, whichever thread made it.
    engine->thread_ = threads::startAtProcessPriority([engine] {
        // A write to a connection the server closed must fail with EPIPE, not end the process.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        engine->run();
    });
    engine->threadId_ = engine->thread_.get_id();
    return engine;
}

void URLSessionEngine::post(std::function<void()> command) {
    Sleep how = Sleep::awake;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        commands_.push_back(std::move(command));
        how = takeSleepLocked();
    }
    wake(how);
}

URLSessionEngine::Sleep URLSessionEngine::takeSleepLocked() { return std::exchange(sleep_, Sleep::awake); }

void URLSessionEngine::wake(Sleep how) {
    switch (how) {
    case Sleep::awake:
        // It looks for commands before it sleeps again.
        return;
    case Sleep::idle:
        idleSignal_.wakeOne();
        return;
    case Sleep::polling:
        break;
    }
    if (wakeFd_ < 0) {
        curl_multi_wakeup(multi_);
        return;
    }
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then the loop is awake anyway.
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

bool URLSessionEngine::isStopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool URLSessionEngine::add(std::shared_ptr<URLSessionTask> task, std::weak_ptr<URLSession> session) {
    Sleep how = Sleep::awake;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        commands_.push_back([this, task = std::move(task), session = std::move(session)]() mutable {
            // A cancel that ran before this command found no transfer to stop.
            if (task->isCancelRequested()) {
                task->finish({std::nullopt, std::nullopt, std::nullopt,
                              URLError::make(URLError::Code::cancelled, task->originalRequest().url)});
                return;
            }
            auto transfer = std::make_unique<CurlTransfer>(*this, task, std::move(session));
            if (auto error = transfer->prepare()) {
                transfer->fail(*error);
                return;
            }
            if (curl_multi_add_handle(multi_, transfer->handle()) != CURLM_OK) {
                transfer->fail(URLError::make(URLError::Code::unknown, task->originalRequest().url));
                return;
            }
            transfer->inMulti = true;
            const auto identifier = task->taskIdentifier();
            transfers_[identifier] = std::move(transfer);
        });
        how = takeSleepLocked();
    }
    wake(how);
    return true;
}

void URLSessionEngine::cancel(std::uint64_t identifier) {
    post([this, identifier] {
        const auto it = transfers_.find(identifier);
        if (it == transfers_.end()) return;
        detachFromMulti(*it->second);
        it->second->cancel();
        erase(identifier);
    });
}

void URLSessionEngine::setResponseDisposition(std::uint64_t identifier, ResponseDisposition disposition) {
    post([this, identifier, disposition] {
        const auto it = transfers_.find(identifier);
        if (it == transfers_.end()) return;
        if (it->second->applyDisposition(disposition)) {
            detachFromMulti(*it->second);
            erase(identifier);
        }
    });
}

void URLSessionEngine::resumeDelivery(std::uint64_t identifier) {
    post([this, identifier] {
        const auto it = transfers_.find(identifier);
        if (it != transfers_.end()) it->second->resumeDelivery();
    });
}

void URLSessionEngine::cancelAll(std::function<void()> then) {
    post([this, then = std::move(then)] {
        cancelTransfers();
        if (then) then();
    });
}

void URLSessionEngine::whenIdle(std::function<void()> action) {
    post([this, action = std::move(action)] {
        idleActions_.push_back(action);
        notifyIfIdle();
    });
}

void URLSessionEngine::shutdown() {
    Sleep how = Sleep::awake;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        how = takeSleepLocked();
    }
    wake(how);
    if (std::this_thread::get_id() == threadId_) {
        thread_.detach(); // ending from one of its own transfers: the loop exits by itself
    } else if (thread_.joinable()) {
        thread_.join();
    }
}

void URLSessionEngine::registerTLSContext(void* context, std::uint64_t identifier) {
    tlsContexts_[context] = identifier;
}

CurlTransfer* URLSessionEngine::transferForTLSContext(void* context) {
    const auto owner = tlsContexts_.find(context);
    if (owner == tlsContexts_.end()) return nullptr;
    const auto it = transfers_.find(owner->second);
    return it == transfers_.end() ? nullptr : it->second.get();
}

CURL* URLSessionEngine::takeEasyHandle() {
    if (!idleHandles_.empty()) {
        CURL* handle = idleHandles_.back();
        idleHandles_.pop_back();
        return handle;
    }
    CURL* handle = curl_easy_init();
    if (handle != nullptr && share_ != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
    return handle;
}

void URLSessionEngine::recycleEasyHandle(CURL* handle) {
    if (handle == nullptr) return;
    if (idleHandles_.size() >= kMaximumIdleHandles) {
        curl_easy_cleanup(handle);
        return;
    }
    // Every option back to its default (headers, body, method, callbacks and their data);
    // the share stays.
    curl_easy_reset(handle);
    idleHandles_.push_back(handle);
}

void URLSessionEngine::detachFromMulti(CurlTransfer& transfer) {
    if (!transfer.inMulti) return;
    curl_multi_remove_handle(multi_, transfer.handle());
    transfer.inMulti = false;
}

void URLSessionEngine::cancelTransfers() {
    while (!transfers_.empty()) {
        const auto identifier = transfers_.begin()->first;
        auto& transfer = *transfers_.begin()->second;
        detachFromMulti(transfer);
        transfer.cancel();
        erase(identifier);
    }
}

void URLSessionEngine::erase(std::uint64_t identifier) {
    for (auto it = tlsContexts_.begin(); it != tlsContexts_.end();) {
        it = it->second == identifier ? tlsContexts_.erase(it) : std::next(it);
    }
    transfers_.erase(identifier);
    notifyIfIdle();
}

void URLSessionEngine::notifyIfIdle() {
    if (!transfers_.empty()) return;
    while (!idleActions_.empty()) {
        auto action = std::move(idleActions_.front());
        idleActions_.pop_front();
        if (action) action();
    }
}

void URLSessionEngine::runCommands() {
    std::deque<std::function<void()>> commands;
    {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
        // Awake (woken or not): a sender need not tell it, it looks for commands before it
        // sleeps again.
        sleep_ = Sleep::awake;
    }
    for (auto& command : commands) command();
}

void URLSessionEngine::collectFinished() {
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &remaining)) {
        if (message->msg != CURLMSG_DONE) continue;
        CurlTransfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode code = message->data.result;
        if (transfer == nullptr) continue;
        detachFromMulti(*transfer);
        bool ended = false;
        // Counted until the transfer is let go: the session's idle actions follow from that.
        WorkInFlight::begin();
        {
            // The report of a transfer that ended goes out before the transfer is let go (the
            // session's idle actions must come after it), on this thread when the delegate
            // queue has nothing else to do: one thread fewer to wake per answer.
            URLSessionTask::HeldReport report;
            ended = transfer->complete(code);
            report.send();
        }
        if (ended) erase(transfer->identifier());
        WorkInFlight::end();
    }
}

void URLSessionEngine::expireIdleTransfers(std::chrono::steady_clock::time_point now) {
    // `now` is the last time the transfers were serviced, not a moment after the reports that
    // ran since: a slow report on this thread must not time out transfers that were moving.
    std::vector<std::uint64_t> expired;
    for (const auto& [identifier, transfer] : transfers_) {
        if (!transfer->inMulti) continue;
        const auto deadline = transfer->idleDeadline();
        if (deadline && *deadline <= now) expired.push_back(identifier);
    }
    for (const auto identifier : expired) {
        auto& transfer = *transfers_.at(identifier);
        detachFromMulti(transfer);
        transfer.fail(transfer.timeoutError());
        erase(identifier);
    }
}

int URLSessionEngine::pollTimeoutMilliseconds() {
    long curlTimeout = -1;
    curl_multi_timeout(multi_, &curlTimeout);
    long wait = kMaximumPollMilliseconds;
    if (curlTimeout >= 0) wait = std::min(wait, curlTimeout);
    const auto now = CurlTransfer::Clock::now();
    for (const auto& [identifier, transfer] : transfers_) {
        if (!transfer->inMulti) continue;
        if (const auto deadline = transfer->idleDeadline()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count() + 1;
            wait = std::min<long>(wait, std::max<long>(0, left));
        }
    }
    return static_cast<int>(wait);
}

void URLSessionEngine::sleepIdle(std::uint32_t seen) {
    // No transfer: curl has nothing to service and nothing can time out, so only a command
    // (a new transfer among them) or the stop ends the sleep.
    idleSignal_.sleep(seen);
}

void URLSessionEngine::pollTransfers() {
    if (wakeFd_ < 0) {
        curl_multi_poll(multi_, nullptr, 0, pollTimeoutMilliseconds(), nullptr);
        return;
    }
    curl_waitfd wakeUp{wakeFd_, CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi_, &wakeUp, 1, pollTimeoutMilliseconds(), nullptr);
    if (wakeUp.revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(wakeFd_, &count, sizeof count);
    }
}

void URLSessionEngine::run() {
    for (;;) {
        runCommands();
        if (isStopping()) break;
        int running = 0;
        curl_multi_perform(multi_, &running);
        const auto performedAt = CurlTransfer::Clock::now();
        collectFinished();
        expireIdleTransfers(performedAt);
        Sleep how = Sleep::awake;
        std::uint32_t seen = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            if (!commands_.empty()) continue;
            // Marked under the lock a command is queued under: its sender sees how to wake
            // this thread, or this thread sees the command.
            how = transfers_.empty() ? Sleep::idle : Sleep::polling;
            sleep_ = how;
            if (how == Sleep::idle) seen = idleSignal_.current();
        }
        if (how == Sleep::idle) {
            sleepIdle(seen);
        } else {
            pollTransfers();
        }
    }
    // Stopped: commands accepted before the stop still run (a task added then ends), and
    // whatever is still running ends as cancelled.
    runCommands();
    cancelTransfers();
}

} // namespace kestrevane::platform
