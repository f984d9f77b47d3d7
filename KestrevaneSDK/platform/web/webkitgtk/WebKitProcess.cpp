#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/webkitgtk/GLibMainLoop.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitOffScreenWindow.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPage.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitValues.h"

extern char** environ;

namespace kestrevane::platform {

namespace {

void engineLog(const std::string& text) {
    std::fprintf(stderr, "[KestrevaneSDK web engine] %s\n", text.c_str());
    std::fflush(stderr);
}

// Why the engine's process sandbox cannot run here, if it cannot: the engine starts its
// content processes inside the same tool, with every namespace of its own.
std::optional<std::string> sandboxProblem() {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return std::string("no pipe to ask the sandbox");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* arguments[] = {"bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-all",
                               "--die-with-parent", "true", nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, "bwrap", &actions, nullptr, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string said;
    char buffer[512];
    ssize_t n;
    while (spawned == 0 && (n = ::read(output[0], buffer, sizeof buffer)) > 0 && said.size() < 4096)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    if (spawned != 0) return std::string("the sandbox tool (bwrap) is not installed");
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    return "the sandbox tool (bwrap) fails here: " + (said.empty() ? std::string("no reason given") : said);
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    auto* process = WebKitProcess::shared();
    WebKitPage* page = process ? process->page(webkit_uri_scheme_request_get_web_view(request)) : nullptr;
    if (!page) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The page is gone");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    page->schemeRequestArrived(request);
}

WebKitProcess* startedProcess = nullptr;

// Nothing a page does writes a file: a download is cancelled before it has a destination.
void refuseDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    auto* process = WebKitProcess::shared();
    WebKitPage* page = process ? process->page(webkit_download_get_web_view(download)) : nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    webkit_download_cancel(download);
    if (page) page->downloadRefused(uri ? uri : "");
}

void refuseDownloads(WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started", G_CALLBACK(refuseDownload), nullptr);
}

} // namespace

WebKitProcess::WebKitProcess() = default;

WebKitProcess* WebKitProcess::shared() {
    static bool tried = false;
    if (tried) return startedProcess;
    tried = true;
    auto* process = new WebKitProcess();
    if (!process->start()) {
        delete process;
        return nullptr;
    }
    startedProcess = process;
    return startedProcess;
}

bool WebKitProcess::start() {
    if (!MainQueue::isMainThread()) {
        engineLog("the engine starts on the main thread only; web views stay headless");
        return false;
    }
    // Without a display the toolkit is not touched at all (it would load its fonts for nothing).
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool display = (x11 && *x11) || (wayland && *wayland);
    // The process's locale stays the host's: the toolkit would set it from the environment.
    if (display) gtk_disable_setlocale();
    if (!display || !gtk_init_check()) {
        engineLog("no display to run web pages on ($DISPLAY or $WAYLAND_DISPLAY); web views stay headless");
        return false;
    }
    if (std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) {
        engineLog("web pages run without the engine's process sandbox: the environment turns it off");
    } else if (auto problem = sandboxProblem()) {
        engineLog("web pages run without the engine's process sandbox: " + *problem);
        ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    }
    char* folder = g_dir_make_tmp("kestrevane-page-rules-XXXXXX", nullptr);
    if (folder) {
        ruleFolder_ = folder;
        g_free(folder);
        ruleStore_ = webkit_user_content_filter_store_new(ruleFolder_.c_str());
        static auto& removed = *new std::string();
        removed = ruleFolder_;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
    }
    MainQueue::shared().setForeignLoop(std::make_shared<GLibMainLoop>(g_main_context_default()));
    warmUp();
    return true;
}

WebKitWebContext* WebKitProcess::context() {
    if (!context_) {
        context_ = webkit_web_context_get_default();
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }
    return context_;
}

// ---- the warm-up ------------------------------------------------------------------------------------
//
// What the first page of a process costs the main thread beyond any later one, measured (release,
// a busy 8-processor machine): the toolkit's start 90–150 ms and the sandbox check 10–15 ms (the
// engine's start, which must come first); the web context 40–90 ms; the network session 4–12 ms;
// the first engine view 25–40 ms and its first window shown 90–175 ms (the toolkit's renderer and
// styles; a later page's view and window take 1–15 ms); the page's content rules 1–2 ms (compiled
// on the engine's own thread). The warm-up does all but the engine's start in idle turns before a
// page is asked for.

void WebKitProcess::warmUp() {
    if (warmUp_ != 0) return;
    // Only when the loop has nothing else to do, a piece at a time.
    warmUp_ = g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer data) -> gboolean {
            auto* process = static_cast<WebKitProcess*>(data);
            if (process->warmUpStep()) return G_SOURCE_CONTINUE;
            process->warmUp_ = 0;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

// One piece of the warm-up; false when none is left.
bool WebKitProcess::warmUpStep() {
    if (!context_) {
        context();
        return true;
    }
    if (!persistentRefusesDownloads_) {
        session(true);
        return true;
    }
    if (warmView_) {
        // Shown for one turn: let go.
        gtk_window_destroy(GTK_WINDOW(warmView_));
        warmView_ = nullptr;
        return false;
    }
    // A page made before this turn has paid for its first view itself.
    if (warmedView_) return false;
    warmedView_ = true;
    auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "network-session",
                                         webkit_network_session_get_default(), nullptr));
    // Shown as a page's own window is, where no window manager lists it.
    warmView_ = makeOffScreenWindow();
    gtk_window_set_default_size(GTK_WINDOW(warmView_), 1, 1);
    gtk_window_set_child(GTK_WINDOW(warmView_), view);
    presentOffScreen(warmView_);
    return true;
}

