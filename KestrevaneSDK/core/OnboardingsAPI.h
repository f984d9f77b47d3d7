#pragma once
// Onboardings shown over the application's top-most view controller (the entry object's
// `showAction` is left as it is). Without a top-most controller the completion receives
// false at once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/PanelSettings.h"

namespace kestrevane {

class OnboardingsAPI {
public:
    void showOnboarding(const std::string& feed, int limit, std::optional<std::vector<std::string>> tags,
                        std::optional<PanelSettings> panelSettings, std::function<void(bool)> complete);

private:
    friend class KestrevaneAPI;
    OnboardingsAPI() = default;
};

} // namespace kestrevane
