#pragma once
// Whether one page still answers. A page is waited on while a script the library gave it is
// unanswered, and while its document is shown in a window, where the watchdog asks the page
// itself at an interval (a fifth of the limit): a question the page's own thread answers
// without running anything of the page, so that a healthy page pays nothing for it and gains
// nothing by it (a script would count as a person's gesture). A page waited on that gives no
// answer for the limit is stuck: `stuck` is called once and the watchdog starts over. The
// decision is the page's own. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

namespace kestrevane::platform {

class WebKitWatchdog {
public:
    struct Hooks {
        /// Whether the page is to be asked now (its document shown in a window).
        std::function<bool()> shouldAsk;
        /// Asks the page; `answered` is to be called when (if ever) it answers.
        std::function<void(std::function<void()> answered)> ask;
        /// The page answered nothing for the limit.
        std::function<void()> stuck;
    };

    WebKitWatchdog(double limitSeconds, Hooks hooks);
    ~WebKitWatchdog();
    WebKitWatchdog(const WebKitWatchdog&) = delete;
    WebKitWatchdog& operator=(const WebKitWatchdog&) = delete;

    /// A script was given to the page; the token its answer is reported with.
    std::uint64_t scriptSent();
    /// The script sent with `token` answered (an answer of a script sent before a reset is
    /// not counted against later ones).
    void scriptAnswered(std::uint64_t token);
    /// The page shows a document of its own from now on (asked whenever `shouldAsk` says).
    void documentShown();
    /// The page's content process ended: nothing is waited on any more.
    void reset();

private:
    struct State;
    static int tick(void* data);
    void ensureTimer();

    std::shared_ptr<State> state_;
};

} // namespace kestrevane::platform