WebKitNetworkSession* WebKitProcess::session(bool persistent) {
    if (persistent) {
        if (!persistentRefusesDownloads_) {
            refuseDownloads(webkit_network_session_get_default());
            persistentRefusesDownloads_ = true;
        }
        return webkit_network_session_get_default();
    }
    if (!ephemeral_) {
        ephemeral_ = webkit_network_session_new_ephemeral();
        refuseDownloads(ephemeral_);
    }
    return ephemeral_;
}

void WebKitProcess::registerScheme(const std::string& scheme) {
    if (!schemes_.insert(scheme).second) return;
    webkit_web_context_register_uri_scheme(context(), scheme.c_str(), onSchemeRequest, nullptr, nullptr);
    // A page fetches from the scheme as from a secure origin that answers cross-origin requests
    // (fonts, media, script requests) with the headers its handler gives.
    auto* security = webkit_web_context_get_security_manager(context());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void WebKitProcess::removePage(WebKitWebView* view) {
    pages_.erase(view);
    for (auto it = groups_.begin(); it != groups_.end();) {
        std::erase(it->second, view);
        it = it->second.empty() ? groups_.erase(it) : std::next(it);
    }
    // A page's engine view, window and drawing free tens of megabytes that the allocator would
    // otherwise keep for later: once no page has gone for a second (a reader closing lets go of
    // several at once), it hands them back, off the main thread (a trim of a large heap takes
    // a while).
    if (memoryReturn_ != 0) g_source_remove(memoryReturn_);
    memoryReturn_ = g_timeout_add_seconds(1, +[](gpointer data) -> gboolean {
        static_cast<WebKitProcess*>(data)->memoryReturn_ = 0;
#ifdef __GLIBC__
        DispatchQueue::global(DispatchQueue::QoS::background).async([] { ::malloc_trim(0); });
#endif
        return G_SOURCE_REMOVE;
    }, this);
}

WebKitWebView* WebKitProcess::groupMember(const std::string& group) const {
    auto it = group.empty() ? groups_.end() : groups_.find(group);
    return it == groups_.end() || it->second.empty() ? nullptr : it->second.front();
}

void WebKitProcess::joinGroup(const std::string& group, WebKitWebView* view) {
    if (!group.empty()) groups_[group].push_back(view);
}

WebKitPage* WebKitProcess::page(WebKitWebView* view) const {
    auto it = pages_.find(view);
    return it == pages_.end() ? nullptr : it->second;
}

class WebKitProcess::PageRules {
public:
    PageRules(WebKitProcess& process, FileAccess access, std::string identifier)
        : process_(process), access_(std::move(access)), identifier_(std::move(identifier)) {}
    ~PageRules() {
        if (rules_) webkit_user_content_filter_unref(rules_);
        if (saved_ && process_.ruleStore_) {
            webkit_user_content_filter_store_remove(
                process_.ruleStore_, identifier_.c_str(), nullptr,
                [](GObject* store, GAsyncResult* result, gpointer) {
                    webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result,
                                                                   nullptr);
                },
                nullptr);
        }
        auto it = process_.rules_.find(access_);
        if (it != process_.rules_.end() && it->second.expired()) process_.rules_.erase(it);
    }
    PageRules(const PageRules&) = delete;
    PageRules& operator=(const PageRules&) = delete;

    void whenReady(RulesReady ready, const std::shared_ptr<PageRules>& self) {
        if (made_) {
            MainQueue::shared().async([self, ready = std::move(ready)] { ready(self->rules_); });
            return;
        }
        waiting_.push_back(std::move(ready));
    }
    void made(WebKitUserContentFilter* rules, bool saved) {
        rules_ = rules;
        saved_ = saved;
        made_ = true;
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& each : waiting) each(rules_);
    }
    const std::string& identifier() const { return identifier_; }

