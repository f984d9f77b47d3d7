/*
 * Gathers pictures of the web views in a tree and looks them up by view. The tree is walked first,
 * then each web view found is asked for a snapshot, and the answers share one state that counts
 * down to the completion. Entries hold their views weakly, so keeping the pictures keeps no view
 * alive.
 */
#include "KestrevaneSDK/platform/draw/WebSnapshots.h"

#include <optional>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/WebError.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::platform {

namespace {

void collectWebViews(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<WebView>>& out) {
    // Iterative, so that the depth of a tree costs no stack.
    std::vector<std::shared_ptr<View>> pending{view};
    while (!pending.empty()) {
        auto next = std::move(pending.back());
        pending.pop_back();
        // Skipping a hidden view also skips everything below it, since its subviews are never
        // pushed.
        if (!next || next->isHidden()) continue;
        if (auto web = std::dynamic_pointer_cast<WebView>(next)) out.push_back(web);
        const auto& children = next->subviews();
        // Pushed last to first because the stack pops from its end: subviews A, B are visited as
        // A, then B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
}

} // namespace

void WebSnapshots::take(const std::shared_ptr<View>& root, Completion done) {
    std::vector<std::shared_ptr<WebView>> webViews;
    collectWebViews(root, webViews);
    struct Gathering {
        std::shared_ptr<WebSnapshots> snapshots = std::make_shared<WebSnapshots>();
        std::size_t waiting = 0;
        Completion done;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->done = std::move(done);
    if (webViews.empty()) {
        // Queued even though there is nothing to wait for, so the completion does not run inside
        // this call.
        MainQueue::shared().async([gathering] {
            if (gathering->done) gathering->done(gathering->snapshots);
        });
        return;
    }
    // The full number is set before the first request, so an answer arriving during the loop
    // cannot bring it to zero early.
    gathering->waiting = webViews.size();
    for (const auto& web : webViews) {
        std::weak_ptr<const View> weak = web;
        web->takeSnapshot([gathering, weak](const std::optional<Data>& png, const std::optional<WebError>&) {
            if (png && !png->empty()) {
                // If the view has gone by now its picture is dropped, but the answer still counts
                // below.
                if (auto view = weak.lock()) gathering->snapshots->add(view, *png);
            }
            if (--gathering->waiting == 0 && gathering->done) {
                auto done = std::move(gathering->done);
                done(gathering->snapshots);
            }
        });
    }
}

void WebSnapshots::add(const std::shared_ptr<const View>& view, Data png) {
    if (!view) return;
    auto bytes = std::make_shared<const Data>(std::move(png));
    for (auto& entry : entries_) {
        // An expired entry locks to null and so cannot match the non-null view.
        if (entry.view.lock() == view) {
            entry.png = std::move(bytes);
            return;
        }
    }
    entries_.push_back({view, std::move(bytes)});
}

std::shared_ptr<const Data> WebSnapshots::png(const View& view) const {
    for (const auto& entry : entries_) {
        // Locking before comparing addresses keeps a new view, placed where a destroyed one was,
        // from getting the old picture.
        if (entry.view.lock().get() == &view) return entry.png;
    }
    return nullptr;
}

} // namespace kestrevane::platform
