#pragma once
// What the engine's pages share in one process: the toolkit started on the main thread with
// its context driven by the main queue, the web context and its sandbox, the URL schemes
// registered with it, the content rules that keep a page inside its folder, and which page
// each engine view belongs to. Main thread only.
#include <cstdint>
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
typedef struct _GtkWidget GtkWidget;

namespace kestrevane::platform {

class WebKitPage;

class WebKitProcess {
public:
    /// The process's engine, started on first use; null when it cannot run here (no display;
    /// logged once).
    static WebKitProcess* shared();

    /// The web context, made on first use (or by the warm-up).
    WebKitWebContext* context();
    /// The network session of a persistent or an in-memory data store. Neither downloads
    /// anything: a download is cancelled as it starts.
    WebKitNetworkSession* session(bool persistent);
    /// Requests of `scheme` are handed to the page that made them from now on.
    void registerScheme(const std::string& scheme);

    /// What a page may read of local files: those whose URL starts with `prefix` (a folder's
    /// URL ending in "/") and has nothing after it that would lead out of the folder once the
    /// engine decodes it, else only the files `files` names (each an exact URL as the engine
    /// writes it); none when both are empty. The main frame loads no document but those of
    /// `documents` (exact URLs as the engine writes them); any when it is empty.
    struct FileAccess {
        std::string prefix;
        std::vector<std::string> files;
        std::vector<std::string> documents;
        friend auto operator<=>(const FileAccess&, const FileAccess&) = default;
    };
    /// The content rules of one access, shared by the pages that use it; they go (from memory
    /// and from the rule store) with the last page that holds them.
    class PageRules;
    using RulesReady = std::function<void(WebKitUserContentFilter* rules)>;
    /// The content rules that block every local file but those of `access`: made once while
    /// a page holds them; `ready` gets them on a later turn (null when they could not be made).
    std::shared_ptr<PageRules> rulesFor(const FileAccess& access, RulesReady ready);

    /// A page's view (the first has paid for what the warm-up's first view would).
    void addPage(WebKitWebView* view, WebKitPage* page) {
        pages_[view] = page;
        warmedView_ = true;
    }
    /// The view leaves its process group too. Once pages have stopped going for a moment, the
    /// memory they freed in this process is given back to the system.
    void removePage(WebKitWebView* view);

    /// A live engine view of `group` for a new view of the group to be made related to (and so
    /// to share its content process); null when the group has none or `group` is empty.
    WebKitWebView* groupMember(const std::string& group) const;
    /// `view` belongs to `group` (empty: to none) until it is removed.
    void joinGroup(const std::string& group, WebKitWebView* view);
    WebKitPage* page(WebKitWebView* view) const;

    /// The content rules of `access`, as the engine reads them.
    static std::string pageRulesSource(const FileAccess& access);
    /// Where the process keeps pages' content rules while they are used (null when it could
    /// not make a place for them).
    WebKitUserContentFilterStore* ruleStore() const { return ruleStore_; }
    /// The folder of that store (empty without one).
    const std::string& ruleFolder() const { return ruleFolder_; }

    /// Does the start-up work the first page would otherwise do itself, ahead of it, one piece
    /// per idle turn of the engine's loop (the engine's start begins it): the web context, the
    /// persistent network session, and a first engine view shown in an off-screen window of its
    /// own, which no window manager lists (see WebKitOffScreenWindow.h), and let go (what the
    /// toolkit and the engine do once, for their first view). A page asked for
    /// meanwhile is made as ever: it does what is not done yet itself, and while a page is
    /// live no first view is made. Main thread.
    void warmUp();
    /// Whether pieces of the warm-up are still to come.
    bool isWarmingUp() const { return warmUp_ != 0 || warmView_ != nullptr; }

private:
    WebKitProcess();
    bool start();

    bool warmUpStep();

    WebKitWebContext* context_ = nullptr;
    // The warm-up's pending idle source (0: none), and its first view's window while shown.
    unsigned warmUp_ = 0;
    GtkWidget* warmView_ = nullptr;
    bool warmedView_ = false;
    WebKitNetworkSession* ephemeral_ = nullptr;
    bool persistentRefusesDownloads_ = false;
    WebKitUserContentFilterStore* ruleStore_ = nullptr;
    std::string ruleFolder_;
    std::set<std::string> schemes_;
    std::map<WebKitWebView*, WebKitPage*> pages_;
    // Each group's live views, oldest first.
    std::map<std::string, std::vector<WebKitWebView*>> groups_;
    // The pending return of freed memory (a source of the default context), or 0.
    unsigned memoryReturn_ = 0;
    std::uint64_t rulesMade_ = 0;
    std::map<FileAccess, std::weak_ptr<PageRules>> rules_;
};

} // namespace kestrevane::platform
