// A host under load: threads of its own make headless story lists (`StoryListAPI`) through the
// main queue, keep some and drop the others while they load, refresh kept lists and post
// "RefreshLists", and fetch the covers of the first cells a list shows, against a local
// backend whose answers turn slow, failing (errors, garbage, cut-off text, dropped
// connections) and large (5,000 stories, 10 MB feeds, 1 MB covers) in turn. At the end the
// backend answers well again and the host waits for quiet; then it refreshes every kept list
// once more. A tool, not a test: run it by hand, best in the sanitizer builds.
//
// It prints what became of the kept lists: how many heard their first `storyListUpdate`, how
// many never did (lost) and how many heard it later than a second after the backend sent the
// answer to their last request (late), and how many failed to load on the final refresh.
// It exits with 1 when any list was lost, late or failed on the refresh.
//
//   kestrevane_stress_lists [--seconds N] [--threads N] [--seed N] [--quiet-seconds N]
//                           [--moods well,slow,failing,large,…]   (the backend's moods in turn)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/KestrevaneSDK.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"
#include "testing/ServiceKeyMaker.h"

namespace kv = kestrevane;
namespace platform = kestrevane::platform;
using kestrevane::testing::BackendAnswer;
using kestrevane::testing::LocalBackend;
using kestrevane::testing::RecordedRequest;
using kestrevane::testing::RouteMatch;

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The backend's moods, in turn.
enum class Mood { well, slow, failing, large };

const char* moodName(Mood mood) {
    switch (mood) {
    case Mood::well: return "well";
    case Mood::slow: return "slow";
    case Mood::failing: return "failing";
    case Mood::large: return "large";
    }
    return "?";
}

class ConnectedMonitor final : public platform::ReachabilityMonitor {
public:
    Connection connection() const override { return Connection::wifi; }

protected:
    bool startWatching() override {
        report(Connection::wifi);
        return true;
    }
    void stopWatching() override {}
};

// The library's records are not this host's account.
class QuietLogger final : public kv::KSVLoggerProtocol {
public:
    std::vector<kv::KSVLogLevel> level() const override { return {}; }
    void setLevel(std::vector<kv::KSVLogLevel>) override {}
    void log(const kv::KSVLogObject&) override {}
};

// A feed answer; each story's cover is a file of the backend's (their names repeat every 50).
std::string feedOf(const std::string& base, int stories, std::size_t titleLength) {
    nlohmann::json list = nlohmann::json::array();
    const std::string padding(titleLength, 'x');
    for (int i = 0; i < stories; ++i) {
        list.push_back({{"id", 10000 + i},
                        {"slides_count", 2},
                        {"title", "Story " + std::to_string(i) + padding},
                        {"stat_title", "stat " + std::to_string(i)},
                        {"image", {{{"type", "m"}, {"url", base + "/media/c" + std::to_string(i % 50) + ".jpg"}}}},
                        {"background_color", "#223344"}});
    }
    return nlohmann::json{{"stories", list}}.dump();
}

// What the host knows of one list it made. Main thread only.
struct ListRecord {
    int id = 0;
    bool kept = false;
    std::unique_ptr<kv::StoryListAPI> list;
    double made = 0;
    std::optional<double> firstUpdate;
    bool firstWasFailure = false;
    // Updates heard after the final refresh: with cells or without.
    int refreshSuccesses = 0;
    int refreshFailures = 0;
    bool refreshing = false;
};

// What the backend sent for each list (any thread).
struct Answers {
    std::mutex mutex;
    std::map<int, double> lastAnswer; // list id → seconds since start when the answer went out
    std::map<int, int> requests;
};

