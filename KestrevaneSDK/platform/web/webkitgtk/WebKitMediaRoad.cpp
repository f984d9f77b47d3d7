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
    const std::string source = scriptSource(rules_->site->baseURL());
    WebKitUserScript* script =
        webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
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
