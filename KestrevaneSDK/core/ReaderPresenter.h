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

class ReaderPresenter {
public:
    using BoolCompletion = std::function<void(bool)>;
    using Tags = std::vector<std::string>;
    virtual ~ReaderPresenter() = default;

    /// Shows a single story over `target`; `once` shows it only when it was never opened.
    /// `complete` gets true when it was shown, exactly once, on the main queue.
    virtual void showSingleStory(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                 bool once, std::optional<PanelSettings> panelSettings, BoolCompletion complete) = 0;
    /// Loads the onboarding feed with `tags` (already resolved: the host's or the settings')
    /// and shows its reader over `target`; true when shown.
    virtual void showOnboardings(const std::string& feed, int limit, std::shared_ptr<platform::ViewController> target,
                                 std::optional<Tags> tags, std::optional<PanelSettings> panelSettings,
                                 BoolCompletion complete) = 0;

    static std::shared_ptr<ReaderPresenter> fallback();
};

} // namespace kestrevane
