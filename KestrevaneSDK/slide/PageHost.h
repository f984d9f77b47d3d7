#pragma once
// The host of one library page: the web view in which a story's layout document, an in-app
// message, a banner or a game runs, and the rules every such page runs under. A page kind
// owns one host and says only what differs: how its web view looks and which message names it
// takes, the file it loads, its message table (through `PageHostClient`), its overlays' look
// and where a person's links go.
//
// What a page kind may rely on:
// - The web view is made by `makeWebView` with the kind's factory; the host is its navigation
//   delegate, its scroll view's delegate (the page never zooms) and the handler of every
//   script-message name the kind registers. A kind that serves its content's files gets a
//   "story-asset" handler (a failed asset is `pageAssetDidFail`) and a "vod-asset" handler that
//   serves only the media its content lists (`pageContent`; any other name is refused as an
//   unknown file is). `detachWebView` unhooks the web view (delegates, handlers, video reads
//   under way) and leaves it in place; `releaseWebView` also lets go of it.
// - Loads: only the host loads the page: `loadDocument` (the page file, reading only the files
//   it lists) and `loadBlank`. In the main frame nothing else loads: every navigation the host
//   did not start is cancelled (a location change in any spelling, a form, a refresh, history,
//   a frame setting `top`, "about:blank"), and so is every new window. A link a person
//   activated (a tap on a link, in the page or to a new window) is cancelled as well and handed
//   to `pageDidActivateLink`, unless the page posted the same link for the same tap (see
//   `linkGoesOn`). Frames inside the page navigate as the engine lets them.
//   What well-made content does goes on: any page may reload its document, and a kind whose
//   pages are a folder of documents (`OwnDocuments::folder`: a game) may go to any document of
//   the folder its page file is in, by script, link (a person's tap too: it does not go to the
//   link road) or a form sent with GET. The host loads it itself, as a link the navigation
//   delegate allowed, in the same box (the page file's folder and files, the same rules), and
//   takes it as the page's document: its messages are the page's, and its load's end is
//   `pageDidFinishLoading` as the page file's is. Nothing else of the page's navigations
//   changes: another folder, another host or scheme, "about:blank", a form sent with POST.
// - Messages: the host hands on a script message that comes from the page's document, or from
//   a frame of the page whose origin is the page's (a frame of the page's own files is the
//   page: it may post whatever the document may). A main-frame message from another document,
//   or a frame's message from another origin, is refused through the message engine's
//   refusal road (one warning record, level js; nothing else happens). Where the engine does not
//   say which document or origin a message comes from, it counts as the page's own; messages
//   an older document posted never arrive (the web view drops them).
// - The page's content process ending: the first time the page is reloaded by its kind
//   (`pageShouldReload`, the kind's refresh road without a failure shown); a second loss
//   within `reloadWindow` seconds of the one before is a failure (`pageDidFailLoading`), and the
//   person's refresh button takes it from there. A loss while no page file was loaded changes
//   nothing.
// - The loading and refresh overlays (`installOverlays`, PageOverlays.h) stand over the page
//   in the kind's look.
//
// Main thread only. The host never outlives its client (the kind owns it); callbacks that
// outlive a call hold the host weakly and do nothing once it is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVLogLevel.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/web/FrameInfo.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"
#include "KestrevaneSDK/slide/PageOverlays.h"

namespace kestrevane {

namespace platform {
class View;
class WebView;
} // namespace platform

class AssetsSchemeHandler;
class CSPlaceholderView;
class ContentProtocol;
class VODAssetsSchemeHandler;

/// What a page kind answers its host. Main thread.
class PageHostClient {
public:
    virtual ~PageHostClient() = default;
    /// A script message the host accepted (see PageHost.h).
    virtual void pageDidPostMessage(const platform::ScriptMessage& message) = 0;
    /// The page file the host loaded is in.
    virtual void pageDidFinishLoading(platform::WebView& webView) = 0;
    /// The page file could not be loaded, or the page was lost again soon after a reload;
    /// `function` says where it was heard.
    virtual void pageDidFailLoading(const std::string& function, const std::string& reason) = 0;
    /// The page's content process ended: the kind loads its page again as its refresh road
    /// does, showing no failure.
    virtual void pageShouldReload() = 0;
    /// The page goes to a document of its own (a reload, a game's other page), which the host
    /// now loads: the kind forgets what it knew of the document left and takes the new one as
    /// it takes its page file's load under way (it reports itself as the page file does).
    virtual void pageWillShowItsOwnDocument() {}
    /// A link a person activated in the page, to go where the kind sends links.
    virtual void pageDidActivateLink(const std::string& link) = 0;
    /// A "story-asset" request of the page could not be served.
    virtual void pageAssetDidFail() {}
    /// The content whose media ("vod-asset" files of its slides' resources) the page may
    /// play; none plays without one.
    virtual const ContentProtocol* pageContent() const { return nullptr; }
    /// A strong reference to the page kind (none while it is being destroyed): the host holds
    /// it while it reports to the kind, so that a report that lets go of the page (a render that
    /// ends, a reader that closes) does not free it under the report.
    virtual std::shared_ptr<const void> pageLifeline() const { return nullptr; }
};

class PageHost {
public:
    /// What the kind's factory makes the web view with: the host as its handlers, and the
    /// scheme handlers of a kind that serves its content's files (null otherwise).
    struct WebViewParts {
        CurrentStoryWebHandlers handlers;
        std::shared_ptr<AssetsSchemeHandler> assets;
        std::shared_ptr<VODAssetsSchemeHandler> media;
    };
    using WebViewMaker = std::function<std::shared_ptr<platform::WebView>(const WebViewParts& parts)>;

