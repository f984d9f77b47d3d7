// The demo host: starts the local HTTPS backend with fixture answers, configures the library
// with a service key that carries the backend's host, opens the server session, fetches a feed
// and the first story's content through the client's operations, shows the same feed as a
// story list receives it from the story service, writes the story's page into the cache
// folder and prints what happened, including the request log as (redacted) curl command
// lines. The main queue is pumped with the real clock, as a host's run loop would.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/network/URLRequest.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/SettableReachabilityMonitor.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/stories/StoryService.h"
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
        auto data = platform::userInfoValue<std::shared_ptr<const Data>>(n.userInfo, "data").value_or(nullptr);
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
    backend.route("GET", "/v2/story/1001", testing::BackendAnswer::jsonText(testing::fixtureText("story.json", base)));
    say("Local backend at %s\n", base.c_str());

    // The backend's certificate comes from its own test CA.
    auto& network = NetworkService::shared();
    network.setCABundlePathForTesting(backend.caBundlePath());
    auto traffic = observeTraffic();

    // The backend is on this machine: the demo tells the library it is connected instead of
    // asking the routing table (which may have no default route in a sandbox).
    platform::SettableReachabilityMonitor::installAsFactory(platform::ReachabilityMonitor::Connection::wifi);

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

    // 2. The feed, through the feed operation of the client (the empty feed id is "default").
    std::optional<NetworkResult> feedResult;
    std::string firstStoryID;
    if (status == EXIT_SUCCESS) {
        network.getFeed("", {"sport"}, false, [&](NetworkResult result) { feedResult = std::move(result); });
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
                if (!feed->stories.empty()) firstStoryID = feed->stories.front()->serverID;
            } catch (const DecodingError& error) {
                say("\nThe feed did not decode: %s\n", error.what());
                status = EXIT_FAILURE;
            }
        }
    }

    // 2b. The same feed as a story list asks for it: through the story service, which checks
    // the connection, decodes the answer into FeedStories and keeps the stories with slides.
    if (status == EXIT_SUCCESS) {
        std::optional<StoryService::FeedResult> listResult;
        StoryService::getStoriesWith("", {"sport"}, false,
                                     [&](StoryService::FeedResult result) { listResult = std::move(result); });
        if (!main.waitPumping([&] { return listResult.has_value(); }, 15)) {
            say("\nThe story list did not arrive.\n");
            status = EXIT_FAILURE;
        } else if (listResult->isFailure()) {
            say("\nThe story list failed: %s\n", description(listResult->error()).c_str());
            status = EXIT_FAILURE;
        } else {
            const auto& feed = *listResult->value();
            say("\nStory list through the story service (feed id %lld, favorites %s): %zu stories\n",
                static_cast<long long>(feed.id.value_or(0)), feed.hasFavorite.value_or(false) ? "yes" : "no",
                feed.stories.size());
            for (const auto& story : feed.stories) {
                say("  - \"%s\": %lld slides%s\n", story->title.c_str(), static_cast<long long>(story->cardsCount),
                    story->isOpened() ? " (opened)" : "");
            }
        }
    }

    // 3. The first story's content, and its page written into the cache folder.
    if (status == EXIT_SUCCESS && !firstStoryID.empty()) {
        std::optional<NetworkResult> contentResult;
        network.getStoryContent(firstStoryID, StoryType::story,
                                [&](NetworkResult result) { contentResult = std::move(result); });
        std::shared_ptr<Story> story;
        if (!main.waitPumping([&] { return contentResult.has_value(); }, 15) || contentResult->isFailure()) {
            say("\nThe content of story %s did not arrive.\n", firstStoryID.c_str());
            status = EXIT_FAILURE;
        } else {
            const Data& bytes = contentResult->value();
            try {
                story = Story::decode(parseJSON(std::string(bytes.begin(), bytes.end())));
                say("\nStory %s: \"%s\", %zu slides, tags %zu\n", story->serverID.c_str(), story->title.c_str(),
                    story->slides.size(), story->tags.size());
            } catch (const DecodingError& error) {
                say("\nThe story did not decode: %s\n", error.what());
                status = EXIT_FAILURE;
            }
        }
        if (story && story->layout) {
            std::optional<Result<std::string, NetworkError>> written;
            network.writeContentHTML(*story->layout, story->serverID + "_" + std::to_string(story->updatedAt),
                                     [&](Result<std::string, NetworkError> result) { written = std::move(result); });
            if (!main.waitPumping([&] { return written.has_value(); }, 15) || written->isFailure()) {
                say("The story page could not be written.\n");
                status = EXIT_FAILURE;
            } else {
                say("Story page written to %s\n", written->value().c_str());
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
