// A host program: starts the SDK against the server named by its arguments and opens a
// session by loading a feed. Only the SDK's public header is included.
//
//   consumer <service key> <CA bundle> <scratch folder>
//
// Prints "session <id length>" and "feed <bytes>" and exits 0 when both arrived.
#include <KestrevaneSDK/KestrevaneSDK.h>

#include <cstdio>
#include <optional>
#include <string>

using namespace kestrevane;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: consumer <service key> <CA bundle> <scratch folder>\n");
        return 2;
    }
    const std::string serviceKey = argv[1];
    const std::string scratch = argv[3];

    // Where the platform would put them: the application's caches and its user defaults.
    platform::FileManager::setCachesRoot(scratch + "/caches");
    platform::UserDefaults::setStandardFilePath(scratch + "/defaults.json");
    // The server's certificate comes from a private certificate authority.
    NetworkService::shared().setCABundlePath(argv[2]);

    Kestrevane& sdk = Kestrevane::shared();
    sdk.failureEvent = [](const KSVEvent::Failure& failure) {
        std::fprintf(stderr, "failure: %s\n", failure.message.c_str());
    };
    sdk.initWith(serviceKey, std::nullopt, Settings("consumer-user", std::nullopt, false, {}));

    std::optional<std::size_t> feedBytes;
    NetworkService::shared().getFeed("", {}, false, [&](NetworkResult result) {
        feedBytes = result.isSuccess() ? result.value().size() : 0;
    });
    // The host's run loop: callbacks and completions arrive on the main queue.
    platform::MainQueue::shared().waitPumping([&] { return feedBytes.has_value(); }, 20);

    const auto session = NetworkService::shared().session();
    std::printf("session %zu\nfeed %zu\n", session ? session->id.size() : 0, feedBytes.value_or(0));
    return session && feedBytes.value_or(0) > 0 ? 0 : 1;
}
