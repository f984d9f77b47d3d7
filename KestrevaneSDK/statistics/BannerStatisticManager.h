#pragma once
// The event collector of banners: a banner seen, and what a banner's slide script reports.
// Each stored event becomes one POST to "banner/" + the banner id + "/event/" + the event name
// under the API base URL (APIStatisticCollector.h). Records are kept under
// "iab_statistic_data"; what waits under "iab_statistic_temp_data" joins them at the next
// `startSending()`. Anonymous mode does not stop it (an anonymous user's id is not sent).
#include <memory>
#include <string>

#include "KestrevaneSDK/statistics/APIStatisticCollector.h"

namespace kestrevane {

template <class T>
class SharedService;

class BannerStatisticManager final : public APIStatisticCollector {
public:
    static constexpr const char* dataKey = "iab_statistic_data";
    static constexpr const char* tempDataKey = "iab_statistic_temp_data";

    /// The collector, made on first use over the standard user defaults.
    static BannerStatisticManager& shared();

    /// Records the event of the banner `bannerID` (any thread; applied on the main queue).
    void addEvent(std::string name, StatisticPayload payload, std::string bannerID);

private:
    friend struct StatisticsTestAccess;
    explicit BannerStatisticManager(platform::UserDefaults& defaults);
    static SharedService<BannerStatisticManager>& instance();
    static void resetShared();
};

} // namespace kestrevane
