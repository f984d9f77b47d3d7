#pragma once
// What the engine's pages share in one process: the toolkit started on the main thread with
// its context driven by the main queue, the web context and its sandbox, the URL schemes
// registered with it, the content rules that keep a page inside its folder, and which page
// each engine view belongs to. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _WebKitUserContentFilterStore WebKitUserContentFilterStore;
typedef struct _WebKitWebView WebKitWebView;

namespace kestrevane::platform {

class WebKitPage;

class WebKitProcess {
public:
    /// The process's engine, started on first use; null when it cannot run here (no display;
    /// logged once).
    static WebKitProcess* shared();

    WebKitWebContext* context() const { return context_; }
    /// The network session of a persistent or an in-memory data store.
    WebKitNetworkSession* session(bool persistent);
    /// Requests of `scheme` are handed to the page that made them from now on.
    void registerScheme(const std::string& scheme);

    /// What a page may read of local files: those whose URL starts with `prefix` (a folder's
    /// URL ending in "/"), the one file `prefix` names (`exact`), or none (empty prefix).
    struct FileAccess {
        std::string prefix;
        bool exact = false;
        friend auto operator<=>(const FileAccess&, const FileAccess&) = default;
    };
    using RulesReady = std::function<void(WebKitUserContentFilter* rules)>;
    /// The content rules that block every other local file, made once per access and then
    /// kept; `ready` gets them on a later turn (null when they could not be made).
    void rulesFor(const FileAccess& access, RulesReady ready);

    void addPage(WebKitWebView* view, WebKitPage* page) { pages_[view] = page; }
    void removePage(WebKitWebView* view) { pages_.erase(view); }
    WebKitPage* page(WebKitWebView* view) const;

private:
    WebKitProcess();
    bool start();

    WebKitWebContext* context_ = nullptr;
    WebKitNetworkSession* ephemeral_ = nullptr;
    WebKitUserContentFilterStore* ruleStore_ = nullptr;
    std::string ruleFolder_;
    std::set<std::string> schemes_;
    std::map<WebKitWebView*, WebKitPage*> pages_;
    struct Rules {
        WebKitUserContentFilter* rules = nullptr;
        bool made = false;
        std::vector<RulesReady> waiting;
    };
    std::map<FileAccess, std::shared_ptr<Rules>> rules_;
};

} // namespace kestrevane::platform
