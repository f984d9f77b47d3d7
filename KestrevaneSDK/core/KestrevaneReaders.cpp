// Reader bookkeeping of the entry object: closing readers, log-out, releasing kept readers,
// clearing caches, presenting host controllers, favorites and the reader delegate.
#include "KestrevaneSDK/core/Kestrevane.h"

#include <memory>

#include "KestrevaneSDK/core/Banners.h"
#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/core/ReaderPresenter.h"
#include "KestrevaneSDK/core/ReaderProtocol.h"
#include "KestrevaneSDK/core/StoryAssetDownloads.h"
#include "KestrevaneSDK/core/StoryRequests.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/UIApplication.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/core/Log.h"

namespace kestrevane {

namespace {

// True on a mobile system older than version 13, whose presentations lack the sheet and
// popover styles. Other systems (a desktop host) present every style as given.
bool lacksSheetPresentations() {
    // The system name is tested first, so a desktop version number is never compared with 13.
    auto info = platform::DeviceInfo::current();
    if (info.systemName != "iOS" && info.systemName != "iPadOS") return false;
    try {
        // stoi reads up to the first non-digit, so "12.4" gives 12 and counts as lacking the
        // styles, while "13.1" gives 13 and doesn't. A version that doesn't start with a number
        // makes stoi throw, which the catch turns into false.
        return !info.systemVersion.empty() && std::stoi(info.systemVersion) < 13;
    } catch (...) {
        return false;
    }
}

// The two overloads let closeReader treat strong and weak slots alike: either way it gets a strong
// pointer, null when the slot is empty or its reader has gone.
template <class Reader>
std::shared_ptr<Reader> heldIn(const std::shared_ptr<Reader>& slot) {
    return slot;
}
template <class Reader>
std::shared_ptr<Reader> heldIn(const std::weak_ptr<Reader>& slot) {
    return slot.lock();
}

// Forgets the reader in `slot` when it is still `closing`; a reader put there since stays.
template <class Reader>
void forgetIfStillHeld(std::shared_ptr<Reader>& slot, const std::weak_ptr<Reader>& closing) {
    // An expired closing locks to null, which can't equal a reader that is still held, so a newer
    // reader is never dropped by mistake.
    if (slot && slot == closing.lock()) slot = nullptr;
}
template <class Reader>
void forgetIfStillHeld(std::weak_ptr<Reader>& slot, const std::weak_ptr<Reader>& closing) {
    auto held = slot.lock();
    if (held && held == closing.lock()) slot.reset();
}

} // namespace

// ---- closing readers ------------------------------------------------------------------------

void Kestrevane::closeReader(std::function<void()> complete) {
    // The flags are cleared at once, on the caller's thread, while the closing itself waits for
    // the main queue.
    showSingleReader.store(false);
    showOnboardingReader.store(false);
    std::weak_ptr<Kestrevane> weak = weak_from_this();
    platform::MainQueue::shared().async([weak, complete = std::move(complete)] {
        // `complete` runs exactly once, after every reader asked to close has reported back.
        // The counter starts at one for this block itself, so a reader that closes at once
        // cannot finish the round early.
        auto pending = std::make_shared<int>(1);
        // With an onboarding and a list reader open, the count goes from 1 to 3; the two reports
        // and this block's own done bring it to 0, and complete runs. The counter is a plain int
        // without a lock, so done must not run on two threads at once.
        auto done = [pending, complete] {
            if (--*pending == 0 && complete) complete();
        };
        auto self = weak.lock();
        if (!self) {
            done();
            return;
        }
        // A close ends after the reader has gone, and by then a new reader may hold the same
        // slot (a show that came in meanwhile): the slot is cleared only while it still holds
        // the reader this close was for.
        bool closedStoryReader = false;
        // Takes a pointer to a member instead of a reader, so that the callback can look at the
        // slot again when the close ends.
        auto closeField = [&](auto slot) {
            std::shared_ptr<ReaderProtocol> reader = heldIn((*self).*slot);
            if (!reader) return;
            closedStoryReader = true;
            // Counted before closeForAPI is called, since the callback may run inside that call.
            ++*pending;
            // Held weakly so that the callback stored with the reader doesn't keep that same
            // reader alive.
            std::weak_ptr<ReaderProtocol> closing = reader;
            reader->closeForAPI([weak, slot, closing, done] {
                if (auto entry = weak.lock()) forgetIfStillHeld((*entry).*slot, closing);
                done();
            });
        };
        closeField(&Kestrevane::onboardingReader);
        closeField(&Kestrevane::singleReader);
        closeField(&Kestrevane::listReader);
        closeField(&Kestrevane::stackReader);
        // An in-app message is dismissed along with the story readers. A game is closed only when
        // there was neither a message nor a story reader.
        if (auto message = self->iamReader) {
            ++*pending;
            std::weak_ptr<IAMReaderProtocol> closing = message;
            message->dismissForAPI([weak, closing, done] {
                if (auto entry = weak.lock()) forgetIfStillHeld(entry->iamReader, closing);
                done();
            });
        } else if (!closedStoryReader && self->gameReader) {
            // The gameReader slot isn't cleared in this method; done goes straight to the game as
            // its callback.
            ++*pending;
            self->gameReader->closeGame(done);
        }
        // Gives back the block's own count. When nothing was open this takes it from 1 to 0, so
        // complete runs right here.
        done();
    });
}

// The settings are replaced only from the closeReader callback, so the readers have reported back
// before the user changes beneath them.
void Kestrevane::logOut(std::optional<Tags> tags, std::optional<Table> placeholders,
                        std::optional<Table> imagesPlaceholders, std::function<void()> complete) {
    std::weak_ptr<Kestrevane> weak = weak_from_this();
    closeReader([weak, tags = std::move(tags), placeholders = std::move(placeholders),
                 imagesPlaceholders = std::move(imagesPlaceholders), complete] {
        auto self = weak.lock();
        if (!self) {
            // Nothing left to sign out of; the host still hears back.
            if (complete) complete();
            return;
        }
        // Tags and placeholders come from the arguments alone: without tags the new list is empty,
        // and the previous settings' tags aren't carried over.
        Settings settings("", std::nullopt, false, tags.value_or(Tags{}), placeholders, imagesPlaceholders,
                          std::nullopt);
        self->setSettings(settings);
        // The host hears back after a 0.2 delay, once the new settings have been handed over.
        if (complete) platform::MainQueue::shared().asyncAfter(0.2, complete);
    });
}

// Releases the kept readers and their targets without asking them to close, so no close callback
// is started here. The list, in-app and game readers are left as they are.
void Kestrevane::clearMemory() {
    onboardingReader = nullptr;
    onboardingTarget.reset();
    singleReader = nullptr;
    singleTarget.reset();
    stackReader = nullptr;
}

void Kestrevane::clearCache() {
    // Downloads are cancelled before the stored data is emptied; in the opposite order one still
    // running could finish into a cache just cleared.
    AreaService<StoryAssetDownloads>::get()->cancelDownloads();
    // Writes an empty dictionary under the key instead of removing it, so a later read finds a
    // dictionary with no entries.
    platform::UserDefaults::standard().set(platform::PlistValue(platform::PlistValue::Dictionary{}),
                                           "KSV_assets_data");
    AreaService<Games>::get()->cancelTasks();
    AreaService<FileCacheIndex>::get()->reset();
    // Posts "CacheCleared" (also without a network client).
    AreaService<NetworkClient>::get()->removeCacheFolder();
    AreaService<Banners>::get()->clearCache();
}

// Finds the open reader to present from, in the order in-app, game, list, onboarding, single,
// stack. With no reader open, or a null controller, nothing is presented.
void Kestrevane::present(std::shared_ptr<platform::ViewController> controller,
                         platform::ModalPresentationStyle modalPresentationStyle,
                         platform::ModalTransitionStyle modalTransitionStyle) {
    if (!controller) return;
    if (lacksSheetPresentations()) {
        using Style = platform::ModalPresentationStyle;
        // Styles outside these three pass through unchanged, on older systems too.
        if (modalPresentationStyle == Style::pageSheet || modalPresentationStyle == Style::formSheet ||
            modalPresentationStyle == Style::popover) {
            logWarning(KSVLogLevel::initializ,
                       "The 'popover', 'formSheet' and 'pageSheet' properties are not supported if the "
                       "deployment target is less than iOS 13.\n The property will be changed to "
                       "'overCurrentContext'.",
                       "present(controller:for:with:)", __LINE__);
            modalPresentationStyle = Style::overCurrentContext;
        }
        if (modalTransitionStyle == platform::ModalTransitionStyle::partialCurl) {
            logWarning(KSVLogLevel::initializ,
                       "The 'partialCurl' property is not supported, it will be replaced by 'coverVertical'",
                       "present(controller:for:with:)", __LINE__);
            modalTransitionStyle = platform::ModalTransitionStyle::coverVertical;
        }
    }
    if (iamReader) {
        iamReader->presentController(controller, modalPresentationStyle, modalTransitionStyle);
        return;
    }
    // The list reader is held weakly, so it is locked into a strong pointer that keeps it alive
    // through the call below.
    std::shared_ptr<ReaderProtocol> reader = listReader.lock();
    if (!reader) reader = onboardingReader;
    if (!reader) reader = singleReader;
    if (!reader) reader = stackReader;
    // An open game takes precedence over any story reader found above. If the controller is itself
    // a game reader, nothing is presented and the story readers aren't tried either.
    if (gameReader) {
        if (dynamic_cast<GameReaderProtocol*>(controller.get()) == nullptr) {
            gameReader->presentController(controller, modalPresentationStyle, modalTransitionStyle);
        }
        return;
    }
    if (reader) reader->presentController(controller, modalPresentationStyle, modalTransitionStyle);
}

// ---- favorites ------------------------------------------------------------------------------

void Kestrevane::removeFromFavorite(const std::string& storyID) {
    // The notifications go out only after the request succeeds, so listeners don't drop a favorite
    // that is still stored. The callback captures just the ID and doesn't depend on the entry
    // object being alive.
    AreaService<StoryRequests>::get()->removeFromFavorite(storyID, [storyID](bool success) {
        if (success) postRemoteUnfavorite(storyID);
    });
}

void Kestrevane::removeAllFavorites() {
    // The timing starts before the request, and its key travels with the request.
    std::string key = AreaService<Profiling>::get()->startRemoveAllFavoritesTiming();
    AreaService<StoryRequests>::get()->removeAllFavorites(key, [](bool success) {
        if (success) postRemoteUnfavorite(std::nullopt);
    });
}

// An ID announces one story, nullopt announces all of them. Either way favoritesUpdate follows
// second, so its listeners run after the removal was announced.
void Kestrevane::postRemoteUnfavorite(std::optional<std::string> id) {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (id) {
        center.post(NotificationNames::remoteUnFavorites, {{"id", *id}});
    } else {
        center.post(NotificationNames::remoteUnFavorites);
    }
    center.post(NotificationNames::favoritesUpdate);
}

void Kestrevane::openSingleStoryFromReader(long id, std::optional<PanelSettings> panelSettings) {
    // Goes straight to the presenter without the checks that showSingleForReader runs. With no
    // controller on top the call does nothing.
    auto target = topViewController();
    if (!target) return;
    AreaService<ReaderPresenter>::get()->showSingleFor(SingleShowForm::reader, std::to_string(id), target, false,
                                                       std::move(panelSettings), nullptr);
}

// ---- reader delegate ------------------------------------------------------------------------

StoriesType Kestrevane::storiesType(const std::shared_ptr<ReaderProtocol>& reader) const {
    // The null test matters: a null reader would equal an empty onboarding slot and then be
    // dereferenced for its feed. A stack reader has no case of its own and is reported as a list
    // with its feed.
    if (reader && reader == onboardingReader) return StoriesType::onboarding(reader->feed());
    if (reader && reader == singleReader) return StoriesType::single();
    return StoriesType::list(reader ? std::optional<std::string>(reader->feed()) : std::nullopt);
}

void Kestrevane::readerOpenLink(const std::shared_ptr<ReaderProtocol>& reader, ActionType type,
                                const std::string& link) {
    // A host handler takes over the link completely; it is opened externally only when none is
    // set. The handler is copied first, so replacing onActionWith from inside it is harmless to
    // this call.
    if (auto handler = onActionWith) {
        handler(link, type, storiesType(reader));
        return;
    }
    openExternalLink(link, "readerOpenLink(_:type:link:)", __LINE__);
}

void Kestrevane::readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>& reader,
                                        const std::shared_ptr<GoodsObjectProtocol>& item) {
    if (auto handler = goodItemSelected) handler(item, storiesType(reader));
}

