#pragma once
// Pictures of the pages that a view tree's web views show, for drawing the tree: a web view's
// page is drawn by its engine, so its picture is taken first (asynchronously) and handed to
// ViewRenderer. Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane::platform {

class View;
class WebView;

class WebSnapshots {
public:
    using Completion = std::function<void(std::shared_ptr<const WebSnapshots>)>;

    /// Asks every web view in `root`'s tree that is not hidden for a snapshot of its page.
    /// `done` gets the pictures on a later turn of the main queue, exactly once, when every
    /// web view has answered; a web view whose engine takes none (the headless one) or that
    /// failed is left out.
    static void take(const std::shared_ptr<View>& root, Completion done);

    /// Adds (or replaces) the PNG picture of `view`'s page.
    void add(const std::shared_ptr<const View>& view, Data png);
    /// The PNG picture of `view`'s page; null when none was taken.
    std::shared_ptr<const Data> png(const View& view) const;
    std::size_t count() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<const View> view;
        std::shared_ptr<const Data> png;
    };
    std::vector<Entry> entries_;
};

} // namespace kestrevane::platform
