// The network client's fallbacks for the services of higher areas that nobody registered: each
// says once that its service is not available and answers every caller with "no result".
#include "KestrevaneSDK/network/EditorArchiveDownload.h"
#include "KestrevaneSDK/network/FontAssetLoader.h"
#include "KestrevaneSDK/network/StatisticsSink.h"
#include "KestrevaneSDK/network/StoryAssets.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

// Takes the place of the asset store: replace drops the list it is given and assets answers with
// an empty one, so a replace has no effect on a later read. As in the other classes here, __func__
// passes the name of the called method to the base class.
class UnavailableStoryAssets final : public Unavailable<StoryAssets> {
public:
    UnavailableStoryAssets() : Unavailable("Story asset store", "cache") {}
    void replace(std::vector<StoryAsset>) override { unavailable(__func__); }
    std::vector<StoryAsset> assets() override {
        unavailable(__func__);
        return {};
    }
};

class UnavailableFontAssetLoader final : public Unavailable<FontAssetLoader> {
public:
    UnavailableFontAssetLoader() : Unavailable("Font loader", "network") {}
    void registerFonts(std::vector<StoryAsset>, std::function<void()> done) override {
        unavailable(__func__);
        // The callback must run even though no font is registered: with native fonts on,
        // handleOpenAnswer tells its opener and starts the next queued request only through it. It
        // runs on the caller's thread, before registerFonts returns.
        if (done) done();
    }
};

// Answers a download with a task failure. The progress callback is never called, and the unzip
// progress objects are neither kept nor changed.
class UnavailableEditorArchiveDownload final : public Unavailable<EditorArchiveDownload> {
public:
    UnavailableEditorArchiveDownload() : Unavailable("Editor download service", "network") {}
    void download(platform::URLRequest, std::function<void(double)>,
                  std::function<void(Result<Data, NetworkError>)> complete) override {
        unavailable(__func__);
        // Tested before posting, because calling an empty std::function throws.
        if (!complete) return;
        // Posted and not called in place, so `complete` runs on the main queue whichever thread
        // asked.
        platform::MainQueue::shared().async(
            [complete = std::move(complete)] { complete(Result<Data, NetworkError>::failure(NetworkError::task())); });
    }
    void addUnzipProgress(std::shared_ptr<platform::Progress>) override { unavailable(__func__); }
    void removeUnzipProgress(std::shared_ptr<platform::Progress>) override { unavailable(__func__); }
};

// Drops the switches and identities it is given. Applying one session answer can make six calls
// here, three switches and three starts, and the caller needs no test for whether a real sink is
// registered.
class UnavailableStatisticsSink final : public Unavailable<StatisticsSink> {
public:
    UnavailableStatisticsSink() : Unavailable("Statistics service", "network") {}
    void setEventStatisticsAllowed(bool) override { unavailable(__func__); }
    void setIAMStatisticsAllowed(bool) override { unavailable(__func__); }
    void setBannerStatisticsAllowed(bool) override { unavailable(__func__); }
    void startEventStatistics(std::optional<std::string>, std::string) override { unavailable(__func__); }
    void startIAMStatistics(std::optional<std::string>, std::string) override { unavailable(__func__); }
    void startBannerStatistics(std::optional<std::string>, std::string) override { unavailable(__func__); }
};

} // namespace

// The classes above are local to this source, so the factories are defined here and hand them out
// only as their interfaces. Each call makes a new object.
std::shared_ptr<StoryAssets> StoryAssets::fallback() { return std::make_shared<UnavailableStoryAssets>(); }
std::shared_ptr<FontAssetLoader> FontAssetLoader::fallback() { return std::make_shared<UnavailableFontAssetLoader>(); }
std::shared_ptr<EditorArchiveDownload> EditorArchiveDownload::fallback() {
    return std::make_shared<UnavailableEditorArchiveDownload>();
}
std::shared_ptr<StatisticsSink> StatisticsSink::fallback() { return std::make_shared<UnavailableStatisticsSink>(); }

} // namespace kestrevane