void Kestrevane::readerWillShow(const std::shared_ptr<ReaderProtocol>& reader) {
    if (auto handler = storyReaderWillShow) handler(storiesType(reader));
}

// The host is told before the slots are cleared, because storiesType compares the reader with
// them. Cleared first, a closing onboarding would be reported as a list.
void Kestrevane::readerDidClose(const std::shared_ptr<ReaderProtocol>& reader) {
    if (auto handler = storyReaderDidClose) handler(storiesType(reader));
    // A null reader would match the first empty slot and reset its target, so it stops here. A
    // reader that is in none of the slots changes nothing.
    if (!reader) return;
    if (reader == onboardingReader) {
        onboardingTarget.reset();
        onboardingReader = nullptr;
    } else if (reader == singleReader) {
        singleTarget.reset();
        singleReader = nullptr;
    } else if (reader == listReader.lock()) {
        listReader.reset();
    } else if (reader == stackReader) {
        stackReader = nullptr;
    }
}

void Kestrevane::readerGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) {
    if (auto handler = getGoodsObject) {
        handler(skus, std::move(complete));
        return;
    }
    // Without a host lookup the widget would wait for ever: it closes instead.
    if (complete) complete(Result<GoodsObjects, GoodsFailure>::failure(GoodsFailure::close));
}

void Kestrevane::readerShowStory(const std::shared_ptr<ReaderProtocol>& reader, long storyID, int slideIndex,
                                 std::optional<PanelSettings> panelSettings) {
    // Set before the load so that the index is in place when the story is shown; a failed load
    // puts it back to 0.
    startCardIndex = slideIndex;
    std::string id = std::to_string(storyID);
    if (!reader) return;
    std::weak_ptr<ReaderProtocol> weakReader = reader;
    std::weak_ptr<Kestrevane> weakSelf = weak_from_this();
    // Both objects are captured weakly, so a slow load keeps neither alive. If the reader has gone
    // when the story arrives, nothing is shown.
    AreaService<StoryRequests>::get()->loadSingleForReader(id, [weakReader, weakSelf, id, panelSettings](bool loaded) {
        if (!loaded) {
            // The slide index was for this story only.
            if (auto self = weakSelf.lock()) self->startCardIndex = 0;
            return;
        }
        if (auto open = weakReader.lock()) open->closeThenShowSingleFromHost(id, panelSettings);
    });
}

} // namespace kestrevane