    /// Seconds after a loss of the page's content process within which a second loss is a
    /// failure rather than a reason to reload.
    static constexpr double reloadWindow = 60;

    /// The engine process groups of the page kinds (see `WebViewConfiguration::processGroup`;
    /// a host renames them through the engine's options). Pages of the service's own server
    /// share a content process with pages of their own kind only, so that a stuck page, whose
    /// process is ended, takes no page of another kind with it; a game (a third party's code)
    /// has a process of its own. None of these pages but a game draws with GL.
    static constexpr const char* slidesProcessGroup = "kestrevane.slides";
    static constexpr const char* messagesProcessGroup = "kestrevane.messages";
    static constexpr const char* bannersProcessGroup = "kestrevane.banners";

    /// The documents a page may go to in its main frame besides a reload of its own.
    enum class OwnDocuments {
        /// Only its page file.
        pageFile,
        /// Any document inside the folder its page file is in (a game's).
        folder,
    };

    /// `servesContent`: the page reads its content's files through "story-asset" and
    /// "vod-asset". `logLevel`: the level of the host's records.
    PageHost(PageHostClient& client, KSVLogLevel logLevel, bool servesContent,
             OwnDocuments ownDocuments = OwnDocuments::pageFile);
    ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // ---- the web view ----------------------------------------------------------------------------
    /// Makes the web view with `make`, the host handling every name of `scriptNames`.
    const std::shared_ptr<platform::WebView>& makeWebView(std::vector<std::string> scriptNames,
                                                          const WebViewMaker& make);
    /// A content page's factory: the web view added to the container, registering the names.
    using ContentWebViewFactory = std::shared_ptr<platform::WebView> (*)(
        const std::shared_ptr<platform::View>& container, const CurrentStoryWebHandlers& handlers,
        const std::vector<std::string>& scriptNames, const std::shared_ptr<AssetsSchemeHandler>& assets,
        const std::shared_ptr<VODAssetsSchemeHandler>& media);
    /// Makes the web view with `factory` in `container`.
    const std::shared_ptr<platform::WebView>& makeWebView(const std::shared_ptr<platform::View>& container,
                                                          const std::vector<std::string>& scriptNames,
                                                          ContentWebViewFactory factory);
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    /// Unhooks the web view: no delegate, no script-message handler, video reads under way
    /// cancelled, the scheme handlers let go; the view itself stays.
    void detachWebView();
    /// Detaches the web view and lets go of it (it stays wherever it was added).
    void releaseWebView();
    std::shared_ptr<AssetsSchemeHandler> assetsSchemeHandler() const { return assets_.lock(); }
    std::shared_ptr<VODAssetsSchemeHandler> vodAssetsSchemeHandler() const { return media_.lock(); }

    // ---- loads ---------------------------------------------------------------------------------
    /// Loads `file` (a file URL), letting the page read the files of `readableFiles` in its
    /// folder (every file of the folder when none). False, with `pageDidFailLoading`, when the
    /// web view refuses the load; false, with nothing else, without a web view.
    bool loadDocument(const platform::URL& file, std::optional<std::vector<platform::URL>> readableFiles,
                      const std::string& function);
    /// Loads the page file of the last `loadDocument` again, with the same files; false when
    /// the page was blanked or released since (or nothing was loaded).
    bool reloadDocument(const std::string& function);
    /// Blanks the page ("about:blank"); the page file counts as gone.
    void loadBlank();
    /// The page file loaded last, while it stands (not blanked, not released).
    const std::optional<platform::URL>& document() const { return document_; }
    /// True while the page file's load is under way (started, neither finished nor failed).
    bool isLoadingDocument() const { return documentNavigation_.has_value() && !documentArrived_; }

