// The message reader's side that hosts controllers over the message: story readers, game
// readers and host controllers, and the answers to the readers it hosts.
#include <utility>

#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/StoriesType.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMFullScreenContentPresentation.h"
#include "KestrevaneSDK/messages/IAMReader.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/TransitionCoordinator.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

constexpr double kIAMCoverDelay = 0.03;
// The reading-statistics code of a story reader closed so that another story can open.
constexpr int kIAMStoryReplacedEvent = 2;

void storiesUpdatedForMessage(bool loaded) {
    if (auto callback = Kestrevane::shared().storiesDidUpdated) callback(loaded, StoriesType::single());
}

// A link from a reader over the message: the host's action handler, else the system (links
// that would run or read something are refused there).
void openLinkOverMessage(const std::string& link, ActionType type, const char* function, int line) {
    if (auto handler = Kestrevane::shared().onActionWith) {
        handler(link, type, std::nullopt);
        return;
    }
    openExternalLink(link, function, line);
}

} // namespace

// ---- controllers over the message ---------------------------------------------------------------

void IAMReader::presentController(std::shared_ptr<platform::ViewController> controller,
                                  platform::ModalPresentationStyle modalPresentationStyle,
                                  platform::ModalTransitionStyle modalTransitionStyle) {
    present(controller, modalPresentationStyle, modalTransitionStyle, nullptr);
}

void IAMReader::prepareCovering(const std::shared_ptr<platform::ViewController>& controller,
                                platform::ModalTransitionStyle transitionStyle) {
    auto delegate = std::make_shared<IAMFullScreenContentTransitionDelegate>();
    delegate->transitionStyle = transitionStyle;
    auto weak = weakSelf();
    delegate->animationPresent = [weak] {
        if (auto reader = weak.lock()) reader->contentCovered();
    };
    delegate->animationDismiss = [weak] {
        if (auto reader = weak.lock()) reader->contentUncovered();
    };
    presentContentDelegate_ = delegate;
    controller->setTransitioningDelegate(delegate);
    presentedController_ = controller;
}

void IAMReader::present(const std::shared_ptr<platform::ViewController>& controller,
                        platform::ModalPresentationStyle presentationStyle,
                        platform::ModalTransitionStyle transitionStyle, BoolCompletion completion) {
    auto finish = [&completion](bool shown) {
        if (completion) completion(shown);
    };
    if (!controller || tornDown_) return finish(false);

    if (auto covering = presentedViewController()) {
        if (auto reader = std::dynamic_pointer_cast<Reader>(covering)) {
            reader->presentController(controller, presentationStyle, transitionStyle, std::move(completion));
            return;
        }
        if (covering == gameReader_) {
            controller->setModalPresentationStyle(presentationStyle);
            controller->setModalTransitionStyle(transitionStyle);
            auto shared = std::make_shared<BoolCompletion>(std::move(completion));
            const bool accepted = gameReader_->present(controller, true, [shared] {
                if (*shared) (*shared)(true);
            });
            if (!accepted && *shared) (*shared)(false);
            return;
        }
        // Some other controller is over the message: nothing goes over it from here.
        return finish(false);
    }

    controller->setModalPresentationStyle(presentationStyle);
    controller->setModalTransitionStyle(transitionStyle);
    controller->setModalPresentationCapturesStatusBarAppearance(true);
    prepareCovering(controller, transitionStyle);
    auto shared = std::make_shared<BoolCompletion>(std::move(completion));
    const bool accepted = platform::ViewController::present(controller, true, [shared] {
        if (*shared) (*shared)(true);
    });
    if (!accepted) {
        if (presentedController_ == controller) presentedController_ = nullptr;
        presentContentDelegate_ = nullptr;
        if (*shared) (*shared)(false);
        return;
    }
    if (auto presentation = controller->presentationController()) presentation->setDelegate(weakSelf().lock());
}

// A story reader comes through its own presentation, so that it counts itself open and can
// present over itself (a game from its slide, goods); the covering hooks are the message's.
void IAMReader::presentStoryReader(const std::shared_ptr<Reader>& reader) {
    if (presentedViewController() || tornDown_) {
        storyReader_ = nullptr;
        return;
    }
    prepareCovering(reader, platform::ModalTransitionStyle::coverVertical);
    auto weak = weakSelf();
    std::weak_ptr<Reader> weakStory = reader;
    reader->presentOver(std::static_pointer_cast<platform::ViewController>(shared_from_this()),
                        StorySource::inAppMessages, reader->panelSettings, [weak, weakStory](bool shown) {
                            if (shown) return;
                            auto self = weak.lock();
                            if (!self) return;
                            auto story = weakStory.lock();
                            if (self->storyReader_ == story) self->storyReader_ = nullptr;
                            if (self->presentedController_ == story) self->presentedController_ = nullptr;
                            self->presentContentDelegate_ = nullptr;
                        });
    if (reader->presentingViewController().get() == this)
        if (auto presentation = reader->presentationController()) presentation->setDelegate(weakSelf().lock());
}