private:
    WebKitProcess& process_;
    FileAccess access_;
    std::string identifier_;
    WebKitUserContentFilter* rules_ = nullptr;
    bool saved_ = false;
    bool made_ = false;
    std::vector<RulesReady> waiting_;
};

std::shared_ptr<WebKitProcess::PageRules> WebKitProcess::rulesFor(const FileAccess& access, RulesReady ready) {
    if (auto kept = rules_[access].lock()) {
        kept->whenReady(std::move(ready), kept);
        return kept;
    }
    auto entry = std::make_shared<PageRules>(*this, access, "page-" + std::to_string(++rulesMade_));
    rules_[access] = entry;
    entry->whenReady(std::move(ready), entry);
    if (!ruleStore_) {
        MainQueue::shared().async([entry] { entry->made(nullptr, false); });
        return entry;
    }
    const std::string source = pageRulesSource(access);
    GBytes* bytes = g_bytes_new(source.data(), source.size());
    struct Saving {
        std::shared_ptr<PageRules> entry;
    };
    webkit_user_content_filter_store_save(
        ruleStore_, entry->identifier().c_str(), bytes, nullptr,
        [](GObject* store, GAsyncResult* result, gpointer data) {
            std::shared_ptr<PageRules> entry = std::move(static_cast<Saving*>(data)->entry);
            delete static_cast<Saving*>(data);
            GError* error = nullptr;
            WebKitUserContentFilter* rules =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
            if (error) {
                engineLog(std::string("page rules could not be made: ") + error->message);
                g_error_free(error);
            }
            MainQueue::shared().async([entry, rules] { entry->made(rules, rules != nullptr); });
        },
        new Saving{entry});
    g_bytes_unref(bytes);
    return entry;
}

std::string WebKitProcess::pageRulesSource(const FileAccess& access) {
    // Every local file is blocked, then the page's own folder or files let through again (a
    // file with any query or fragment: neither changes what is read). Rules later in the list
    // win over earlier ones.
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"trigger", {{"url-filter", "^file:"}}}, {"action", {{"type", "block"}}}});
    auto allow = [&list](const std::string& pattern) {
        list.push_back({{"trigger", {{"url-filter", pattern}, {"url-filter-is-case-sensitive", true}}},
                        {"action", {{"type", "ignore-previous-rules"}}}});
    };
    if (!access.prefix.empty()) {
        allow("^" + ruleLiteral(access.prefix));
        // The engine decodes a file URL's path before it opens the file, after the rules saw
        // it: below the folder, nothing may stand that decodes into a separator, a dot or a
        // NUL (the parser has already resolved every plain "." and ".." step), in any case.
        for (const char* decoded : {"%2f", "%5c", "%2e", "%00", "\\\\"}) {
            list.push_back({{"trigger", {{"url-filter", "^" + ruleLiteral(access.prefix) + ".*" + decoded}}},
                            {"action", {{"type", "block"}}}});
        }
    }
    for (const auto& file : access.files) allow("^" + ruleLiteral(file) + "([?#].*)?$");
    if (!access.documents.empty()) {
        // The main frame's documents: only the page's own; a navigation elsewhere is refused
        // before its request leaves (see WebKitNavigationGuard.h).
        const nlohmann::json document = {"document"};
        const nlohmann::json topFrame = {"top-frame"};
        list.push_back({{"trigger", {{"url-filter", ".*"}, {"resource-type", document}, {"load-context", topFrame}}},
                        {"action", {{"type", "block"}}}});
        for (const auto& url : access.documents) {
            list.push_back({{"trigger",
                             {{"url-filter", "^" + ruleLiteral(url) + "(#.*)?$"},
                              {"url-filter-is-case-sensitive", true},
                              {"resource-type", document},
                              {"load-context", topFrame}}},
                            {"action", {{"type", "ignore-previous-rules"}}}});
        }
    }
    return list.dump();
}

// ---- the engine as the platform sees it -----------------------------------------------------------

const char* builtInWebEngineName() { return "webkitgtk"; }

WebEngine::Factory webKitEngineFactory(WebKitEngineOptions options) {
    if (!WebKitProcess::shared()) return {};
    return [options] { return std::static_pointer_cast<WebEngine>(std::make_shared<WebKitPage>(options)); };
}

std::shared_ptr<WebEngine> makeBuiltInWebEngine() {
    if (!WebKitProcess::shared()) return nullptr;
    return std::make_shared<WebKitPage>(WebKitEngineOptions{});
}

} // namespace kestrevane::platform