    // ---- scripts ---------------------------------------------------------------------------------
    /// Evaluates `script` in the page, without completion; nothing without a web view.
    void evaluate(const std::string& script) const;
    /// A function that evaluates a script in the page while the host lives (for answers that
    /// come later).
    std::function<void(const std::string&)> scriptSink() const;

    // ---- overlays --------------------------------------------------------------------------------
    /// Puts the loading and refresh overlays over `area` (replacing earlier ones).
    PageOverlays& installOverlays(const std::shared_ptr<platform::View>& area, const PageOverlayStyle& style,
                                  std::function<void(platform::Control&)> refreshAction);
    /// The overlays, while installed.
    PageOverlays* overlays() const { return overlays_.get(); }
    /// The loading overlay, the refresh overlay and its button while installed (else null).
    std::shared_ptr<CSPlaceholderView> placeholder() const;
    std::shared_ptr<CSPlaceholderView> refreshPlaceholder() const;
    template <class Button>
    std::shared_ptr<Button> refreshButton() const {
        return overlays_ ? std::dynamic_pointer_cast<Button>(overlays_->refreshButton()) : nullptr;
    }
    /// Dismisses and drops the overlays.
    void removeOverlays();

    // ---- links ---------------------------------------------------------------------------------
    /// The roads a link of the page comes by: a person's activation of it (the engine's), or a
    /// message of the page's that names it (a click handler's, the kind's link message).
    enum class LinkRoad { activation, message };
    /// Seconds within which the same link by both roads is one tap's.
    static constexpr double sameTapSeconds = 1;
    /// Whether a link of the page goes on to the kind's link road. One tap on a link whose click
    /// handler also posts it comes by both roads, in either order: the second is not another
    /// link (the host hears once, one statistics row is kept). The same link by one road twice
    /// goes on each time. The kind asks for the links its messages name; the host asks for
    /// activations itself.
    bool linkGoesOn(const std::string& target, LinkRoad road);

    // ---- the rules, as the web view's delegates apply them -----------------------------------
    /// Whether a message from `frame` may reach the client; the reason it may not otherwise.
    std::optional<std::string> refusalOf(const platform::FrameInfo& frame) const;

private:
    class Delegates;
    friend class Delegates;

    void decide(const platform::NavigationAction& action, const std::function<void(platform::NavigationActionPolicy)>& decide);
    bool isOwnDocument(const platform::NavigationAction& action) const;
    void navigationStarted(const platform::Navigation& navigation);
    void receive(const platform::ScriptMessage& message);
    void navigationFinished(platform::WebView& webView, const platform::Navigation& navigation);
    void navigationFailed(const platform::Navigation& navigation, const platform::WebError& error, const char* function);
    void contentProcessEnded();
    void expect(const platform::URL& url);

    PageHostClient& client_;
    KSVLogLevel logLevel_;
    bool servesContent_;
    OwnDocuments ownDocuments_;
    std::shared_ptr<Delegates> delegates_;
    std::shared_ptr<platform::WebView> webView_;
    std::vector<std::string> scriptNames_;
    std::weak_ptr<AssetsSchemeHandler> assets_;
    std::weak_ptr<VODAssetsSchemeHandler> media_;
    std::unique_ptr<PageOverlays> overlays_;
    /// The main-frame load the host started and the web view has not asked about yet.
    std::optional<platform::URL> expected_;
    /// A document of the page's own the host let it go to, whose load has not started yet.
    std::optional<platform::URL> following_;
    std::optional<platform::URL> document_;
    /// The last `loadDocument`: its file and the files it let the page read.
    struct DocumentLoad {
        platform::URL file;
        std::optional<std::vector<platform::URL>> readableFiles;
    };
    std::optional<DocumentLoad> lastLoad_;
    std::optional<std::uint64_t> documentNavigation_;
    bool documentArrived_ = false;
    std::optional<double> lastLoss_;
    /// The last link that went on, while its other road may still come.
    struct LastLink {
        std::string target;
        LinkRoad road;
        double at;
    };
    std::optional<LastLink> lastLink_;
};

/// The "vod-asset" file names a content's slides list (its resources of purpose vod).
std::vector<std::string> contentMediaFiles(const ContentProtocol& content);

} // namespace kestrevane