int listIDOf(const std::string& path) {
    const auto slash = path.rfind("/s");
    if (slash == std::string::npos) return -1;
    return std::atoi(path.c_str() + slash + 2);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int threads = 4;
    unsigned seed = 1;
    double quietSeconds = 45;
    std::string moods = "well,slow,failing,large,slow,failing";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (name == "--threads") threads = std::atoi(argv[i + 1]);
        else if (name == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (name == "--quiet-seconds") quietSeconds = std::atof(argv[i + 1]);
        else if (name == "--moods") moods = argv[i + 1];
    }
    const auto start = SteadyClock::now();

    // A folder of its own for the caches and defaults.
    char folderTemplate[] = "/tmp/kestrevane-stress-XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    if (!folder) return 2;
    platform::FileManager::setCachesRoot(std::string(folder) + "/caches");
    platform::UserDefaults::setStandardFilePath(std::string(folder) + "/defaults.json");

    LocalBackend backend;
    const std::string base = backend.baseURL();
    std::atomic<Mood> mood{Mood::well};
    Answers answers;
    const std::string wellFeed = feedOf(base, 5, 0);
    const std::string largeFeed = feedOf(base, 5000, 0);
    const std::string bulkyFeed = feedOf(base, 400, 25000); // about 10 MB
    backend.route("POST", "/v2/session/open",
                  BackendAnswer::jsonText(kv::testing::fixtureText("session.json", base)));
    backend.route("POST", "/v2/session/close", BackendAnswer::json({{"status", "ok"}}));
    backend.route("POST", "/v2/session/update", BackendAnswer::json({{"status", "ok"}}));
    backend.route("GET", RouteMatch::prefix("/stat/"), BackendAnswer::empty(200));
    backend.route("GET", RouteMatch::prefix("/v2/feed/"), [&](const RecordedRequest& request) {
        thread_local std::mt19937 random(seed + static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())));
        auto roll = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
        BackendAnswer answer = BackendAnswer::jsonText(wellFeed);
        switch (mood.load()) {
        case Mood::well: break;
        case Mood::slow: answer.delay = 0.05 * roll(12); break;
        case Mood::failing:
            switch (roll(5)) {
            case 0: answer = BackendAnswer::jsonText(R"({"error": "busy"})", 500); break;
            case 1: answer = BackendAnswer::jsonText("<html>garbage</html>"); break;
            case 2: answer = BackendAnswer::jsonText(wellFeed.substr(0, wellFeed.size() / 2)); break;
            case 3: answer = BackendAnswer::dropped(); break;
            default: answer = BackendAnswer::empty(503); break;
            }
            answer.delay = 0.02 * roll(10);
            break;
        case Mood::large:
            answer = BackendAnswer::jsonText(roll(2) ? largeFeed : bulkyFeed);
            answer.delay = 0.02 * roll(10);
            break;
        }
        const int id = listIDOf(request.path);
        {
            std::lock_guard lock(answers.mutex);
            answers.lastAnswer[id] = secondsSince(start) + answer.delay;
            ++answers.requests[id];
        }
        return answer;
    });

    // Covers, in the backend's mood too.
    backend.route("GET", RouteMatch::prefix("/media/"), [&](const RecordedRequest&) {
        thread_local std::mt19937 random(seed * 31u + static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())));
        BackendAnswer answer = BackendAnswer::bytes(std::string(2048, 'j'), "image/jpeg");
        switch (mood.load()) {
        case Mood::well: break;
        case Mood::slow: answer.delay = 0.05 * static_cast<double>(random() % 12); break;
        case Mood::failing:
            if (random() % 2) answer = random() % 2 ? BackendAnswer::empty(500) : BackendAnswer::dropped();
            break;
        case Mood::large: answer.body.assign(std::size_t{1} << 20, 'j'); break;
        }
        return answer;
    });

    kv::NetworkService::shared().setCABundlePath(backend.caBundlePath());
    platform::ReachabilityMonitor::setFactory([] { return std::make_shared<ConnectedMonitor>(); });
    auto& sdk = kv::Kestrevane::shared();
    sdk.setLogger(std::make_shared<QuietLogger>());
    sdk.failureEvent = [](const kv::KSVEvent::Failure&) {};
    sdk.initWith(kv::testing::ServiceKeyMaker::make(backend.host()), std::nullopt,
                 kv::Settings("stress-user", std::nullopt, false, {}));

    auto& main = platform::MainQueue::shared();
    std::map<int, ListRecord> lists; // main thread only
    int nextID = 0;
    int churned = 0;

    auto makeList = [&](bool kept, double dropAfter) {
        const int id = ++nextID;
        auto& record = lists[id];
        record.id = id;
        record.kept = kept;
        record.made = secondsSince(start);
        record.list = std::make_unique<kv::StoryListAPI>("s" + std::to_string(id), false);
        record.list->storyListUpdate = [&lists, &start, id](const kv::StoryListAPI::Cells& cells,
                                                            const std::optional<kv::StoryListAPI::Favorites>&,
                                                            const std::string&) {
            auto& heard = lists[id];
            if (!heard.firstUpdate) {
                heard.firstUpdate = secondsSince(start);
                heard.firstWasFailure = cells.empty();
            }
            if (heard.refreshing) (cells.empty() ? heard.refreshFailures : heard.refreshSuccesses) += 1;
            // The host draws the first cells: their covers are fetched.
            std::vector<std::string> visible;
            for (std::size_t i = 0; i < cells.size() && i < 4; ++i) visible.push_back(cells[i]->storyID);
            if (!visible.empty() && heard.list) heard.list->setVisibleWith(visible);
        };
        record.list->getStoriesList();
        if (!kept) {
            ++churned;
            main.asyncAfter(dropAfter, [&lists, id] { lists[id].list.reset(); });
        }
    };

    // The host's threads.
    std::atomic<bool> making{true};
    std::vector<std::thread> hosts;
    for (int t = 0; t < threads; ++t) {
        hosts.emplace_back([&, t] {
            std::mt19937 random(seed * 7919u + static_cast<unsigned>(t));
            while (making.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 1000));
                const int what = static_cast<int>(random() % 40);
                if (what < 16) {
                    main.async([&makeList] { makeList(true, 0); });
                } else if (what < 39) {
                    const double dropAfter = 0.001 * static_cast<double>(random() % 600);
                    main.async([&makeList, dropAfter] { makeList(false, dropAfter); });
                } else if (random() % 2) {
                    platform::NotificationCenter::defaultCenter().post(kv::NotificationNames::RefreshLists);
                } else {
                    // A kept list loads again, as a host's pull to refresh asks.
                    const unsigned pick = static_cast<unsigned>(random());
                    main.async([&lists, pick] {
                        std::vector<kv::StoryListAPI*> kept;
                        for (auto& [id, record] : lists)
                            if (record.kept && record.list) kept.push_back(record.list.get());
                        if (!kept.empty()) kept[pick % kept.size()]->refresh(std::nullopt);
                    });
                }
            }
        });
    }

    // The backend's moods change every few seconds.
    std::vector<Mood> cycle;
    for (std::size_t at = 0; at <= moods.size();) {
        const auto comma = std::min(moods.find(',', at), moods.size());
        const std::string name = moods.substr(at, comma - at);
        for (Mood m : {Mood::well, Mood::slow, Mood::failing, Mood::large})
            if (name == moodName(m)) cycle.push_back(m);
        at = comma + 1;
    }
    if (cycle.empty()) cycle.push_back(Mood::well);
    std::size_t turn = 0;
    while (secondsSince(start) < seconds) {
        mood = cycle[turn++ % cycle.size()];
        std::printf("%6.1f s  backend %s\n", secondsSince(start), moodName(mood.load()));
        std::fflush(stdout);
        main.runFor(4);
    }
    making = false;
    for (auto& host : hosts) host.join();
    mood = Mood::well;
    std::printf("%6.1f s  no more lists; backend well; waiting for quiet\n", secondsSince(start));

    auto waiting = [&] {
        int count = 0;
        for (const auto& [id, record] : lists)
            if (record.kept && !record.firstUpdate) ++count;
        return count;
    };
    const auto quietEnd = SteadyClock::now() + std::chrono::duration<double>(quietSeconds);
    while (waiting() > 0 && SteadyClock::now() < quietEnd) {
        main.runFor(2);
        std::printf("%6.1f s  kept lists waiting %d, requests queued %zu, main queue items %zu\n", secondsSince(start),
                    waiting(), kv::NetworkService::shared().queuedTaskCount(), main.pendingCount());
        std::fflush(stdout);
    }
    main.runFor(1);

    int kept = 0, heard = 0, failures = 0, lost = 0, late = 0;
    std::vector<std::string> details;
    for (const auto& [id, record] : lists) {
        if (!record.kept) continue;
        ++kept;
        std::optional<double> answered;
        int requests = 0;
        {
            std::lock_guard lock(answers.mutex);
            if (auto found = answers.lastAnswer.find(id); found != answers.lastAnswer.end()) answered = found->second;
            if (auto found = answers.requests.find(id); found != answers.requests.end()) requests = found->second;
        }
        if (!record.firstUpdate) {
            ++lost;
            char line[200];
            std::snprintf(line, sizeof line, "  lost: list %d made at %.1f s, %d feed request(s), last answered at %s", id,
                          record.made, requests, answered ? std::to_string(*answered).c_str() : "never");
            details.push_back(line);
            continue;
        }
        ++heard;
        if (record.firstWasFailure) ++failures;
        if (answered && *record.firstUpdate - *answered > 1.0 && *record.firstUpdate > *answered) {
            ++late;
            char line[200];
            std::snprintf(line, sizeof line, "  late: list %d answered at %.1f s, heard at %.1f s", id, *answered,
                          *record.firstUpdate);
            details.push_back(line);
        }
    }

    // Every kept list loads again, the backend well: each must show its stories.
    for (auto& [id, record] : lists) {
        if (!record.kept) continue;
        record.refreshing = true;
        record.list->refresh(std::nullopt);
    }
    auto refreshWaiting = [&] {
        int count = 0;
        for (const auto& [id, record] : lists)
            if (record.kept && record.refreshSuccesses == 0) ++count;
        return count;
    };
    const auto refreshEnd = SteadyClock::now() + std::chrono::duration<double>(quietSeconds);
    while (refreshWaiting() > 0 && SteadyClock::now() < refreshEnd) main.runFor(0.5);
    const int refreshFailed = refreshWaiting();

    for (const auto& line : details) std::printf("%s\n", line.c_str());
    std::printf("lists made %d (kept %d, dropped while loading %d)\n", nextID, kept, churned);
    std::printf("kept lists: first update heard %d (%d of them a failure), lost %d, late %d\n", heard, failures, lost,
                late);
    std::printf("final refresh: %d of %d kept lists showed no stories\n", refreshFailed, kept);
    std::printf("backend requests %zu\n", backend.requestCount());
    std::fflush(stdout);

    for (auto& [id, record] : lists) record.list.reset();
    main.runFor(0.5);
    backend.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return lost == 0 && late == 0 && refreshFailed == 0 ? 0 : 1;
}
