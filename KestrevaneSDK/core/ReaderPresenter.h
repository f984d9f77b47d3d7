#pragma once
// Shows the single-story and onboarding readers the entry object is asked for (its own checks
// of the configuration already passed); implemented by the reader area, registered at
// start-up.
//
// Not registered: nothing is shown (false).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/PanelSettings.h"

namespace kestrevane {

namespace platform {
class ViewController;
}

/// Who asks for a single story. Every form runs the same show; they differ in whether the
/// caller hears the outcome (only the host's form has a completion) and in what runs again
/// after a held single reader had to be closed first (the host's form, with the caller's
/// completion or an empty one) or was not on screen (the calling form again).
enum class SingleShowForm { hostDelegate, reader, gameReader, bannerView, storyUGCView, storyView };

class ReaderPresenter {
public:
    using BoolCompletion = std::function<void(bool)>;
    using Tags = std::vector<std::string>;
    virtual ~ReaderPresenter() = default;

    /// Shows a single story over `target`; `once` shows it only when it was never opened.
    /// `complete` gets true when it was shown, exactly once, on the main queue.
    virtual void showSingleStory(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                 bool once, std::optional<PanelSettings> panelSettings, BoolCompletion complete) = 0;
    /// The same show for one of the library's own callers (`form`); the host's form is
    /// `showSingleStory`.
    virtual void showSingleFor(SingleShowForm form, const std::string& storyID,
                               std::shared_ptr<platform::ViewController> target, bool once,
                               std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
        (void)form;
        showSingleStory(storyID, std::move(target), once, std::move(panelSettings), std::move(complete));
    }
    /// Loads the onboarding feed with `tags` (already resolved: the host's or the settings')
    /// and shows its reader over `target`; true when shown.
    virtual void showOnboardings(const std::string& feed, int limit, std::shared_ptr<platform::ViewController> target,
                                 std::optional<Tags> tags, std::optional<PanelSettings> panelSettings,
                                 BoolCompletion complete) = 0;

    static std::shared_ptr<ReaderPresenter> fallback();
};

} // namespace kestrevane
