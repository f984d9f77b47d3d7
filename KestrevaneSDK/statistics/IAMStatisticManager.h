#pragma once
// The event collector of in-app messages: a message opened or closed, and what its slide
// script reports. Each stored event becomes one POST to "inappmessaging/message/" + the message
// id + "/event/" + the event name under the API base URL (APIStatisticCollector.h). Records are
// kept under "iam_statistic_data"; what waits under "iam_statistic_temp_data" joins them at
// the next `startSending()`. Nothing is recorded or sent in anonymous mode.
#include <memory>
#include <string>

#include "KestrevaneSDK/statistics/APIStatisticCollector.h"

namespace kestrevane {

template <class T>
class SharedService;

class IAMStatisticManager final : public APIStatisticCollector {
public:
    static constexpr const char* dataKey = "iam_statistic_data";
    static constexpr const char* tempDataKey = "iam_statistic_temp_data";

    /// The collector, made on first use over the standard user defaults.
    static IAMStatisticManager& shared();

    /// Records the event of the message `messageID` (any thread; applied on the main queue).
    void addEvent(std::string name, StatisticPayload payload, std::string messageID);

private:
    friend struct StatisticsTestAccess;
    explicit IAMStatisticManager(platform::UserDefaults& defaults);
    static SharedService<IAMStatisticManager>& instance();
    static void resetShared();
};

} // namespace kestrevane
