#pragma once
// Single stories shown over the application's top-most view controller. Without one the
// completion receives false at once and nothing else happens.
#include <functional>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/PanelSettings.h"

namespace kestrevane {

class SingleStoryAPI {
public:
    void showStory(const std::string& storyID, std::optional<PanelSettings> panelSettings,
                   std::function<void(bool)> complete);
    void showStoryOnce(const std::string& storyID, std::optional<PanelSettings> panelSettings,
                       std::function<void(bool)> complete);

private:
    friend class KestrevaneAPI;
    SingleStoryAPI() = default;
};

} // namespace kestrevane
