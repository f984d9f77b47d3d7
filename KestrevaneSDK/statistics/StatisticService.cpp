#include "KestrevaneSDK/statistics/StatisticService.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/statistics/SharedService.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSTimer.h"

namespace kestrevane {

namespace {

// A story id text as the number the rows carry: decimal digits with an optional leading "+" or
// "-", nothing else; nullopt for anything else (also beyond 64 bits).
std::optional<std::int64_t> readingStoryNumber(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Whether the network client has a session a batch can be sent for: the current one, or the
// one kept aside while a reader was open.
bool hasReadingSession(const NetworkService& network) {
    return network.session().has_value() || network.deferredSettingsAndSession().has_value();
}

std::string readingSessionID(const NetworkService& network) {
    auto session = network.session();
    return session ? session->id : std::string();
}

void logDroppedRows(std::size_t count) {
    if (count == 0) return;
    logWarning(KSVLogLevel::network,
               std::to_string(count) + " reading statistic rows were dropped: more than " +
                   std::to_string(StatisticService::maxKeptRows) + " waited to be sent",
               "addSlideEvent(_:storyID:slideIndex:)", __LINE__);
}

} // namespace

SharedService<StatisticService>& StatisticService::instance() {
    // Never destroyed: notifications and completions may still arrive while the process exits.
    static auto* service = new SharedService<StatisticService>([] {
        auto created = std::make_shared<StatisticService>();
        Kestrevane& entry = Kestrevane::shared();
        if (!entry.isStatisticDisabled() && !entry.isAnonymous.load()) created->addObservers();
        return created;
    });
    return *service;
}

StatisticService& StatisticService::shared() { return *instance().get(); }

void StatisticService::resetShared() { instance().reset(); }

StatisticService::StatisticService() : statisticPageReadStartTime_(platform::Clock::shared().uptime()) {}

StatisticService::~StatisticService() {
    if (statisticTimer_) statisticTimer_->invalidate();
}

// ---- rows -----------------------------------------------------------------------------------

bool StatisticService::recording() const {
    Kestrevane& entry = Kestrevane::shared();
    return !entry.isStatisticDisabled() && !entry.isAnonymous.load();
}

void StatisticService::addSlideEvent(int event, const std::string& storyID, int slideIndex) {
    if (!recording()) return;
    const double now = platform::Clock::shared().uptime();
    const auto story = readingStoryNumber(storyID);
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        if (!sendStatistic_) return;
        if (!story) {
            statisticPageReadStartTime_ = now;
            return;
        }
        // A hair over a whole millisecond keeps 0.041 s at 41 ms whatever the binary fractions.
        const auto milliseconds =
            static_cast<std::int64_t>(std::floor((now - statisticPageReadStartTime_) * 1000 + 1e-6));
        if (milliseconds < shortestReadingMilliseconds) return;
        data_.push_back({event, statisticDataIndex_, *story, slideIndex, milliseconds});
        dropped = dropOldestLocked();
        if (event == 2) secondActionIndex_ = statisticDataIndex_;
        statisticPageReadStartTime_ = now;
        ++statisticDataIndex_;
    }
    logDroppedRows(dropped);
    startTimer();
}

void StatisticService::addImpression(const std::string& storyID, const std::shared_ptr<const FeedStories>& feed,
                                     const std::string& source) {
    if (!recording()) return;
    const auto story = readingStoryNumber(storyID);
    if (!story) return;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        if (!sendStatistic_ || !showingIDs_.insert(storyID).second) return;
        data_.push_back({5, statisticDataIndex_, *story});
        dropped = dropOldestLocked();
        ++statisticDataIndex_;
    }
    logDroppedRows(dropped);
    StatisticPayload payload{{"i", storyID}, {"w", source}, {"f", ""}};
    if (feed && feed->id) payload["f"] = std::to_string(*feed->id);
    StatisticManager::shared().addEvent("view", std::move(payload), false);
    startTimer();
}

std::string StatisticService::rowsJSON(const std::vector<Row>& rows) {
    std::string text;
    text.reserve(rows.size() * 32 + 2);
    char number[24];
    text += '[';
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) text += ',';
        text += '[';
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            if (i > 0) text += ',';
            auto [end, error] = std::to_chars(number, number + sizeof number, rows[r][i]);
            (void)error;
            text.append(number, end);
        }
        text += ']';
    }
    text += ']';
    return text;
}

std::string StatisticService::rowsHash(const std::vector<Row>& rows, const std::string& sessionID) {
    std::string hash = MD5(rowsJSON(rows) + sessionID);
    std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return std::tolower(c); });
    return hash;
}

// ---- sending --------------------------------------------------------------------------------

void StatisticService::flush() {
    auto& network = NetworkService::shared();
    std::vector<Row> rows;
    {
        std::lock_guard lock(mutex_);
        // Without a session the rows wait for the next one.
        if (data_.empty() || !hasReadingSession(network)) return;
        rows = std::exchange(data_, {});
        std::string hash = rowsHash(rows, readingSessionID(network));
        if (hash == lastDataHash_) return; // the same batch for the same session: a repeat
        lastDataHash_ = std::move(hash);
    }
    std::weak_ptr<StatisticService> weak = weak_from_this();
    network.sendStatisticV1(std::move(rows), false, [weak](bool success, NetworkService::StatisticRows unsent) {
        if (auto self = weak.lock()) self->sendCompletion(success, std::move(unsent));
    });
}

