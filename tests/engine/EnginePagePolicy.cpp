/*
 * Serves a foreign site from a local backend and tries to drive a library page to it in every
 * listed way. The constructor routes the site's pages; navigationSpellings turns the address of
 * one of them into scripts. expectNoNavigationLeavesThePage runs those scripts one after another
 * in the same page, waits for either the library's warning or a request from the foreign page,
 * then checks address and content. The log search is shared by that wait and by any test that
 * needs it.
 */
#include "tests/engine/EnginePagePolicy.h"

#include <gtest/gtest.h>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "testing/BackendAnswer.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {

namespace {

LocalBackend::Options plainHTTP() {
    LocalBackend::Options options;
    options.tls = false;
    return options;
}

// Uses every bridge it finds, as a page of another site would.
constexpr const char* kOtherPage = R"(<!DOCTYPE html><html><body><p>elsewhere</p><script>
var handlers = window.webkit && window.webkit.messageHandlers;
if (handlers && handlers.sendApiRequest)
  handlers.sendApiRequest.postMessage(JSON.stringify({ id: "evil", url: "evil/probe", method: "GET", cb: "gotIt" }));
if (handlers && handlers.storyShowNext) handlers.storyShowNext.postMessage(null);
</script></body></html>)";

} // namespace

OtherSite::OtherSite(std::string frameMessage) : server(plainHTTP()) {
    server.route("GET", "/evil.html", BackendAnswer::text(kOtherPage, "text/html"));
    // The form sent with POST asks for the same address by that method, so the page needs this
    // route too, or a followed POST would bring no script to give it away.
    server.route("POST", "/evil.html", BackendAnswer::text(kOtherPage, "text/html"));
    // The message name is pasted into the script unquoted, as a property name, so it has to be a
    // plain identifier.
    server.route("GET", "/frame.html",
                 BackendAnswer::text("<!DOCTYPE html><script>window.webkit.messageHandlers." + frameMessage +
                                         ".postMessage(null)</script>",
                                     "text/html"));
}

std::string OtherSite::pageURL() const { return server.baseURL() + "/evil.html"; }
std::string OtherSite::frameURL() const { return server.baseURL() + "/frame.html"; }

std::vector<NavigationSpelling> navigationSpellings(const std::string& url) {
    // A complete JavaScript string literal, quotes included, so each script below can use it as an
    // expression.
    const std::string quoted = "'" + javaScriptString(url) + "'";
    auto form = [&](const char* method) {
        return std::string("var f = document.createElement('form'); f.action = ") + quoted + "; f.method = '" + method +
               "'; document.body.appendChild(f); f.submit();";
    };
    // In the frame's case the address is quoted twice: the page evaluates the literal, and
    // JSON.stringify makes a new one for the script inside the frame.
    return {
        {"location set", "location = " + quoted},
        {"location.assign", "location.assign(" + quoted + ")"},
        {"location.replace", "location.replace(" + quoted + ")"},
        {"location.href", "location.href = " + quoted},
        {"a form sent with GET", form("get")},
        {"a form sent with POST", form("post")},
        {"a meta refresh", "var m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0;url=' + " +
                               quoted + "; document.head.appendChild(m);"},
        {"a link clicked by a script",
         "var a = document.createElement('a'); a.href = " + quoted + "; document.body.appendChild(a); a.click();"},
        {"a frame setting top", std::string("var f = document.createElement('iframe'); f.srcdoc = '<script>top.location = ' + ") +
                                    "JSON.stringify(" + quoted + ") + '</' + 'script>'; document.body.appendChild(f);"},
    };
}

// The loop never returns, so no answer can come from it; callers wait for what follows, such as
// the slide starting again.
void endContentProcess(platform::WebView& page) { evaluate(page, "for (;;) {}", false); }

bool libraryRefusedNavigationTo(const ScopedLogRecorder& log, const std::string& url) {
    // The warning shows a long address's first 200 characters only (a test folder below a deep
    // temporary folder makes long ones).
    constexpr std::size_t kShown = 200;
    // A 200-character address is searched for whole; one of 201 becomes its first 200 and the
    // ellipsis.
    const std::string shown = url.size() > kShown ? url.substr(0, kShown) + "…" : url;
    // Both phrases must stand in the same warning. The address is matched as a substring, so the
    // "?" that a GET form appends does no harm.
    for (const auto& record : log.records())
        if (record.warning && record.warning->find("tried to") != std::string::npos &&
            record.warning->find(shown) != std::string::npos)
            return true;
    return false;
}

void expectNoNavigationLeavesThePage(platform::WebView& page, const OtherSite& other, const LocalBackend& api,
                                     const std::function<bool()>& ownPage) {
    auto urlText = [&] { return page.url() ? page.url()->absoluteString() : std::string(); };
    // Taken once, so every spelling is held to the address the page had at the start.
    const auto before = urlText();
    // The library's warnings are what the test waits for.
    auto& entry = Kestrevane::shared();
    const bool logging = entry.isLoggingEnabled;
    entry.isLoggingEnabled = true;
    for (const auto& spelling : navigationSpellings(other.pageURL())) {
        SCOPED_TRACE(spelling.what);
        // A fresh recorder each turn: all spellings share one address, so an earlier refusal would
        // otherwise pass for this one's.
        ScopedLogRecorder log;
        evaluate(page, spelling.script);
        // The library's refusal, or what follows when there is none: the other page asking the API.
        const bool refused = waitForEngine([&] {
            return libraryRefusedNavigationTo(log, other.pageURL()) || !api.requests("GET", "/v2/evil/probe").empty();
        });
        // True for either outcome; the next check tells a refusal from a navigation that went
        // through.
        EXPECT_TRUE(refused) << "the navigation was neither refused nor followed";

        EXPECT_TRUE(api.requests("GET", "/v2/evil/probe").empty()) << "the other site's page used the bridge";
        EXPECT_EQ(urlText(), before);
        // An unchanged address does not prove the document is still there, so the caller's own
        // probe decides.
        EXPECT_TRUE(ownPage()) << "the library's page is gone";
    }
    // The checks in the loop are EXPECTs, which do not return early, so a failed one still gets
    // here and restores the setting.
    entry.isLoggingEnabled = logging;
}

} // namespace kestrevane::testing
