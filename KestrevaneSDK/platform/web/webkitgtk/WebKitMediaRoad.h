#pragma once
// How one page's media reach the engine's player, which loads only http(s), blob and data
// addresses itself (a custom scheme never reaches it) and plays local files from its content
// process, whose sandbox sees none of the library's files. Every other address a media element
// of the page names (`<video>`, `<audio>` and their `<source>`s) is taken to the page's own site
// on the process's loopback media server (LoopbackMediaServer.h), which answers it as the page
// itself would be answered (WebViewMediaSource.h): a local file only when the page's load lets
// it read that file, a custom scheme's address through the view's own handler of the scheme.
//
// The page box stays: the site's path is 256 random bits that only this page is given; the
// page's content rules block the server everywhere but below its own site (so the page cannot
// use another page's site, even one it learned); and whatever reaches the site is checked as
// the page's own reads are. The taking over is done by two scripts, in the page's top frame and
// in frames of its own origin (a frame of another origin is left alone). One runs in the page's
// own world: an address a script gives by the `src` property, `setAttribute` or the `Audio`
// constructor is taken over as it is given, and one given any other way when the page asks the
// element to load or play, so that a play() asked for at once is not cut short by the address
// changing under it. The other runs in the library's own world, out of the page's reach: it
// takes over what the parser or a page that replaced those functions gave, before the element
// starts loading. What the page reads back of the element (its `src`, `currentSrc`, the
// attribute, its markup) is the address it gave, not its site's, so content that compares or
// keeps the address it set sees that address.
//
// Without a site (the server cannot listen) or without its rules, the page's media play only
// as the engine plays them itself. Main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"

typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace kestrevane::platform {

class WebView;
class WebViewMediaSource;
struct WebViewLoad;

class WebKitMediaRoad {
public:
    /// Opens the page's site and starts making its rules.
    explicit WebKitMediaRoad(std::weak_ptr<WebView> view);
    ~WebKitMediaRoad();
    WebKitMediaRoad(const WebKitMediaRoad&) = delete;
    WebKitMediaRoad& operator=(const WebKitMediaRoad&) = delete;

    /// The page's local media from now on: the files `load` lets it read (a load that names
    /// no read access keeps the files of the last one that did, when it loads a local file;
    /// any other load has none).
    void loadStarting(const WebViewLoad& load);
    /// Adds the script that takes the page's media over to `content` (whose scripts were just
    /// replaced); nothing without a site.
    void addScript(WebKitUserContentManager* content) const;
    /// Calls `ready` with the page's rules (null: none, the page has no site) once they are
    /// made: at once when they are, on a later turn otherwise.
    void whenRulesReady(std::function<void(WebKitUserContentFilter*)> ready);

    /// The script and the rules of a site at `base` on the server at `server` (as the engine
    /// reads them).
    static std::string scriptSource(const std::string& base);
    /// The script of the page's own world that takes a script's media addresses to the site as
    /// they are given, and gives back what the page gave wherever it reads them.
    static std::string pageScriptSource(const std::string& base);
    static std::string rulesSource(const std::string& server, const std::string& base);

private:
    struct Rules;
    std::shared_ptr<WebViewMediaSource> source_;
    std::shared_ptr<Rules> rules_; // and the page's site
};

} // namespace kestrevane::platform
