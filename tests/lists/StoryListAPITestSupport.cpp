/*
 * Runs a headless list and records what it tells its host. makeList() wires a list's callbacks to
 * the fixture's vectors, and load() starts a load, then waits until one more report has arrived.
 * All lists of a test share those vectors, so a report does not say which list sent it. media()
 * and mediaRequests() work under a prefix that differs per test, while serveMedia() answers for
 * every such prefix.
 */
#include "tests/lists/StoryListAPITestSupport.h"

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::testing {

void HeadlessListTest::SetUp() {
    ListsBackendTest::SetUp();
    static int tests = 0;
    // The static counter gives each test its own folder, "/media/t1/" then "/media/t2/", so a
    // cover left on disk by one test is not found by the next.
    prefix_ = "/media/t" + std::to_string(++tests) + "/";
    CacheManager::shared().simpleFavorites.setWrappedValue({});
}

void HeadlessListTest::TearDown() {
    CacheManager::shared().simpleFavorites.setWrappedValue({});
    ListsBackendTest::TearDown();
}

std::unique_ptr<StoryListAPI> HeadlessListTest::makeList(const std::string& feed, bool isFavorite) {
    auto list = std::make_unique<StoryListAPI>(feed, isFavorite);
    list->storyListUpdate = [this](const StoryListAPI::Cells& cells, const std::optional<StoryListAPI::Favorites>& favorites,
                                   const std::string& feedText) {
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        // The cells are kept as handed over, so a test can reach the list's own cell objects
        // through a report.
        ListReport report{{}, favorites ? std::optional<std::size_t>(favorites->size()) : std::nullopt, feedText, cells};
        for (const auto& cell : cells) report.ids.push_back(cell->storyID);
        reports.push_back(std::move(report));
    };
    list->storyUpdate = [this](const StoryListAPI::Cell& cell) {
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        cellUpdates.push_back(cell->storyID + (cell->coverVideoPath.empty() ? "" : " video") +
                              (cell->coverImagePath.empty() ? "" : " image") + (cell->opened ? " opened" : ""));
    };
    list->favoritesUpdate = [this](const std::optional<StoryListAPI::Favorites>& favorites) {
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        favoriteReports.push_back(favorites);
    };
    list->scrollUpdate = [this](int index) { scrolls.push_back(index); };
    return list;
}

HeadlessListTest::ListReport HeadlessListTest::load(StoryListAPI& list) {
    // Compares with the count before the call, so earlier reports need not be cleared.
    const auto before = reports.size();
    list.getStoriesList();
    EXPECT_TRUE(waitFor([&] { return reports.size() > before; }));
    return reports.size() > before ? reports.back() : ListReport{};
}

std::string HeadlessListTest::media(const std::string& name) { return backend().baseURL() + prefix_ + name; }

void HeadlessListTest::serveMedia() {
    backend().route("GET", RouteMatch::prefix("/media/"), [](const RecordedRequest& request) {
        // The body is 256 bytes either way; the path's ending decides the type.
        const bool image = request.path.ends_with(".jpg");
        return BackendAnswer::bytes(std::string(256, image ? 'i' : 'v'), image ? "image/jpeg" : "video/mp4");
    });
}

std::size_t HeadlessListTest::mediaRequests() { return backend().requests("GET", RouteMatch::prefix(prefix_)).size(); }

} // namespace kestrevane::testing
