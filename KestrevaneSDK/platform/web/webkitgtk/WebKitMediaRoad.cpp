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

void roadLog(const std::string& text) {
    std::fprintf(stderr, "[KestrevaneSDK web engine] %s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace

// The page's rules, made once in the process's rule store and removed from it when they go,
// and the site they keep other pages off: without rules, no site.
struct WebKitMediaRoad::Rules : std::enable_shared_from_this<Rules> {
    std::shared_ptr<LoopbackMediaServer::Site> site;
    WebKitUserContentFilter* filter = nullptr;
    std::string identifier;
    bool made = false;
    bool saved = false;
    std::vector<std::function<void(WebKitUserContentFilter*)>> waiting;

    ~Rules() {
        if (filter) webkit_user_content_filter_unref(filter);
        auto* process = saved ? WebKitProcess::shared() : nullptr;
        if (process && process->ruleStore()) {
            webkit_user_content_filter_store_remove(
                process->ruleStore(), identifier.c_str(), nullptr,
                [](GObject* store, GAsyncResult* result, gpointer) {
                    webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
                },
                nullptr);
        }
    }
    void finish(WebKitUserContentFilter* made, bool stored) {
        filter = made;
        saved = stored;
        this->made = true;
        if (!filter) site.reset();
        for (auto& each : std::exchange(waiting, {})) each(filter);
    }
};

WebKitMediaRoad::WebKitMediaRoad(std::weak_ptr<WebView> view)
    : source_(std::make_shared<WebViewMediaSource>(std::move(view))), rules_(std::make_shared<Rules>()) {
    auto* process = WebKitProcess::shared();
    auto& site = rules_->site;
    site = process && process->ruleStore() ? LoopbackMediaServer::shared().open(source_) : nullptr;
    if (!site) {
        rules_->made = true;
        return;
    }
    static std::uint64_t made = 0;
    rules_->identifier = "media-" + std::to_string(++made);
    const std::string source = rulesSource(site->serverURL(), site->baseURL());
    GBytes* bytes = g_bytes_new(source.data(), source.size());
    struct Saving {
        std::weak_ptr<Rules> rules;
        std::string identifier;
    };
    webkit_user_content_filter_store_save(
        process->ruleStore(), rules_->identifier.c_str(), bytes, nullptr,
        [](GObject* store, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Saving> saving(static_cast<Saving*>(data));
            GError* error = nullptr;
            WebKitUserContentFilter* filter =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
            if (error) {
                roadLog(std::string("a page's media rules could not be made: ") + error->message);
                g_error_free(error);
            }
            if (auto rules = saving->rules.lock()) {
                rules->finish(filter, filter != nullptr);
                return;
            }
            // The page went first: its rules go too.
            if (!filter) return;
            webkit_user_content_filter_unref(filter);
            webkit_user_content_filter_store_remove(
                WEBKIT_USER_CONTENT_FILTER_STORE(store), saving->identifier.c_str(), nullptr,
                [](GObject* from, GAsyncResult* removed, gpointer) {
                    webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(from), removed, nullptr);
                },
                nullptr);
        },
        new Saving{rules_, rules_->identifier});
    g_bytes_unref(bytes);
}

WebKitMediaRoad::~WebKitMediaRoad() = default;

void WebKitMediaRoad::loadStarting(const WebViewLoad& load) {
    // As the page's other reads (see WebKitPageAccess.cpp): below the read-access folder, or
    // the read-access file, or the page file and the listed files inside the read access.
    if (!load.readAccessURL) {
        if (!load.request.url.isFileURL()) source_->setReadableFiles(std::nullopt, {});
        return;
    }
    const auto root = localPathOfFileURL(*load.readAccessURL);
    if (!root) {
        source_->setReadableFiles(std::nullopt, {});
        return;
    }
    std::error_code error;
    const bool folder = std::filesystem::is_directory(*root, error);
    if (folder && !load.readableFiles) {
        source_->setReadableFiles(*root, {});
        return;
    }
    std::vector<std::string> files;
    auto add = [&](const std::string& path) {
        if (pathIsWithin(path, *root)) files.push_back(path);
    };
    if (!folder) {
        add(*root);
    } else {
        if (auto page = localPathOfFileURL(load.request.url)) add(*page);
        for (const auto& file : *load.readableFiles)
            if (auto path = localPathOfFileURL(file)) add(*path);
    }
    source_->setReadableFiles(std::nullopt, std::move(files));
}

void WebKitMediaRoad::addScript(WebKitUserContentManager* content) const {
    if (!rules_->site) return;
    const std::string& base = rules_->site->baseURL();
    const std::string source = scriptSource(base);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string pageSource = pageScriptSource(base);
    WebKitUserScript* pageScript = webkit_user_script_new(pageSource.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, pageScript);
    webkit_user_script_unref(pageScript);
}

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
    // changes of "src", before the element starts loading.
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
           "  if (!element.hasAttribute('src')) return;\n"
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

std::string WebKitMediaRoad::pageScriptSource(const std::string& base) {
    // In the page's own world, where its scripts run: an address given to a media element by a
    // property, an attribute or the audio constructor is taken to the site as it is given, and
    // one the element got by any other way (markup made from text, an attribute node) when the
    // page asks the element to load or play. So the element never starts loading an address the
    // player refuses, and a play() the page asks for at once is not cut short by the address
    // changing under it. The functions it replaces are kept as they were when the document
    // began; a page that replaces them again only keeps its own media from playing.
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
           "var test = RegExp.prototype.test, lower = String.prototype.toLowerCase;\n"
           "var element = Element.prototype, setAttribute = element.setAttribute, setAttributeNS = element.setAttributeNS;\n"
           "var hasAttribute = element.hasAttribute, select = element.querySelectorAll;\n"
           "var baseOf = describe(Node.prototype, 'baseURI').get;\n"
           "var mediaSrc = describe(Media.prototype, 'src'), sourceSrc = describe(Source.prototype, 'src');\n"
           "var play = Media.prototype.play, load = Media.prototype.load;\n"
           "function sited(node, value) {\n"
           "  if (typeof value === 'symbol') return value;\n"
           "  var address;\n"
           "  try { address = new Address(Text(value), apply(baseOf, node, [])).href; } catch (error) { return value; }\n"
           "  if (apply(test, playable, [address]) || !apply(test, scheme, [address])) return value;\n"
           "  return base + encode(address);\n"
           "}\n"
           "function take(node, src) {\n"
           "  if (!apply(hasAttribute, node, ['src'])) return;\n"
           "  var address = apply(src.get, node, []), taken = sited(node, address);\n"
           "  if (taken !== address) apply(setAttribute, node, ['src', taken]);\n"
           "}\n"
           "function takeAll(media) {\n"
           "  take(media, mediaSrc);\n"
           "  var sources = apply(select, media, ['source[src]']);\n"
           "  for (var i = 0; i < sources.length; ++i) take(sources[i], sourceSrc);\n"
           "}\n"
           "function isSrc(name) { return typeof name === 'string' && apply(lower, name, []) === 'src'; }\n"
           "function replace(target, name, value) {\n"
           "  var was = describe(target, name) || {value: value, writable: true, enumerable: true, configurable: true};\n"
           "  if ('value' in was) was.value = value; else was.set = value;\n"
           "  define(target, name, was);\n"
           "}\n"
           "[[Media, mediaSrc], [Source, sourceSrc]].forEach(function (pair) {\n"
           "  var prototype = pair[0].prototype, src = pair[1];\n"
           "  replace(prototype, 'src', describe({ set src(value) { apply(src.set, this, [sited(this, value)]); } }, 'src').set);\n"
           "  replace(prototype, 'setAttribute', { setAttribute(name, value) {\n"
           "    if (arguments.length >= 2 && isSrc(name)) return apply(setAttribute, this, [name, sited(this, value)]);\n"
           "    return apply(setAttribute, this, arguments);\n"
           "  } }.setAttribute);\n"
           "  replace(prototype, 'setAttributeNS', { setAttributeNS(space, name, value) {\n"
           "    if (arguments.length >= 3 && (space === null || space === undefined || space === '') && name === 'src')\n"
           "      return apply(setAttributeNS, this, [space, name, sited(this, value)]);\n"
           "    return apply(setAttributeNS, this, arguments);\n"
           "  } }.setAttributeNS);\n"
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
           "    try { take(audio, mediaSrc); } catch (error) {}\n"
           "    return audio;\n"
           "  } });\n"
           "  replace(window, 'Audio', made);\n"
           "}\n"
           "})();\n";
}

std::string WebKitMediaRoad::rulesSource(const std::string& server, const std::string& base) {
    // The server is blocked, by its address and its name, but below the page's own site.
    nlohmann::json list = nlohmann::json::array();
    std::string named = server;
    if (const auto at = named.find("127.0.0.1"); at != std::string::npos) named.replace(at, 9, "localhost");
    for (const auto& origin : {server, named})
        list.push_back({{"trigger", {{"url-filter", "^" + ruleLiteral(origin)}}}, {"action", {{"type", "block"}}}});
    list.push_back({{"trigger", {{"url-filter", "^" + ruleLiteral(base)}, {"url-filter-is-case-sensitive", true}}},
                    {"action", {{"type", "ignore-previous-rules"}}}});
    return list.dump();
}

} // namespace kestrevane::platform
