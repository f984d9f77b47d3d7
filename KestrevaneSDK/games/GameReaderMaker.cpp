/*
 * Connects a game reader to the opener that presents it, through an adapter that turns the
 * reader's delegate calls into `GameReaderHost` calls. The maker builds the game from the opening,
 * creates the reader with that adapter and returns it unpresented. Each later call locks the weak
 * host for its own duration, so the opener may go away between calls.
 */
#include "KestrevaneSDK/games/GameReaderMaker.h"

#include <utility>

#include "KestrevaneSDK/games/GameEntryPoints.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameReaderDelegate.h"

namespace kestrevane {

namespace {

// The opener's side of a made reader: what the reader asks of its delegate goes to the host.
class GameReaderHostDelegate final : public GameReaderDelegate {
public:
    explicit GameReaderHostDelegate(std::weak_ptr<GameReaderHost> host) : host_(std::move(host)) {}

    void openUrl(const std::string& link) override {
        if (auto host = host_.lock()) host->gameReaderOpenLink(link);
    }
    void gameComplete(const std::string& data, const std::optional<platform::UserInfo>& result,
                      const std::optional<std::string>& openUrl, std::int64_t storyID, std::int64_t slideIndex,
                      bool withoutStory) override {
        auto host = host_.lock();
        if (!host) return;
        std::optional<GameStoryTarget> story;
        // The flag decides, not the ids: 0, 0 with `withoutStory` true gives no target, while 12,
        // 3 with it false gives {12, 3}.
        if (!withoutStory) story = GameStoryTarget{storyID, slideIndex};
        host->gameReaderComplete(data, result, openUrl, story);
    }
    void getGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override {
        auto host = host_.lock();
        if (!host) {
            // Nobody to ask: the widget closes rather than waits.
            if (complete) complete(Result<GoodsObjects, GoodsFailure>::failure(GoodsFailure::close));
            return;
        }
        // `complete` is moved only on this path; the branch above still needs it to answer.
        host->gameReaderGetGoodsObject(skus, std::move(complete));
    }
    void goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) override {
        if (auto host = host_.lock()) host->gameReaderGoodItemSelected(item);
    }

private:
    // Weak because the opener keeps the reader, whose closure keeps this object; a strong pointer
    // would close a cycle.
    std::weak_ptr<GameReaderHost> host_;
};

} // namespace

std::shared_ptr<platform::ViewController> GameReaderMaker::makeGameReader(const GameOpening& game,
                                                                          const std::shared_ptr<GameReaderHost>& host,
                                                                          std::optional<platform::UserInfo> notificationInfo,
                                                                          std::function<void()> didDisappear) {
    // The reader holds its delegate weakly; the closure it keeps until it is gone holds this one.
    auto delegate = std::make_shared<GameReaderHostDelegate>(host);
    // Without the captured `delegate`, the adapter would die when this function returns and the
    // reader's weak pointer would be empty.
    auto reader = GameReader::create(GameEntryPoints::gameFor(game), delegate,
                                     [delegate, didDisappear = std::move(didDisappear)] {
                                         // An empty closure is allowed; calling it unchecked would
                                         // throw `std::bad_function_call`.
                                         if (didDisappear) didDisappear();
                                     });
    reader->notificationInfo = std::move(notificationInfo);
    return reader;
}

} // namespace kestrevane