void IAMReader::contentCovered() {
    if (!contentView_) return;
    contentView_->setControllerShowing(true);
    contentView_->sendCloseStatistic();
}

void IAMReader::contentUncovered() {
    if (!presentedController_) return;
    presentedController_ = nullptr;
    // Its page asked to close it meanwhile.
    closeWhenAtRest();
    if (!contentView_) return;
    contentView_->setControllerShowing(false);
    contentView_->sendOpenStatistic();
}

void IAMReader::presentationControllerWillDismiss(platform::PresentationController& controller) {
    presentedController_ = controller.presentedViewController();
    auto weak = weakSelf();
    std::weak_ptr<platform::ViewController> weakSheet = presentedController_;
    platform::MainQueue::shared().asyncAfter(kIAMCoverDelay, [weak, weakSheet] {
        auto reader = weak.lock();
        auto sheet = weakSheet.lock();
        if (reader && sheet) reader->coverAgainIfStillOver(sheet);
    });
}

// The dismissal's own animation has uncovered the message. A swipe that is let go of leaves the
// sheet over it: then the message is covered again; a swipe that took it away leaves it be.
void IAMReader::coverAgainIfStillOver(const std::shared_ptr<platform::ViewController>& sheet) {
    auto weak = weakSelf();
    std::weak_ptr<platform::ViewController> weakSheet = sheet;
    auto coverAgain = [weak, weakSheet] {
        auto reader = weak.lock();
        auto still = weakSheet.lock();
        if (!reader || !still || reader->presentedViewController() != still || still->isBeingDismissed()) return;
        reader->presentedController_ = still;
        reader->contentCovered();
    };
    if (presentedViewController() != sheet) return;
    auto coordinator = sheet->isBeingDismissed() ? sheet->transitionCoordinator() : nullptr;
    const bool waits = coordinator && coordinator->animateAlongsideTransition(
                                          [](platform::TransitionContext&) {}, [coverAgain](platform::TransitionContext& context) {
                                              if (context.transitionWasCancelled()) coverAgain();
                                          });
    if (!waits) coverAgain();
}

void IAMReader::presentationControllerDidDismiss(platform::PresentationController&) { contentUncovered(); }

// ---- stories from the message -----------------------------------------------------------------------

void IAMReader::showStory(std::int64_t id, std::int64_t slideIndex) {
    if (tornDown_) return;
    if (auto open = storyReader_) {
        // The open story reader leaves first; the story opens once it is gone.
        auto weak = weakSelf();
        std::weak_ptr<Reader> weakOpen = open;
        open->close(kIAMStoryReplacedEvent, [weak, weakOpen, id, slideIndex] {
            auto self = weak.lock();
            if (!self) return;
            if (self->storyReader_ && self->storyReader_ == weakOpen.lock()) self->storyReader_ = nullptr;
            if (!self->storyReader_) self->showStory(id, slideIndex);
        });
        return;
    }
    // A second request before the first is answered (a double tap, the page and a story both
    // asking) supersedes it: an older answer would present a reader this one then loses.
    auto weak = weakSelf();
    const std::uint64_t request = ++storyRequests_;
    StoryService::getSingle(std::to_string(id), false, [weak, slideIndex, request](StoryService::StoryResult result) {
        auto self = weak.lock();
        if (self && self->storyRequests_ == request) self->storyLoaded(result, slideIndex);
    });
}

void IAMReader::storyLoaded(const StoryService::StoryResult& result, std::int64_t slideIndex) {
    if (result.isFailure() || !result.value()) {
        storiesUpdatedForMessage(false);
        storyReader_ = nullptr;
        return;
    }
    const auto& story = result.value();
    if (story->readerHidden || tornDown_) {
        storyReader_ = nullptr;
        storiesUpdatedForMessage(!tornDown_);
        return;
    }
    auto& entry = Kestrevane::shared();
    auto reader = Reader::create();
    reader->stories = std::vector<std::shared_ptr<Story>>{story};
    // The slide goes with this reader only: the entry object's start slide, which the host's
    // next single story would open at, is left alone.
    reader->startIndex = static_cast<int>(slideIndex);
    auto self = std::static_pointer_cast<IAMReader>(shared_from_this());
    reader->setDelegate(self);
    reader->setStoryGameDelegate(self);
    reader->panelSettings = entry.panelSettings;
    storyReader_ = reader;
    presentStoryReader(reader);
    storiesUpdatedForMessage(true);
}

// ---- games from the message ---------------------------------------------------------------------------