void StatisticService::stop() {
    auto& network = NetworkService::shared();
    std::shared_ptr<platform::Timer> timer;
    std::vector<Row> rows;
    {
        std::lock_guard lock(mutex_);
        // Without a session nothing is closed; the rows wait for the next one.
        if (!hasReadingSession(network)) return;
        timer = std::move(statisticTimer_);
        rows = std::exchange(data_, {});
        lastDataHash_ = rowsHash(rows, readingSessionID(network));
        statisticDataIndex_ = 0;
        showingIDs_.clear();
    }
    if (timer) timer->invalidate();
    std::weak_ptr<StatisticService> weak = weak_from_this();
    network.sendStatisticV1(std::move(rows), true, [weak](bool success, NetworkService::StatisticRows unsent) {
        if (auto self = weak.lock()) self->sendCompletion(success, std::move(unsent));
    });
}

std::size_t StatisticService::dropOldestLocked() {
    if (data_.size() <= maxKeptRows) return 0;
    const std::size_t dropped = data_.size() - maxKeptRows;
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(dropped));
    return dropped;
}

void StatisticService::sendCompletion(bool success, std::vector<Row> unsentRows) {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        if (success) {
            lastUpdateTime_ = platform::Clock::shared().now();
            return;
        }
        lastDataHash_.clear();
        // Before the rows recorded meanwhile; a closed session's rows go with the next one.
        unsentRows.insert(unsentRows.end(), std::make_move_iterator(data_.begin()),
                          std::make_move_iterator(data_.end()));
        data_ = std::move(unsentRows);
        dropped = dropOldestLocked();
    }
    logDroppedRows(dropped);
    startTimer();
}

// ---- timer and application state ------------------------------------------------------------

void StatisticService::startTimer() {
    std::lock_guard lock(mutex_);
    if (!observing_ || data_.empty()) return;
    if (statisticTimer_ && statisticTimer_->isValid()) return;
    std::weak_ptr<StatisticService> weak = weak_from_this();
    statisticTimer_ = NSTimer::schedule(NSTimer::RepeatInterval{flushInterval}, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->timerFired();
    });
}

void StatisticService::timerFired() {
    flush();
    // The timer runs while rows wait; a batch that fails starts it again.
    std::shared_ptr<platform::Timer> idle;
    {
        std::lock_guard lock(mutex_);
        if (data_.empty()) idle = std::move(statisticTimer_);
    }
    if (idle) idle->invalidate();
}

void StatisticService::willEnterBackground() {
    flush();
    std::shared_ptr<platform::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(statisticTimer_);
    }
    if (timer) timer->invalidate();
}

void StatisticService::willEnterForeground() {
    {
        std::lock_guard lock(mutex_);
        statisticPageReadStartTime_ = platform::Clock::shared().uptime();
    }
    startTimer();
}

void StatisticService::addObservers() {
    std::vector<platform::ObserverToken> previous;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<StatisticService> weak = weak_from_this();
    std::vector<platform::ObserverToken> tokens;
    tokens.emplace_back(center, center.addObserver(platform::Application::willResignActiveNotification,
                                                   [weak](const platform::Notification&) {
                                                       if (auto self = weak.lock()) self->willEnterBackground();
                                                   }));
    tokens.emplace_back(center, center.addObserver(platform::Application::didBecomeActiveNotification,
                                                   [weak](const platform::Notification&) {
                                                       if (auto self = weak.lock()) self->willEnterForeground();
                                                   }));
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(observers_, std::move(tokens));
        observing_ = true;
    }
    startTimer();
}

void StatisticService::removeObserversUnlessTiming() {
    std::vector<platform::ObserverToken> removed;
    {
        std::lock_guard lock(mutex_);
        if (statisticTimer_ && statisticTimer_->isValid()) return;
        removed = std::exchange(observers_, {});
        observing_ = false;
    }
}

// ---- fields ---------------------------------------------------------------------------------

bool StatisticService::sendStatistic() const {
    std::lock_guard lock(mutex_);
    return sendStatistic_;
}

void StatisticService::setSendStatistic(bool allowed) {
    std::lock_guard lock(mutex_);
    sendStatistic_ = allowed;
}

double StatisticService::statisticPageReadStartTime() const {
    std::lock_guard lock(mutex_);
    return statisticPageReadStartTime_;
}

void StatisticService::setStatisticPageReadStartTime(double uptime) {
    std::lock_guard lock(mutex_);
    statisticPageReadStartTime_ = uptime;
}

std::vector<StatisticService::Row> StatisticService::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

std::int64_t StatisticService::statisticDataIndex() const {
    std::lock_guard lock(mutex_);
    return statisticDataIndex_;
}

std::int64_t StatisticService::secondActionIndex() const {
    std::lock_guard lock(mutex_);
    return secondActionIndex_;
}

std::string StatisticService::lastDataHash() const {
    std::lock_guard lock(mutex_);
    return lastDataHash_;
}

std::optional<double> StatisticService::lastUpdateTime() const {
    std::lock_guard lock(mutex_);
    return lastUpdateTime_;
}

bool StatisticService::isTimerRunning() const {
    std::lock_guard lock(mutex_);
    return statisticTimer_ && statisticTimer_->isValid();
}

} // namespace kestrevane
