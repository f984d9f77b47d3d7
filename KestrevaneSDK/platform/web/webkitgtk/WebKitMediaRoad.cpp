/*
 * Lets one page's media elements play addresses the engine's player would refuse, by swapping them
 * for addresses on a loopback site opened for that page. The constructor opens the site and starts
 * saving content rules that block the server outside it; the save ends on a later turn, and its
 * outcome is kept in Rules, which the road owns and the pending callback only watches. At a load,
 * loadStarting settles which local files the site's source may read, addScript adds the two
 * scripts that rewrite addresses, and whenRulesReady hands over the finished filter. With no site,
 * or after a failed save, addScript adds nothing and the filter handed over is null.
 */
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitMediaRoad.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/FileURL.h"
#include "KestrevaneSDK/platform/web/WebViewLoad.h"
#include "KestrevaneSDK/platform/web/WebViewMediaSource.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitBridgeScripts.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitValues.h"

namespace kestrevane::platform {

namespace {

// The text is passed as an argument to a fixed format, so a percent sign in an engine's error
// message is printed as it stands.
void roadLog(const std::string& text) {
    std::fprintf(stderr, "[KestrevaneSDK web engine] %s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace

// The page's rules, made once in the process's rule store and removed from it when they go,
// and the site they keep other pages off: without rules, no site.
struct WebKitMediaRoad::Rules : std::enable_shared_from_this<Rules> {
    // Set by the constructor and dropped by finish() when no filter came. addScript tests this
    // pointer alone, so a page without rules gets no rewriting scripts either.
    std::shared_ptr<LoopbackMediaServer::Site> site;
    // One owned reference, given up in the destructor. Callbacks given to whenRulesReady only
    // borrow it: one that keeps the filter past the life of Rules needs a reference of its own.
    WebKitUserContentFilter* filter = nullptr;
    // The key of the rules in the store, needed again to remove them; it stays empty when there is
    // no site.
    std::string identifier;
    // Means that the outcome is settled, not that rules exist: it is also true, with a null
    // filter, when no site was opened or the save failed.
    bool made = false;
    // True only once the store holds an entry under the identifier, so the destructor knows
    // whether there is something to remove.
    bool saved = false;
    // Callbacks that came before the outcome. If Rules goes first they are destroyed without being
    // called, since the save's callback then finds nothing to finish.
    std::vector<std::function<void(WebKitUserContentFilter*)>> waiting;

    // Covers a page that goes after its save ended. If it goes while the save is still running,
    // `saved` is false and nothing is removed here; the save's own callback then removes the
    // entry.
    ~Rules() {
        if (filter) webkit_user_content_filter_unref(filter);
        // The process is asked for only when there is an entry to remove, and both it and its
        // store may be missing by now, in which case the entry is left.
        auto* process = saved ? WebKitProcess::shared() : nullptr;
        if (process && process->ruleStore()) {
            // The removal ends after this object is gone, so its callback is given no pointer to
            // it and uses only the store it is handed.
            webkit_user_content_filter_store_remove(
                process->ruleStore(), identifier.c_str(), nullptr,
                [](GObject* store, GAsyncResult* result, gpointer) {
                    // Completes the asynchronous call; the null error argument means a failed
                    // removal is ignored.
                    webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
                },
                nullptr);
        }
    }
    // Settles the outcome, once, from the save's callback. It takes over the caller's reference to
    // the filter, which may be null. The parameter `made` hides the field of that name, hence
    // `this->made` below.
    void finish(WebKitUserContentFilter* made, bool stored) {
        filter = made;
        saved = stored;
        // Set before the callbacks run, so one that calls whenRulesReady again is answered at once
        // and does not join a list that has already been emptied.
        this->made = true;
        // Dropped before the callbacks run, so a callback that calls addScript on a page whose
        // rules failed already finds no site and adds nothing.
        if (!filter) site.reset();
        // The list is moved out first, so the loop walks a list of its own that nothing called
        // from it can change. Callbacks run in the order they were added.
        for (auto& each : std::exchange(waiting, {})) each(filter);
    }
};

// Whatever happens here, the object is usable afterwards: whenRulesReady answers at once with null
// if no site could be opened, and otherwise when the save below ends. The source gets only a weak
// pointer to the view, so the road does not keep the view alive.
WebKitMediaRoad::WebKitMediaRoad(std::weak_ptr<WebView> view)
    : source_(std::make_shared<WebViewMediaSource>(std::move(view))), rules_(std::make_shared<Rules>()) {
    auto* process = WebKitProcess::shared();
    // A reference to the field in Rules, so the assignment below stores the site where addScript
    // and finish() look for it.
    auto& site = rules_->site;
    // The store is checked before the site is opened: without a store there could be no rules, and
    // a site is not opened without them.
    site = process && process->ruleStore() ? LoopbackMediaServer::shared().open(source_) : nullptr;
    if (!site) {
        // Nothing will be saved, so the outcome is settled here; otherwise callbacks would wait
        // for a finish() that never comes.
        rules_->made = true;
        return;
    }
    // Counts up for the life of the process, so two pages never share an entry: the first page
    // with a site gets "media-1", the next "media-2". It has no lock and relies on this
    // constructor running on the main thread.
    static std::uint64_t made = 0;
    rules_->identifier = "media-" + std::to_string(++made);
    const std::string source = rulesSource(site->serverURL(), site->baseURL());
    // g_bytes_new copies the text, so the save does not depend on the local string, which ends
    // with this constructor.
    GBytes* bytes = g_bytes_new(source.data(), source.size());
    // What the callback needs when the save ends. The weak pointer keeps a pending save from
    // holding the rules of a page that has gone, and the identifier is a copy because the one in
    // Rules goes with it.
    struct Saving {
        std::weak_ptr<Rules> rules;
        std::string identifier;
    };
    // Returns at once; the lambda runs later from the main loop, when the road may already be
    // destroyed. It therefore captures nothing and reaches the rules only through the Saving it is
    // given.
    webkit_user_content_filter_store_save(
        process->ruleStore(), rules_->identifier.c_str(), bytes, nullptr,
        [](GObject* store, GAsyncResult* result, gpointer data) {
            // Takes back the object allocated for this call, so it is freed on every return below.
            std::unique_ptr<Saving> saving(static_cast<Saving*>(data));
            GError* error = nullptr;
            // Gives a reference that this callback owns, or null with `error` set. It has to end
            // up either in Rules or in the unref below.
            WebKitUserContentFilter* filter =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
            if (error) {
                roadLog(std::string("a page's media rules could not be made: ") + error->message);
                g_error_free(error);
            }
            // The locked pointer holds Rules until finish() returns, so a waiting callback may
            // destroy the road without destroying the list and filter being used.
            if (auto rules = saving->rules.lock()) {
                rules->finish(filter, filter != nullptr);
                return;
            }
            // The page went first: its rules go too.
            if (!filter) return;
            // No Rules is left to own the filter, so its reference is given up here.
            webkit_user_content_filter_unref(filter);
            // The destructor of Rules ran before `saved` could be set and removed nothing, so the
            // entry just written is removed here, by the copied identifier.
            webkit_user_content_filter_store_remove(
                WEBKIT_USER_CONTENT_FILTER_STORE(store), saving->identifier.c_str(), nullptr,
                [](GObject* from, GAsyncResult* removed, gpointer) {
                    webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(from), removed, nullptr);
                },
                nullptr);
        },
        new Saving{rules_, rules_->identifier});
    // Gives up only this function's reference; the running save holds its own.
    g_bytes_unref(bytes);
}

// Releasing the last reference to Rules is what removes the saved entry; nothing here waits for a
// save that is still running.
WebKitMediaRoad::~WebKitMediaRoad() = default;

// Each path that calls setReadableFiles replaces the earlier permission as a whole, with a folder
// or with a list of files, never both. The one path that leaves it alone is a local page loaded
// without a read access of its own.
void WebKitMediaRoad::loadStarting(const WebViewLoad& load) {
    // As the page's other reads (see WebKitPageAccess.cpp): below the read-access folder, or
    // the read-access file, or the page file and the listed files inside the read access.
    if (!load.readAccessURL) {
        // A web page loaded after a local one must not keep the local one's files, so they are
        // cleared here; a file URL skips the call and keeps them.
        if (!load.request.url.isFileURL()) source_->setReadableFiles(std::nullopt, {});
        return;
    }
    const auto root = localPathOfFileURL(*load.readAccessURL);
    // A read access that names no local path grants nothing, and what an earlier load was given is
    // cleared too.
    if (!root) {
        source_->setReadableFiles(std::nullopt, {});
        return;
    }
    std::error_code error;
    // With the error code the check does not throw; a path that is missing or cannot be examined
    // counts as not a folder and is handled as a single file below.
    const bool folder = std::filesystem::is_directory(*root, error);
    // Only a folder without a list opens everything below it. A list that is present but empty
    // does not take this path: it leaves just the page file.
    if (folder && !load.readableFiles) {
        source_->setReadableFiles(*root, {});
        return;
    }
    std::vector<std::string> files;
    // Keeps only paths that pathIsWithin places inside the read access. With a root of /site, a
    // page /site/index.html and listed files /site/a.mp4 and /other/b.mp4, the first two are kept
    // and the last is dropped.
    auto add = [&](const std::string& path) {
        if (pathIsWithin(path, *root)) files.push_back(path);
    };
    // When the read access is itself a file, that file is the whole permission: the page's address
    // and the listed files are not looked at.
    if (!folder) {
        add(*root);
    } else {
        if (auto page = localPathOfFileURL(load.request.url)) add(*page);
        // The list can be dereferenced without a check: a folder without one has already returned
        // above. Entries that are not local file addresses are skipped.
        for (const auto& file : *load.readableFiles)
            if (auto path = localPathOfFileURL(file)) add(*path);
    }
    source_->setReadableFiles(std::nullopt, std::move(files));
}

// Each call adds both scripts again, so it is meant for a manager whose scripts have just been
// cleared; a second call on the same one would make them run twice in a document.
void WebKitMediaRoad::addScript(WebKitUserContentManager* content) const {
    if (!rules_->site) return;
    const std::string& base = rules_->site->baseURL();
    const std::string source = scriptSource(base);
    // Runs in the library's world, where functions the page has replaced are not seen. Both
    // scripts go into all frames, and each leaves by itself in a frame whose origin differs from
    // the top one's.
    WebKitUserScript* script =
        webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The manager keeps a reference of its own, so the one from the constructor is given up.
    webkit_user_script_unref(script);
    const std::string pageSource = pageScriptSource(base);
    // No world is named, so this one runs in the page's own: only there can it replace the `src`
    // accessors, `play` and `Audio` that the page's scripts call. It must run at document start to
    // keep the original functions before a page script can change them.
    WebKitUserScript* pageScript = webkit_user_script_new(pageSource.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, pageScript);
    webkit_user_script_unref(pageScript);
}

// `ready` may run before this returns, so a caller must have its own state in order first. It gets
// null when there is no site or the save failed, and is never called if the road goes before the
// save ends.
void WebKitMediaRoad::whenRulesReady(std::function<void(WebKitUserContentFilter*)> ready) {
    if (!rules_->made) {
        rules_->waiting.push_back(std::move(ready));
        return;
    }
    ready(rules_->filter);
}

std::string WebKitMediaRoad::scriptSource(const std::string& base) {
    // Elements in the document whose address the player would not take are given the page's
    // site's address of it; the observer sees the parser's elements, a script's and its
    // changes of "src", before the element starts loading. It takes an address as the page's
    // own world does (pageScriptSource): resolved, encoded whole; an empty one, which the
    // player fails itself, is left as it is. The page's world learns from the change what the
    // element had been given.
    return "(function () {\n"
           "'use strict';\n"
           "try { if (window !== window.top && window.top.location.origin !== location.origin) return; }\n"
           "catch (error) { return; }\n"
           "var base = " +
           nlohmann::json(base).dump() +
           ";\n"
           "var playable = /^(https?|blob|data|mediastream):/i;\n"
           "var scheme = /^[a-z][a-z0-9+.\\-]*:/i;\n"
           "function take(element) {\n"
           "  if (!element.getAttribute('src')) return;\n"
           "  var address = element.src;\n"
           "  if (!address || playable.test(address) || !scheme.test(address)) return;\n"
           "  element.setAttribute('src', base + encodeURIComponent(address));\n"
           "}\n"
           "function visit(node) {\n"
           "  if (node.nodeType !== 1) return;\n"
           "  var name = node.localName;\n"
           "  if (name === 'video' || name === 'audio' || name === 'source') take(node);\n"
           "  if (node.firstElementChild) node.querySelectorAll('video[src], audio[src], source[src]').forEach(take);\n"
           "}\n"
           "new MutationObserver(function (records) {\n"
           "  for (var i = 0; i < records.length; ++i) {\n"
           "    var record = records[i];\n"
           "    if (record.type === 'attributes') {\n"
           "      var name = record.target.localName;\n"
           "      if (name === 'video' || name === 'audio' || name === 'source') take(record.target);\n"
           "    } else {\n"
           "      for (var j = 0; j < record.addedNodes.length; ++j) visit(record.addedNodes[j]);\n"
           "    }\n"
           "  }\n"
           "}).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['src']});\n"
           "})();\n";
}

// `given` finds the text to show in three steps: the element's record, if it still matches the
// current address; the last text taken to that address; then the address decoded from the path.
// `take` skips addresses already on the site, so repeated play() calls do not encode twice.
// `escaped` lets the engine quote the text in a probe: <b title=" is 10 characters and "></b> is
// 6, hence the cut. `learn` walks changes from last to first, so the old value of a later change
// is what the earlier one set; only the change that produced the present value is remembered.
std::string WebKitMediaRoad::pageScriptSource(const std::string& base) {
    // In the page's own world, where its scripts run: an address given to a media element by a
    // property, an attribute or the audio constructor is taken to the site as it is given, and
    // one the element got by any other way (markup made from text, an attribute node) when the
    // page asks the element to load or play. So the element never starts loading an address the
    // player refuses, and a play() the page asks for at once is not cut short by the address
    // changing under it. The functions it replaces are kept as they were when the document
    // began; a page that replaces them again only keeps its own media from playing.
    //
    // What the page reads of an element is what it gave, never the site's address: `src` the
    // address it gave, resolved (as it was resolved when it was taken); `currentSrc` the same of
    // the source chosen; the attribute (`getAttribute`, `getAttributeNS`, an attribute node's
    // value) the text as given; markup (`outerHTML`, `innerHTML`, `getHTML`, XMLSerializer)
    // with that text in place of the site's address; a mutation record's old value the same.
    // The text is kept per element as it is taken; what the library's own world took (see
    // scriptSource) is learnt from the change it made, by an observer of the "src" changes; an
    // element copied from one keeps the text of the last element given that address, and
    // anything else the address the site's path names.
    return "(function () {\n"
           "'use strict';\n"
           "try { if (window !== window.top && window.top.location.origin !== location.origin) return; }\n"
           "catch (error) { return; }\n"
           "var Media = window.HTMLMediaElement, Source = window.HTMLSourceElement;\n"
           "if (!Media || !Source) return;\n"
           "var base = " +
           nlohmann::json(base).dump() +
           ";\n"
           "var playable = /^(https?|blob|data|mediastream):/i;\n"
           "var scheme = /^[a-z][a-z0-9+.\\-]*:/i;\n"
           "var apply = Reflect.apply, construct = Reflect.construct, describe = Object.getOwnPropertyDescriptor;\n"
           "var define = Object.defineProperty, Address = URL, Text = String, encode = encodeURIComponent;\n"
           "var decode = decodeURIComponent, test = RegExp.prototype.test, lower = String.prototype.toLowerCase;\n"
           "var starts = String.prototype.startsWith, find = String.prototype.indexOf, cut = String.prototype.slice;\n"
           "var Records = WeakMap, records = new Records(), recordOf = Records.prototype.get, keepRecord = Records.prototype.set;\n"
           "var Texts = Map, texts = new Texts(), textOf = Texts.prototype.get, keepText = Texts.prototype.set;\n"
           "var has = Texts.prototype.has;\n"
           "var node = Node.prototype, element = Element.prototype, Attribute = window.Attr.prototype;\n"
           "var setAttribute = element.setAttribute, setAttributeNS = element.setAttributeNS;\n"
           "var getAttribute = element.getAttribute, getAttributeNS = element.getAttributeNS, select = element.querySelectorAll;\n"
           "var baseOf = describe(node, 'baseURI').get, kindOf = describe(node, 'nodeType').get;\n"
           "var mediaSrc = describe(Media.prototype, 'src'), sourceSrc = describe(Source.prototype, 'src');\n"
           "var attributeName = describe(Attribute, 'localName').get, attributeSpace = describe(Attribute, 'namespaceURI').get;\n"
           "var ownerOf = describe(Attribute, 'ownerElement').get, outerOf = describe(element, 'outerHTML').get;\n"
           "var Change = window.MutationRecord.prototype, changeType = describe(Change, 'type').get;\n"
           "var changeTarget = describe(Change, 'target').get, changeOld = describe(Change, 'oldValue').get;\n"
           "var changeName = describe(Change, 'attributeName').get, changeSpace = describe(Change, 'attributeNamespace').get;\n"
           "var play = Media.prototype.play, load = Media.prototype.load;\n"
           "var probe = apply(Document.prototype.createElement, document, ['b']);\n"
           "// Addresses on the page's site, and what they stand for.\n"
           "function isSite(value) { return typeof value === 'string' && apply(starts, value, [base]); }\n"
           "function isSrc(name) { return typeof name === 'string' && apply(lower, name, []) === 'src'; }\n"
           "function sited(target, value) {\n"
           "  var address;\n"
           "  if (value === '') return value;\n"
           "  try { address = new Address(value, apply(baseOf, target, [])).href; } catch (error) { return value; }\n"
           "  if (apply(test, playable, [address]) || !apply(test, scheme, [address])) return value;\n"
           "  return base + encode(address);\n"
           "}\n"
           "function named(value) {\n"
           "  try { return decode(apply(cut, value, [base.length])); } catch (error) { return value; }\n"
           "}\n"
           "function given(target, value) {\n"
           "  var record = target ? apply(recordOf, records, [target]) : undefined;\n"
           "  if (record && record.taken === value) return record.text;\n"
           "  var text = apply(textOf, texts, [value]);\n"
           "  return text === undefined ? named(value) : text;\n"
           "}\n"
           "function remember(target, text, taken) {\n"
           "  apply(keepRecord, records, [target, {text: text, taken: taken}]);\n"
           "  apply(keepText, texts, [taken, text]);\n"
           "}\n"
           "function taking(target, value) {\n"
           "  if (typeof value === 'symbol') return value;\n"
           "  var text = Text(value), taken = sited(target, text);\n"
           "  if (taken !== text) remember(target, text, taken);\n"
           "  return taken;\n"
           "}\n"
           "function take(target) {\n"
           "  var text = apply(getAttribute, target, ['src']);\n"
           "  if (text === null || isSite(text)) return;\n"
           "  var taken = taking(target, text);\n"
           "  if (taken !== text) apply(setAttribute, target, ['src', taken]);\n"
           "}\n"
           "function takeAll(media) {\n"
           "  take(media);\n"
           "  var sources = apply(select, media, ['source[src]']);\n"
           "  for (var i = 0; i < sources.length; ++i) take(sources[i]);\n"
           "}\n"
           "function escaped(text) {\n"
           "  apply(setAttribute, probe, ['title', text]);\n"
           "  var markup = apply(outerOf, probe, []);\n"
           "  return apply(cut, markup, [10, markup.length - 6]);\n"
           "}\n"
           "function shownMarkup(markup) {\n"
           "  if (typeof markup !== 'string' || apply(find, markup, [base]) < 0) return markup;\n"
           "  var shown = '', from = 0, at;\n"
           "  while ((at = apply(find, markup, [base, from])) >= 0) {\n"
           "    var end = apply(find, markup, ['\"', at]);\n"
           "    if (at === 0 || markup[at - 1] !== '\"' || end < 0) {\n"
           "      shown += apply(cut, markup, [from, at + base.length]);\n"
           "      from = at + base.length;\n"
           "      continue;\n"
           "    }\n"
           "    shown += apply(cut, markup, [from, at]) + escaped(given(null, apply(cut, markup, [at, end])));\n"
           "    from = end;\n"
           "  }\n"
           "  return shown + apply(cut, markup, [from]);\n"
           "}\n"
           "function shownAttribute(attribute, value) {\n"
           "  if (!isSite(value) || apply(attributeName, attribute, []) !== 'src' || apply(attributeSpace, attribute, []) !== null) return value;\n"
           "  return given(apply(ownerOf, attribute, []), value);\n"
           "}\n"
           "// Replacing the page's functions and accessors.\n"
           "function replace(target, name, value) {\n"
           "  var was = describe(target, name) || {value: value, writable: true, enumerable: true, configurable: true};\n"
           "  if ('value' in was) was.value = value; else was.set = value;\n"
           "  define(target, name, was);\n"
           "}\n"
           "function reading(target, name, shown) {\n"
           "  var was = describe(target, name);\n"
           "  if (!was || !was.get) return;\n"
           "  var get = was.get;\n"
           "  was.get = describe({ get [name]() { return shown(this, apply(get, this, [])); } }, name).get;\n"
           "  define(target, name, was);\n"
           "}\n"
           "function calling(target, name, shown) {\n"
           "  var was = describe(target, name);\n"
           "  if (!was || typeof was.value !== 'function') return;\n"
           "  var method = was.value;\n"
           "  replace(target, name, { [name]() { return shown(this, apply(method, this, arguments)); } }[name]);\n"
           "}\n"
           "[[Media, mediaSrc], [Source, sourceSrc]].forEach(function (pair) {\n"
           "  var prototype = pair[0].prototype, src = pair[1];\n"
           "  define(prototype, 'src', {\n"
           "    get: describe({ get src() {\n"
           "      var text = apply(getAttribute, this, ['src']);\n"
           "      return isSite(text) ? named(text) : apply(src.get, this, []);\n"
           "    } }, 'src').get,\n"
           "    set: describe({ set src(value) { apply(src.set, this, [taking(this, value)]); } }, 'src').set,\n"
           "    enumerable: src.enumerable, configurable: true});\n"
           "  replace(prototype, 'setAttribute', { setAttribute(name, value) {\n"
           "    if (arguments.length >= 2 && isSrc(name)) return apply(setAttribute, this, [name, taking(this, value)]);\n"
           "    return apply(setAttribute, this, arguments);\n"
           "  } }.setAttribute);\n"
           "  replace(prototype, 'setAttributeNS', { setAttributeNS(space, name, value) {\n"
           "    if (arguments.length >= 3 && (space === null || space === undefined || space === '') && name === 'src')\n"
           "      return apply(setAttributeNS, this, [space, name, taking(this, value)]);\n"
           "    return apply(setAttributeNS, this, arguments);\n"
           "  } }.setAttributeNS);\n"
           "});\n"
           "reading(Media.prototype, 'currentSrc', function (target, value) { return isSite(value) ? named(value) : value; });\n"
           "replace(element, 'getAttribute', { getAttribute(name) {\n"
           "  var value = apply(getAttribute, this, arguments);\n"
           "  return isSite(value) && isSrc(name) ? given(this, value) : value;\n"
           "} }.getAttribute);\n"
           "replace(element, 'getAttributeNS', { getAttributeNS(space, name) {\n"
           "  var value = apply(getAttributeNS, this, arguments);\n"
           "  if (!isSite(value) || !(space === null || space === undefined || space === '') || name !== 'src') return value;\n"
           "  return given(this, value);\n"
           "} }.getAttributeNS);\n"
           "reading(Attribute, 'value', shownAttribute);\n"
           "['nodeValue', 'textContent'].forEach(function (name) {\n"
           "  var was = describe(node, name);\n"
           "  if (!was || !was.get) return;\n"
           "  define(Attribute, name, {get: describe({ get [name]() {\n"
           "    var value = apply(was.get, this, []);\n"
           "    return apply(kindOf, this, []) === 2 ? shownAttribute(this, value) : value;\n"
           "  } }, name).get, set: was.set, enumerable: was.enumerable, configurable: true});\n"
           "});\n"
           "function markupOf(target, markup) { return shownMarkup(markup); }\n"
           "reading(element, 'outerHTML', markupOf);\n"
           "reading(element, 'innerHTML', markupOf);\n"
           "if (window.ShadowRoot) reading(ShadowRoot.prototype, 'innerHTML', markupOf);\n"
           "calling(element, 'getHTML', markupOf);\n"
           "if (window.ShadowRoot) calling(ShadowRoot.prototype, 'getHTML', markupOf);\n"
           "if (window.XMLSerializer) calling(XMLSerializer.prototype, 'serializeToString', markupOf);\n"
           "reading(Change, 'oldValue', function (change, value) {\n"
           "  if (!isSite(value) || apply(changeName, change, []) !== 'src' || apply(changeSpace, change, []) !== null) return value;\n"
           "  return given(null, value);\n"
           "});\n"
           "replace(Media.prototype, 'play', { play() {\n"
           "  try { takeAll(this); } catch (error) {}\n"
           "  return apply(play, this, arguments);\n"
           "} }.play);\n"
           "replace(Media.prototype, 'load', { load() {\n"
           "  try { takeAll(this); } catch (error) {}\n"
           "  return apply(load, this, arguments);\n"
           "} }.load);\n"
           "if (typeof window.Audio === 'function') {\n"
           "  var Audio = window.Audio, made = new Proxy(Audio, { construct: function (target, values, from) {\n"
           "    var audio = construct(target, values, from === made ? target : from);\n"
           "    try { take(audio); } catch (error) {}\n"
           "    return audio;\n"
           "  } });\n"
           "  replace(window, 'Audio', made);\n"
           "}\n"
           "// What the library's own world gave an element the parser or a script made: the text it had.\n"
           "function learn(changes) {\n"
           "  var after = new Texts();\n"
           "  for (var i = changes.length - 1; i >= 0; --i) {\n"
           "    var change = changes[i];\n"
           "    if (apply(changeType, change, []) !== 'attributes' || apply(changeSpace, change, []) !== null) continue;\n"
           "    var target = apply(changeTarget, change, []), old = apply(changeOld, change, []);\n"
           "    var now = apply(getAttribute, target, ['src']);\n"
           "    var next = apply(has, after, [target]) ? apply(textOf, after, [target]) : now;\n"
           "    apply(keepText, after, [target, old]);\n"
           "    if (next !== now || !isSite(now) || typeof old !== 'string' || isSite(old)) continue;\n"
           "    var record = apply(recordOf, records, [target]);\n"
           "    if ((!record || record.taken !== now) && sited(target, old) === now) remember(target, old, now);\n"
           "  }\n"
           "}\n"
           "apply(window.MutationObserver.prototype.observe, new window.MutationObserver(function (changes) {\n"
           "  try { learn(changes); } catch (error) {}\n"
           "}), [document, {subtree: true, attributes: true, attributeFilter: ['src'], attributeOldValue: true}]);\n"
           "})();\n";
}

// Rules apply in order, so the exception for `base` must come last: it cancels the blocks before
// it, and placed first it would cancel nothing. The "^" ties a pattern to the start of an address,
// so one that merely carries the server's address in its query is not matched.
std::string WebKitMediaRoad::rulesSource(const std::string& server, const std::string& base) {
    // The server is blocked, by its address and its name, but below the page's own site.
    nlohmann::json list = nlohmann::json::array();
    std::string named = server;
    if (const auto at = named.find("127.0.0.1"); at != std::string::npos) named.replace(at, 9, "localhost");
    for (const auto& origin : {server, named})
        list.push_back({{"trigger", {{"url-filter", "^" + ruleLiteral(origin)}}}, {"action", {{"type", "block"}}}});
    // Filters ignore case unless told otherwise, and the site's path is what sets one page apart
    // from another, so the exception asks for an exact match. The nested braces matter: the JSON
    // library turns a list of pairs that start with a string into an object.
    list.push_back({{"trigger", {{"url-filter", "^" + ruleLiteral(base)}, {"url-filter-is-case-sensitive", true}}},
                    {"action", {{"type", "ignore-previous-rules"}}}});
    return list.dump();
}

} // namespace kestrevane::platform