std::shared_ptr<platform::ViewController> IAMReader::makeGameReader(const GameOpening& game,
                                                                    std::optional<platform::UserInfo> notificationInfo) {
    auto weak = weakSelf();
    auto made = std::make_shared<std::weak_ptr<platform::ViewController>>();
    auto reader = AreaService<GameReaderOpening>::get()->makeGameReader(
        game, std::static_pointer_cast<IAMReader>(shared_from_this()), std::move(notificationInfo), [weak, made] {
            auto self = weak.lock();
            if (!self) return;
            auto game = made->lock();
            if (self->gameReader_ && self->gameReader_ == game) self->gameReader_ = nullptr;
            // A game reader dismissed without animation asks for no animator: the message is
            // uncovered here all the same.
            if (game && self->presentedController_ == game) self->contentUncovered();
            if (auto story = std::exchange(self->storyAfterGame_, std::nullopt))
                self->showStory(story->first, story->second);
        });
    *made = reader;
    return reader;
}

void IAMReader::openGame(const Game& game) {
    if (tornDown_) return;
    auto reader = makeGameReader(GameOpening(game.id), std::nullopt);
    gameReader_ = reader;
    auto weak = weakSelf();
    std::weak_ptr<platform::ViewController> weakGame = reader;
    present(reader, platform::ModalPresentationStyle::custom, platform::ModalTransitionStyle::crossDissolve,
            [weak, weakGame](bool shown) {
                if (shown) return;
                auto self = weak.lock();
                if (self && self->gameReader_ == weakGame.lock()) self->gameReader_ = nullptr;
            });
}

void IAMReader::openGame(const GameOpening& game, const platform::UserInfo& notificationInfo) {
    if (tornDown_) return;
    auto reader = makeGameReader(game, notificationInfo);
    gameReader_ = reader;
    auto weak = weakSelf();
    std::weak_ptr<platform::ViewController> weakGame = reader;
    auto failed = [weak, weakGame](bool shown) {
        if (shown) return;
        auto self = weak.lock();
        if (self && self->gameReader_ == weakGame.lock()) self->gameReader_ = nullptr;
    };
    if (auto story = storyReader_) {
        // Over a story over the message, the story reader presents the game.
        if (!reader) return failed(false);
        story->presentController(reader, platform::ModalPresentationStyle::overCurrentContext,
                                 platform::ModalTransitionStyle::crossDissolve, failed);
        return;
    }
    present(reader, platform::ModalPresentationStyle::custom, platform::ModalTransitionStyle::crossDissolve, failed);
}

// ---- answers to the story reader ----------------------------------------------------------------------

void IAMReader::readerOpenLink(const std::shared_ptr<ReaderProtocol>&, ActionType type, const std::string& link) {
    openLinkOverMessage(link, type, "readerOpenLink(_:type:link:)", __LINE__);
}

void IAMReader::readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>&,
                                       const std::shared_ptr<GoodsObjectProtocol>& item) {
    if (auto callback = Kestrevane::shared().goodItemSelected) callback(item, std::nullopt);
}

void IAMReader::readerWillShow(const std::shared_ptr<ReaderProtocol>&) {
    if (auto callback = Kestrevane::shared().storyReaderWillShow) callback(StoriesType::single());
}

void IAMReader::readerDidClose(const std::shared_ptr<ReaderProtocol>& reader) {
    if (auto callback = Kestrevane::shared().storyReaderDidClose) callback(StoriesType::single());
    if (!reader || storyReader_.get() == dynamic_cast<Reader*>(reader.get())) storyReader_ = nullptr;
    contentUncovered();
}

void IAMReader::readerGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) {
    // The entry object's lookup: the host's, else the widget closes.
    Kestrevane::shared().readerGetGoodsObject(skus, std::move(complete));
}

void IAMReader::readerShowStory(const std::shared_ptr<ReaderProtocol>&, long storyID, int slideIndex,
                                std::optional<PanelSettings>) {
    showStory(storyID, slideIndex);
}

// ---- answers to the game reader ----------------------------------------------------------------------

void IAMReader::gameReaderOpenLink(const std::string& link) {
    openLinkOverMessage(link, ActionType::game, "gameReaderOpenLink", __LINE__);
}

void IAMReader::gameReaderComplete(const std::string& data, const std::optional<platform::UserInfo>& result,
                                   const std::optional<std::string>& link,
                                   const std::optional<GameStoryTarget>& story) {
    if (link) {
        openLinkOverMessage(*link, ActionType::game, "gameComplete(data:result:openUrl:)", __LINE__);
    } else if (story) {
        // The game hands over to a story: the host hears the story, not the game's end. A game
        // over the message is still leaving: the story waits until it has gone, or it would
        // find the message covered and be dropped.
        if (gameReader_) {
            storyAfterGame_ = std::make_pair(std::int64_t(story->id), std::int64_t(story->slideIndex));
        } else {
            showStory(story->id, story->slideIndex);
        }
        return;
    }
    if (auto callback = Kestrevane::shared().gameComplete) callback(data, result, link);
}

void IAMReader::gameReaderGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) {
    readerGetGoodsObject(skus, std::move(complete));
}

void IAMReader::gameReaderGoodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) {
    if (auto callback = Kestrevane::shared().goodItemSelected) callback(item, std::nullopt);
}

} // namespace kestrevane
