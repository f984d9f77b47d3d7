#pragma once
// A headless story list under test, with what it told its host recorded.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/lists/StoryListAPI.h"
#include "tests/lists/ListsTestSupport.h"

namespace kestrevane::testing {

class HeadlessListTest : public ListsBackendTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// One `storyListUpdate`: the cells' ids, the favorites entries (none: nil) and the feed text.
    struct ListReport {
        std::vector<std::string> ids;
        std::optional<std::size_t> favorites;
        std::string feed;
        StoryListAPI::Cells cells;
    };
    /// A list whose callbacks record into the vectors below.
    std::unique_ptr<StoryListAPI> makeList(const std::string& feed, bool isFavorite = false);
    /// `getStoriesList()` and waits for its report.
    ListReport load(StoryListAPI& list);

    /// An address on the backend with a name of this test's own (files stay on disk between tests).
    std::string media(const std::string& name);
    /// Serves `count` bytes under every /media/ path (images as image/jpeg, the rest as video).
    void serveMedia();
    std::size_t mediaRequests();

    std::vector<ListReport> reports;
    /// `storyUpdate`s: "<id>" + " video" / " image" when that path is set + " opened".
    std::vector<std::string> cellUpdates;
    std::vector<std::optional<StoryListAPI::Favorites>> favoriteReports;
    std::vector<int> scrolls;

private:
    std::string prefix_;
};

} // namespace kestrevane::testing
