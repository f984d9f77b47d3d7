// The demo host: starts the local HTTPS backend with fixture answers, configures the library
// with a service key that carries the backend's host, opens the server session, fetches a feed
// through the request queue and prints what happened, including the request log as (redacted)
// curl command lines. The main queue is pumped with the real clock, as a host's run loop would.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/network/URLRequest.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"
#include "KestrevaneSDK/stories/FeedStories.h"
#include "KestrevaneSDK/stories/Story.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"
#include "testing/ServiceKeyMaker.h"

using namespace kestrevane;

namespace {

std::mutex printMutex;

template <class... Args>
void say(const char* format, Args... args) {
    std::lock_guard lock(printMutex);
    std::printf(format, args...);
    std::fflush(stdout);
}

void sayText(const std::string& text) {
    std::lock_guard lock(printMutex);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The request log a host can follow: every request as a curl command line, every answer's
// status and size.
std::vector<platform::ObserverToken> observeTraffic() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::ObserverToken> tokens;
    tokens.emplace_back(center, center.addObserver(RequestLogNames::CreateRequest, [](const platform::Notification& n) {
        auto id = platform::userInfoValue<std::string>(n.userInfo, "requestID").value_or("?");
        auto task = platform::userInfoValue<std::shared_ptr<platform::URLSessionDataTask>>(n.userInfo, "request");
        say("\n[CreateRequest %s]\n", id.c_str());
        if (task && *task) sayText(cURL((*task)->originalRequest()));
    }));
    tokens.emplace_back(center, center.addObserver(RequestLogNames::AppendResponse, [](const platform::Notification& n) {
        auto id = platform::userInfoValue<std::string>(n.userInfo, "requestID").value_or("?");
        auto data = platform::userInfoValue<std::optional<Data>>(n.userInfo, "data").value_or(std::nullopt);
        auto response =
            platform::userInfoValue<std::optional<platform::HTTPURLResponse>>(n.userInfo, "response").value_or(std::nullopt);
        say("[AppendResponse %s] status %d, %zu bytes\n", id.c_str(), response ? response->statusCode : 0,
            data ? data->size() : std::size_t{0});
    }));
    for (const char* name : {"RequestFailure", "SessionFailure", "NetworkFailure"}) {
        tokens.emplace_back(center, center.addObserver(name, [](const platform::Notification& n) {
            auto message = platform::userInfoValue<std::string>(n.userInfo, "message").value_or("");
            say("[%s] %s\n", n.name.c_str(), message.c_str());
        }));
    }
    return tokens;
}

} // namespace

int main() {
    // The demo keeps its caches and user defaults in a scratch folder of its own.
    const auto scratch = std::filesystem::temp_directory_path() / ("kestrevane-demo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch / "caches");
    platform::FileManager::setCachesDirectoryForTesting((scratch / "caches").string());
    platform::UserDefaults::setStandardFilePathForTesting((scratch / "defaults.json").string());
    platform::AppInfo app;
    app.name = "Kestrevane Demo";
    app.bundleIdentifier = "com.example.kestrevane.demo";
    app.version = "1.0";
    app.build = "100";
    platform::AppInfo::setCurrent(app);

    installServices();
    testing::LocalBackend backend;
    const std::string base = backend.baseURL();
    backend.route("POST", "/v2/session/open",
                  testing::BackendAnswer::jsonText(testing::fixtureText("session.json", base)));
    backend.route("GET", "/v2/feed/default", testing::BackendAnswer::jsonText(testing::fixtureText("feed.json", base)));
    say("Local backend at %s\n", base.c_str());

    // The backend's certificate comes from its own test CA.
    auto& network = NetworkService::shared();
    network.setCABundlePathForTesting(backend.caBundlePath());
    auto traffic = observeTraffic();

    Kestrevane& entry = Kestrevane::shared();
    entry.isLoggingEnabled = false; // the demo prints the request log itself
    entry.failureEvent = [](const KSVEvent::Failure& failure) { say("[failureEvent] %s\n", failure.message.c_str()); };
    const std::string serviceKey = testing::ServiceKeyMaker::make(backend.host());
    entry.initWith(serviceKey, std::nullopt,
                   Settings("demo-user", std::nullopt, false, {"sport"}, std::nullopt, std::nullopt, "en"));
    say("Configured with a service key carrying %s: base URL %s\n", backend.host().c_str(),
        network.baseURL(serviceKey).c_str());

    auto& main = platform::MainQueue::shared();
    int status = EXIT_SUCCESS;

    // 1. The session.
    bool opened = false;
    SessionService::getSession([&] { opened = true; });
    if (!main.waitPumping([&] { return opened; }, 15) || !network.session()) {
        say("\nThe session did not open.\n");
        status = EXIT_FAILURE;
    } else {
        auto session = *network.session();
        say("\nSession open: id %s, valid for %lld s\n", session.id.c_str(), static_cast<long long>(session.expireIn));
        say("Server placeholders: %zu text, %zu image; cover ratio %.2f\n", entry.defaultPlaceholders().size(),
            entry.defaultImagesPlaceholders().size(), static_cast<double>(entry.projectRatio.load()));
    }

    // 2. A feed through the request queue.
    std::optional<NetworkResult> feedResult;
    if (status == EXIT_SUCCESS) {
        auto task = std::make_shared<NetworkTask>();
        task->api = NetworkServiceAPI::feed;
        task->method = NetworkServiceMethod::get;
        task->parametrs = RequestParameters{{"feedID", "default"}, {"tags", "sport"}};
        task->complete = [&](NetworkResult result) { feedResult = std::move(result); };
        network.enqueue(task);
        if (!main.waitPumping([&] { return feedResult.has_value(); }, 15)) {
            say("\nThe feed did not arrive.\n");
            status = EXIT_FAILURE;
        } else if (feedResult->isFailure()) {
            say("\nThe feed failed: %s\n", description(feedResult->error()).c_str());
            status = EXIT_FAILURE;
        } else {
            const Data& bytes = feedResult->value();
            try {
                auto feed = FeedStories::decode(parseJSON(std::string(bytes.begin(), bytes.end())));
                say("\nFeed \"default\": %zu bytes, %zu stories decoded\n", bytes.size(), feed->stories.size());
                for (const auto& story : feed->stories) {
                    say("  - %s: %s (%lld slides)\n", story->serverID.c_str(), story->title.c_str(),
                        static_cast<long long>(story->cardsCount));
                }
            } catch (const DecodingError& error) {
                say("\nThe feed did not decode: %s\n", error.what());
                status = EXIT_FAILURE;
            }
        }
    }

    traffic.clear();
    backend.stop();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    say("\n%s\n", status == EXIT_SUCCESS ? "Demo finished." : "Demo failed.");
    return status;
}
