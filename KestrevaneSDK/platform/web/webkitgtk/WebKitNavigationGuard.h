#pragma once
// What keeps a page's main frame on the documents its web view loaded. The engine's pages
// (WebKitPage) tell it what the engine reports; it answers which of those reports belong to
// the engine's own load and which to a navigation the page started, and what such a
// navigation is, as the web view's navigation delegate gets it.
//
// The engine's own policy check cannot tell a frame's navigation from the main frame's, so
// every navigation the page starts is let go there and taken down; the main frame's is then
// stopped where it shows itself, before any of it is shown, and handed to the delegate:
//   - before the document is left: the engine asks whether it may be left (the library's
//     script world of the main frame asks every time, and the page cannot silence it) and the
//     answer is no unless the engine's own load is on its way. The question does not say whose
//     it is, and the engine may report it before or after the library's world says that the
//     main frame is being left: so the answer never waits for that word, and a question that
//     comes while the page's leaving is heard of and not yet asked is that leaving's, never the
//     own load's. A frame's own question (a page's script asking before its frame is left) is
//     declined as a confirm is. The navigation goes to the delegate once both the word and the
//     question came (or the main frame started its load), so that a load the delegate has the
//     view follow never starts while the page's question is still to come;
//   - when the engine starts the main frame's load (a navigation that moves the page into
//     another content process asks nothing before): stopped at once; the page's content rules
//     also block every main-frame document but the engine's own, so nothing is requested;
//   - the main frame's first response, and its commit: neither is taken unless it is the
//     engine's own load. A document that commits anyway (never, while the steps above hold)
//     is foreign: nothing it posts reaches the library and nothing of it is reported.
// A navigation is a person's (`isUserGesture`) only when the engine says so and a person's
// input reached the page just before: the engine counts every script the library runs as a
// gesture. Main thread only.
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/web/NavigationAction.h"

namespace kestrevane::platform {

class WebKitNavigationGuard {
public:
    using Clock = std::chrono::steady_clock;

    /// What the "leave this page?" question was for.
    enum class Leaving {
        /// The engine's own load: the document may be left.
        ownLoad,
        /// Anything else (a navigation the page started, a frame's own question): refused.
        refused,
        /// Refused, and the page's navigation whose leaving was heard of goes to the delegate now.
        pageNavigation,
    };

    /// The engine starts its own load of `url` (as the engine writes it) in the main frame.
    void ownLoadStarting(std::string url);
    /// The engine stopped its own load, or the page's content process ended.
    void ownLoadStopped();
    /// True when `url` is what the engine's own load loads.
    bool isOwnLoad(const std::string& url) const { return own_.has_value() && own_->url == url; }

    /// The engine's policy check of a navigation to `url` with `method` (its HTTP method): true
    /// when it is the engine's own load; else it is kept as one the page started. A redirect is kept too: the engine does
    /// not say whose it is, and a frame of the document being left may be redirected while
    /// the own load goes on (the main frame's own redirect is `mainFrameRedirected`).
    bool navigationDecided(const std::string& url, const std::string& method, NavigationType type, bool engineGesture);
    /// `url`'s navigation turned out to be a frame's (its response came) or a download's.
    void forget(const std::string& url);

    /// The library's world of the main frame heard that its document is about to be left:
    /// true when that is for a navigation the page started whose question came already (the
    /// delegate is to hear of it now); false for the engine's own load, or while the question
    /// is still to come (`beforeUnload` then says when). It may come before or after the
    /// engine's question of the same leaving.
    bool mainFrameLeaving();
    /// The engine asks whether the document may be left (the main frame's or a frame's: the
    /// engine does not say).
    Leaving beforeUnload();
    /// The main frame starts loading `url` (the engine's current URL): true when it is the
    /// engine's own load, false when it must be stopped.
    bool mainFrameStarted(const std::string& url);
    /// The main frame's load was redirected to `url` (the engine's current URL): true when it
    /// is the engine's own load, which goes on to `url`.
    bool mainFrameRedirected(const std::string& url);
    /// The main frame's document answered for `url`: true when it is the engine's own load.
    bool mainFrameResponded(const std::string& url) const;
    /// The main frame committed a document at `url`: true when it is the engine's own, which
    /// is then the page; false when it is foreign.
    bool mainFrameCommitted(const std::string& url);
    /// A document the engine did not load is shown.
    bool isForeign() const { return foreign_; }
    /// The URL of the engine's own document shown; empty before one committed.
    const std::string& documentURL() const { return documentURL_; }

    /// The navigation of the main frame the page started last, as the delegate gets it; none
    /// when nothing was kept (the engine then says no more of it).
    std::optional<NavigationAction> takePageNavigation();
    /// A navigation to a new window the page asks for, as the delegate gets it.
    NavigationAction newWindowNavigation(const URL& url, NavigationType type, bool engineGesture) const;

    /// A person's input reached the page (a tap starts or ends, a pointer or key event).
    void personInput() { lastInput_ = Clock::now(); }
    void tapStarted();
    void tapEnded();

private:
    struct OwnLoad {
        std::string url;
        bool decided = false;
        // The old document's leaving, still to be heard of: its question and its word.
        bool asking = true;
        bool leaving = true;
        bool started = false;
        bool committed = false;
    };
    struct PageNavigation {
        std::string url;
        std::string method;
        NavigationType type;
        bool isUserGesture;
    };

    bool byPerson(bool engineGesture) const;

    std::optional<OwnLoad> own_;
    std::deque<PageNavigation> navigations_;
    // The page's leaving heard of, its question still to come; a question refused, the word of
    // its leaving still to come.
    bool leavingHeard_ = false;
    bool questionRefused_ = false;
    bool foreign_ = false;
    std::string documentURL_;
    std::optional<Clock::time_point> lastInput_;
    int tapsInFlight_ = 0;
};

} // namespace kestrevane::platform
