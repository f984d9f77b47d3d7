#pragma once
// What the network client tells the statistics senders about a session it opened: whether
// the session allows each kind of statistics, and the user and session they speak for. The
// reading statistics hear of their permission through ReadingStatistics. Implemented by the
// statistics area, registered at start-up.
//
// Not registered: no statistics are sent.
#include <memory>
#include <optional>
#include <string>

namespace kestrevane {

class StatisticsSink {
public:
    virtual ~StatisticsSink() = default;
    /// Whether the session allows the event, in-app message and banner statistics.
    virtual void setEventStatisticsAllowed(bool allowed) = 0;
    virtual void setIAMStatisticsAllowed(bool allowed) = 0;
    virtual void setBannerStatisticsAllowed(bool allowed) = 0;
    /// Give the event, in-app message and banner senders the user and session they speak for,
    /// and let them start sending.
    virtual void startEventStatistics(std::optional<std::string> userID, std::string sessionID) = 0;
    virtual void startIAMStatistics(std::optional<std::string> userID, std::string sessionID) = 0;
    virtual void startBannerStatistics(std::optional<std::string> userID, std::string sessionID) = 0;

    static std::shared_ptr<StatisticsSink> fallback();
};

} // namespace kestrevane
