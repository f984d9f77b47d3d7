#pragma once
// The demo's pictures of what the user sees: each one a numbered PNG file ("NN-what.png") in
// one folder, with an index.html beside them that shows them in order with their captions.
// A picture of a window draws its whole view tree, each web view by a snapshot of its page
// taken from the web engine; a picture of a page is that page's own snapshot.
//
// This is the demo's own tooling, not a host's: it draws through the platform layer's view
// renderer, which the library's public header does not offer. Main thread only; each picture
// pumps the main queue while the engine takes its snapshots.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrevane::platform {
class View;
class WebView;
} // namespace kestrevane::platform

/// Why this process runs no page scripts ("" when its web engine runs them): the demo's pages
/// play their side of the library's bridges themselves, so without a running engine the demo
/// cannot show them.
std::string pageEngineProblem();

class ScreenAlbum {
public:
    /// Pictures go to `folder`, which is made (emptied first when it holds anything).
    explicit ScreenAlbum(std::filesystem::path folder);

    /// Draws `root` (a window gives the whole screen) as the next picture, named `what`.
    /// Prints where it went; false, with the reason printed, when it could not be drawn.
    bool window(const std::shared_ptr<kestrevane::platform::View>& root, const std::string& what,
                const std::string& caption);
    /// The engine's snapshot of `page` as the next picture, named `what`; false, with the
    /// reason printed, when the engine took none.
    bool page(const std::shared_ptr<kestrevane::platform::WebView>& page, const std::string& what,
              const std::string& caption);

    /// Writes index.html beside the pictures; its path, or "" when it could not be written.
    std::string writeIndex() const;
    const std::filesystem::path& folder() const { return folder_; }
    std::size_t count() const { return shots_.size(); }

private:
    struct Shot {
        std::string file;
        std::string caption;
    };
    std::string nextName(const std::string& what) const;
    bool keep(const std::string& file, const std::string& caption);

    std::filesystem::path folder_;
    std::vector<Shot> shots_;
};
