/*
 * Runs the web view of one page: it starts the loads, rules on every main-frame navigation and
 * passes the outcome to its client. A load first records the URL it expects, the policy decision
 * lets that URL through once, and the navigation's identifier then ties the later finish or
 * failure to the current document. `document_` is the shared state behind this: script messages
 * are checked against it, and it is cleared when a load fails or the content process ends.
 * `lastLoad_` outlives those failures so that the same page can be loaded again. Callbacks come in
 * through a separate delegate object that is cut off from the host before the host is destroyed.
 */
#include "KestrevaneSDK/slide/PageHost.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/models/ContentProtocol.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/network/PublicKeyPinning.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/ScrollViewDelegate.h"
#include "KestrevaneSDK/platform/web/FileURL.h"
#include "KestrevaneSDK/platform/web/NavigationDelegate.h"
#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/slide/ScriptMessageEngine.h"

namespace kestrevane {

namespace {

constexpr const char* kBlankPage = "about:blank";

// Two URLs name the same document: the same local file, or the same text.
bool sameDocument(const platform::URL& one, const platform::URL& other) {
    // Local files are compared by path alone, so two file URLs that differ only outside the path
    // can match. If just one of the two is a local file, they differ.
    const auto onePath = platform::localPathOfFileURL(one);
    const auto otherPath = platform::localPathOfFileURL(other);
    if (onePath || otherPath) return onePath && otherPath && *onePath == *otherPath;
    return one.absoluteString() == other.absoluteString();
}

std::string describeTarget(const platform::NavigationAction& action) {
    std::string text = action.request.url.absoluteString();
    // Keeps a very long target, such as a data URL, from filling the log: 500 bytes become the
    // first 200 and an ellipsis.
    constexpr std::size_t kShown = 200;
    if (text.size() > kShown) text = text.substr(0, kShown) + "…";
    return text;
}

} // namespace

// What the web view holds (weakly): the host's navigation delegate, scroll-view delegate and
// script-message handler. Each call reaches the host while it lives.
class PageHost::Delegates final : public platform::NavigationDelegate,
                                  public platform::ScriptMessageHandler,
                                  public platform::ScrollViewDelegate {
public:
    explicit Delegates(PageHost& host) : host_(&host) {}
    // A callback that still holds this object after the host's end finds a null host and does
    // nothing, or answers with a refusal where an answer is due.
    void hostGone() { host_ = nullptr; }
    PageHost* host() const { return host_; }

    void userContentController(platform::UserContentController&, const platform::ScriptMessage& message) override {
        // The lifeline is taken before `host_` is tested and lasts until the call returns, so a
        // client that drops its last outside reference while handling the message is not destroyed
        // in the middle of it.
        if (auto keep = lifeline(); host_) host_->receive(message);
    }
    void webViewDecidePolicyFor(platform::WebView&, const platform::NavigationAction& action,
                                DecisionHandler decisionHandler) override {
        auto keep = lifeline();
        // The web view waits for an answer to each policy question, so the handler is called even
        // when the host is gone.
        if (!host_) return decisionHandler(platform::NavigationActionPolicy::cancel);
        host_->decide(action, decisionHandler);
    }
    void webViewDidStartProvisionalNavigation(platform::WebView&, const platform::Navigation& navigation) override {
        // Needs no lifeline: the host only updates its own fields here and does not call the
        // client.
        if (host_) host_->navigationStarted(navigation);
    }
    void webViewDidFinish(platform::WebView& webView, const platform::Navigation& navigation) override {
        if (auto keep = lifeline(); host_) host_->navigationFinished(webView, navigation);
    }
    void webViewDidFail(platform::WebView&, const platform::Navigation& navigation,
                        const platform::WebError& error) override {
        if (auto keep = lifeline(); host_) host_->navigationFailed(navigation, error, "webView(_:didFail:withError:)");
    }
    void webViewDidFailProvisionalNavigation(platform::WebView&, const platform::Navigation& navigation,
                                             const platform::WebError& error) override {
        if (auto keep = lifeline(); host_)
            host_->navigationFailed(navigation, error, "webView(_:didFailProvisionalNavigation:withError:)");
    }
    void webViewWebContentProcessDidTerminate(platform::WebView&) override {
        if (auto keep = lifeline(); host_) host_->contentProcessEnded();
    }
    /// The page kind, held while the host reports to it.
    std::shared_ptr<const void> lifeline() const { return host_ ? host_->client_.pageLifeline() : nullptr; }
    // Answered off the main thread with the library's server-trust and pinning rule.
    void webViewDidReceive(platform::WebView&, const platform::URLAuthenticationChallenge& challenge,
                           ChallengeCompletion completionHandler) override {
        // Uses neither the host nor the client, only the captured challenge and handler, so it
        // completes even if the page goes away meanwhile.
        platform::DispatchQueue::global(platform::DispatchQueue::QoS::background)
            .async([challenge, completionHandler = std::move(completionHandler)] {
                auto [disposition, credential] = dispositionAndCredential(challenge);
                completionHandler(disposition, std::move(credential));
            });
    }
    // A page never zooms.
    std::shared_ptr<platform::View> viewForZooming(platform::ScrollView&) override { return nullptr; }

private:
    PageHost* host_;
};

PageHost::PageHost(PageHostClient& client, KSVLogLevel logLevel, bool servesContent, OwnDocuments ownDocuments)
    : client_(client), logLevel_(logLevel), servesContent_(servesContent), ownDocuments_(ownDocuments),
      delegates_(std::make_shared<Delegates>(*this)) {}

PageHost::~PageHost() {
    // Comes before the detaching, so that anything the web view or the media handler reports while
    // being taken apart no longer reaches a half-destroyed host.
    delegates_->hostGone();
    detachWebView();
}

// ---- the web view --------------------------------------------------------------------------------

const std::shared_ptr<platform::WebView>& PageHost::makeWebView(std::vector<std::string> scriptNames,
                                                                const WebViewMaker& make) {
    WebViewParts parts;
    // One object fills all three roles. The web view does not keep it alive; `delegates_` does,
    // for as long as the host exists.
    parts.handlers = CurrentStoryWebHandlers{delegates_, delegates_, delegates_};
    if (servesContent_) {
        std::weak_ptr<Delegates> weak = delegates_;
        // The scheme handlers' callbacks hold the delegate object weakly, so they neither prolong
        // its life nor reach a host that has gone.
        parts.assets = std::make_shared<AssetsSchemeHandler>([weak] {
            auto delegates = weak.lock();
            auto keep = delegates ? delegates->lifeline() : nullptr;
            if (delegates && delegates->host()) delegates->host()->client_.pageAssetDidFail();
        });
        parts.media = std::make_shared<VODAssetsSchemeHandler>([weak](const std::string& fileName) {
            auto delegates = weak.lock();
            const auto* content = delegates && delegates->host() ? delegates->host()->client_.pageContent() : nullptr;
            if (!content) return false;
            // The list is built anew on each question, so the client's current content decides.
            // Without a host or content, no file is accepted.
            const auto listed = contentMediaFiles(*content);
            return std::find(listed.begin(), listed.end(), fileName) != listed.end();
        });
    }
    // Both are empty when the host does not serve content. `media_` is a weak reference, so it has
    // to be locked before use.
    assets_ = parts.assets;
    media_ = parts.media;
    // Kept for `detachWebView()`, which removes the message handlers by these names; they have to
    // match the names that `make` registers.
    scriptNames_ = std::move(scriptNames);
    webView_ = make(parts);
    return webView_;
}

const std::shared_ptr<platform::WebView>& PageHost::makeWebView(const std::shared_ptr<platform::View>& container,
                                                                const std::vector<std::string>& scriptNames,
                                                                ContentWebViewFactory factory) {
    // Capturing by reference works because the other overload calls the maker before it returns.
    // That overload receives its own copy of `scriptNames`, so moving from it leaves the list read
    // here intact.
    return makeWebView(scriptNames, [&](const WebViewParts& parts) {
        return factory(container, parts.handlers, scriptNames, parts.assets, parts.media);
    });
}

// Cuts the ties but keeps `webView_` itself. It may run twice, as when `releaseWebView()` is
// followed by the destructor: the second run finds no web view and no handlers.
void PageHost::detachWebView() {
    if (webView_) {
        webView_->setNavigationDelegate(nullptr);
        webView_->scrollView()->setDelegate(nullptr);
        if (const auto& controller = webView_->configuration().userContentController())
            for (const auto& name : scriptNames_) controller->removeScriptMessageHandler(name);
    }
    assets_.reset();
    // Stops media work still in progress, provided the handler still exists.
    if (auto media = media_.lock()) media->cancelAllOperations();
    media_.reset();
}

void PageHost::releaseWebView() {
    detachWebView();
    webView_.reset();
    expected_.reset();
    following_.reset();
    // With this gone, `reloadDocument()` returns false until a new document has been loaded.
    lastLoad_.reset();
    document_.reset();
    documentNavigation_.reset();
}

// ---- loads ---------------------------------------------------------------------------------------

void PageHost::expect(const platform::URL& url) {
    // A new load replaces whatever was awaited. Dropping `following_` keeps a late start of an
    // earlier own-document navigation from being taken for the current one.
    expected_ = url;
    following_.reset();
}

bool PageHost::loadDocument(const platform::URL& file, std::optional<std::vector<platform::URL>> readableFiles,
                            const std::string& function) {
    if (!webView_) return false;
    // Recorded before the load is tried, so `reloadDocument()` can repeat it even after a failure.
    // The list is copied here because it is moved into the web view below.
    lastLoad_ = DocumentLoad{file, readableFiles};
    // Has to precede the load call, since the policy decision lets the navigation through only if
    // its URL is already expected.
    expect(file);
    const auto folder = file.deletingLastPathComponent();
    auto navigation = readableFiles ? webView_->loadFileURL(file, folder, std::move(*readableFiles))
                                    : webView_->loadFileURL(file, folder);
    // No navigation means no later callback, so the failure is reported to the client here as well
    // as through the return value.
    if (!navigation) {
        expected_.reset();
        document_.reset();
        documentNavigation_.reset();
        client_.pageDidFailLoading(function, "the page file could not be loaded");
        return false;
    }
    document_ = file;
    // Finish and failure callbacks carry this identifier, which tells the current load from one it
    // has replaced.
    documentNavigation_ = navigation->identifier();
    documentArrived_ = false;
    return true;
}

bool PageHost::reloadDocument(const std::string& function) {
    if (!lastLoad_) return false;
    // Works on a copy because `loadDocument()` assigns `lastLoad_` while still using its `file`
    // argument by reference.
    auto load = *lastLoad_;
    return loadDocument(load.file, std::move(load.readableFiles), function);
}

void PageHost::loadBlank() {
    // The blank page is not the client's document: with no navigation recorded, its finish or
    // failure is not reported, and `reloadDocument()` has nothing to repeat.
    lastLoad_.reset();
    document_.reset();
    documentNavigation_.reset();
    if (!webView_) return;
    auto blank = platform::URL::make(kBlankPage);
    if (!blank) return;
    // Without this the policy decision would cancel the host's own blank load.
    expect(*blank);
    webView_->load(platform::URLRequest(*blank, platform::URLRequest::CachePolicy::useProtocolCachePolicy, 60));
}

void PageHost::evaluate(const std::string& script) const {
    if (webView_) webView_->evaluateJavaScript(script);
}

std::function<void(const std::string&)> PageHost::scriptSink() const {
    // The returned function may outlive the host; scripts given to it after that are dropped.
    std::weak_ptr<Delegates> weak = delegates_;
    return [weak](const std::string& script) {
        if (auto delegates = weak.lock(); delegates && delegates->host()) delegates->host()->evaluate(script);
    };
}

// ---- overlays ------------------------------------------------------------------------------------

PageOverlays& PageHost::installOverlays(const std::shared_ptr<platform::View>& area, const PageOverlayStyle& style,
                                        std::function<void(platform::Control&)> refreshAction) {
    // Takes the old overlays down before new ones are built, so two sets are never in the area
    // together.
    removeOverlays();
    overlays_ = std::make_unique<PageOverlays>(area, style, std::move(refreshAction));
    return *overlays_;
}

std::shared_ptr<CSPlaceholderView> PageHost::placeholder() const {
    return overlays_ ? overlays_->placeholder() : nullptr;
}

std::shared_ptr<CSPlaceholderView> PageHost::refreshPlaceholder() const {
    return overlays_ ? overlays_->refreshPlaceholder() : nullptr;
}

void PageHost::removeOverlays() {
    if (overlays_) overlays_->dismissAll();
    overlays_.reset();
}

// ---- navigation ----------------------------------------------------------------------------------

void PageHost::decide(const platform::NavigationAction& action,
                      const std::function<void(platform::NavigationActionPolicy)>& decide) {
    using Policy = platform::NavigationActionPolicy;
    // A missing target frame means the page wants a new window. That case is not a main-frame
    // load, so it falls through to the refusal below.
    const bool mainFrame = action.targetFrame && action.targetFrame->isMainFrame;
    // A frame inside the page goes where the engine lets it.
    if (action.targetFrame && !mainFrame) return decide(Policy::allow);
    if (mainFrame && expected_ && sameDocument(*expected_, action.request.url)) {
        // The permission is used up by one navigation. If a script then opens the same URL again,
        // it has to pass as a document of the page's own.
        expected_.reset();
        return decide(Policy::allow);
    }
    // A document of the page's own: the web view follows it as a link, and it is the page's.
    if (mainFrame && isOwnDocument(action)) {
        // Both are set before the answer is given, so the start of the navigation can be matched
        // and messages from the new document are accepted.
        document_ = action.request.url;
        following_ = action.request.url;
        decide(Policy::allow);
        client_.pageWillShowItsOwnDocument();
        return;
    }
    // Everything that gets here is cancelled in the web view. Only a link the user activated is
    // handed to the client; the rest is just logged.
    decide(Policy::cancel);
    if (action.isUserGesture && action.navigationType == platform::NavigationType::linkActivated) {
        const auto link = action.request.url.absoluteString();
        if (linkGoesOn(link, LinkRoad::activation)) client_.pageDidActivateLink(link);
        return;
    }
    logWarning(logLevel_,
               std::string("The page tried to ") + (mainFrame ? "load " : "open a window on ") + describeTarget(action) +
                   "; only the library loads its pages",
               "webView(_:decidePolicyFor:decisionHandler:)", __LINE__);
}

// A reload of the page's document, or (for a kind whose pages are a folder of documents) a
// document inside the page file's folder reached by script, a link or a form sent with GET.
bool PageHost::isOwnDocument(const platform::NavigationAction& action) const {
    using platform::NavigationType;
    if (!document_ || !lastLoad_) return false;
    const auto& url = action.request.url;
    // A reload of the current document passes for every page kind, before the folder rule is
    // looked at.
    if (action.navigationType == NavigationType::reload && sameDocument(url, *document_)) return true;
    if (ownDocuments_ != OwnDocuments::folder) return false;
    // Under the folder rule a resubmitted form or any method other than GET is refused, even for a
    // file inside the folder.
    if (action.navigationType == NavigationType::formResubmitted || action.request.httpMethod != "GET") return false;
    const auto path = platform::localPathOfFileURL(url);
    const auto folder = platform::localPathOfFileURL(lastLoad_->file.deletingLastPathComponent());
    if (!path || !folder) return false;
    // Inside the folder, not the folder itself.
    const auto normal = std::filesystem::path(*path).lexically_normal().string();
    return platform::pathIsWithin(normal, *folder) && !platform::pathIsWithin(*folder, normal);
}

// The load of a document of the page's own the host let it go to: its end is the page's.
void PageHost::navigationStarted(const platform::Navigation& navigation) {
    // Starts of other navigations are ignored. On a match the new identifier replaces the old one,
    // so from here on only the followed document's end is reported.
    if (!following_ || !sameDocument(*following_, navigation.request().url)) return;
    following_.reset();
    documentNavigation_ = navigation.identifier();
    documentArrived_ = false;
}

void PageHost::navigationFinished(platform::WebView& webView, const platform::Navigation& navigation) {
    // If load 1 was replaced by load 2, a late finish of 1 stops here. The blank page stops here
    // too, as no identifier is recorded for it.
    if (documentNavigation_ != navigation.identifier()) return;
    documentArrived_ = true;
    client_.pageDidFinishLoading(webView);
}

void PageHost::navigationFailed(const platform::Navigation& navigation, const platform::WebError& error,
                                const char* function) {
    if (!documentNavigation_ || documentNavigation_ != navigation.identifier()) return;
    // Cleared before the client is told, because the client may start a new load from the callback
    // and clearing afterwards would wipe that load's state.
    documentNavigation_.reset();
    document_.reset();
    client_.pageDidFailLoading(function, error.localizedDescription);
}

void PageHost::contentProcessEnded() {
    // With no document, as after a failed load or on the blank page, there is nothing to bring
    // back.
    if (!document_) return;
    const double now = platform::Clock::shared().uptime();
    // A first loss asks the client to reload; a second within `reloadWindow` is reported as a
    // failure, which stops an endless crash and reload cycle. The time is updated on each loss, so
    // the window runs from the latest one.
    const bool again = lastLoss_ && now - *lastLoss_ < reloadWindow;
    lastLoss_ = now;
    logWarning(logLevel_, again ? "The page's content process ended again soon after a reload"
                                : "The page's content process ended: the page is loaded again",
               "webViewWebContentProcessDidTerminate(_:)", __LINE__);
    // Cleared before the client is called, as a reload begun inside the callback sets both again.
    // `lastLoad_` stays, so `reloadDocument()` still works.
    document_.reset();
    documentNavigation_.reset();
    if (again) {
        client_.pageDidFailLoading("webViewWebContentProcessDidTerminate(_:)", "the web content process ended");
    } else {
        client_.pageShouldReload();
    }
}

// ---- links ---------------------------------------------------------------------------------------

namespace {

// A link as the engine writes the one it follows: a URL of a host with no path gets the path "/".
std::optional<std::string> engineSpelling(const std::string& link) {
    auto url = platform::URL::make(link);
    if (!url) return std::nullopt;
    std::string text = url->absoluteString();
    const auto authority = text.find("://");
    if (url->host() && url->path().empty() && authority != std::string::npos) {
        const auto end = text.find_first_of("?#", authority + 3);
        text.insert(end == std::string::npos ? text.size() : end, "/");
    }
    return text;
}

// Two spellings of one link: the same text, or the same URL as the engine writes it.
bool sameLink(const std::string& one, const std::string& other) {
    // Also covers equal texts that do not parse as URLs; differing texts that do not parse never
    // match below.
    if (one == other) return true;
    auto oneSpelling = engineSpelling(one);
    return oneSpelling && oneSpelling == engineSpelling(other);
}

} // namespace

// One tap can be announced over two roads. The first announcement goes on; the same link over the
// other road within `sameTapSeconds` returns false. Two announcements over the same road both go
// on, as they count as separate taps.
bool PageHost::linkGoesOn(const std::string& target, LinkRoad road) {
    const double now = platform::Clock::shared().uptime();
    if (lastLink_ && lastLink_->road != road && now - lastLink_->at <= sameTapSeconds &&
        sameLink(lastLink_->target, target)) {
        // One remembered link swallows one echo at most: after that, the next announcement goes on
        // whichever road it takes.
        lastLink_.reset();
        return false;
    }
    lastLink_ = LastLink{target, road, now};
    return true;
}

// ---- messages ------------------------------------------------------------------------------------

std::optional<std::string> PageHost::refusalOf(const platform::FrameInfo& frame) const {
    if (frame.isMainFrame) {
        // The main frame is judged by its document's URL, other frames by origin. While
        // `document_` is empty, a frame with a known URL or origin is refused, so messages from a
        // page that failed or was replaced by the blank one do not get through.
        if (frame.documentURL && (!document_ || !sameDocument(*frame.documentURL, *document_)))
            return "comes from a document the library did not load";
        return std::nullopt;
    }
    if (frame.securityOrigin && (!document_ || *frame.securityOrigin != platform::SecurityOrigin::of(*document_)))
        return "comes from a frame of another origin";
    return std::nullopt;
}

void PageHost::receive(const platform::ScriptMessage& message) {
    // A refused message is reported with its name and the reason, and the client does not see it.
    if (auto reason = refusalOf(message.frameInfo)) {
        ScriptMessageEngine::report(ScriptMessageRefusal{message.name, "frame", *reason});
        return;
    }
    client_.pageDidPostMessage(message);
}

// ---- content media -------------------------------------------------------------------------------

std::vector<std::string> contentMediaFiles(const ContentProtocol& content) {
    // The set removes duplicates and sorts: b.mp4, a.mp4 and b.mp4 on different slides give a.mp4,
    // b.mp4. Null resources, other purposes and empty file names are left out.
    std::set<std::string> names;
    for (const auto& slide : content.slides())
        for (const auto& resource : slide.resources)
            if (resource && resource->purpose == PurposeType::vod && !resource->fileName.empty())
                names.insert(resource->fileName);
    return {names.begin(), names.end()};
}

} // namespace kestrevane
