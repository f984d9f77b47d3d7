/*
 * Ties the host's stacks to feeds kept by name in the entry object. A successful load fills that
 * map and registers the story update observer; from then on each update walks the map, marks the
 * story and hands the host a stack that has moved on. Showing a stack looks its feed up in the
 * same map by the name in the value, so a stack whose feed is not there can still follow a link or
 * open a game but cannot open a reader.
 */
#include "KestrevaneSDK/lists/StackFeedService.h"

#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/StackFeedBuilders.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/lists/StoryTapActions.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/stories/StoryService.h"

namespace kestrevane {

namespace {

using StackLoadResult = Result<std::optional<StackFeedObject>, KSVError>;

std::vector<std::string> stackFeedTags() {
    auto settings = NetworkService::shared().settings();
    return settings ? settings->tags() : std::vector<std::string>{};
}

KSVError stackFeedError(const NetworkError& error) {
    return KSVError{"NetworkError", static_cast<int>(error.kind), "Failed to load the stack feed",
                    description(error)};
}

// Registers the one "storyUpdate" observer of the entry object (once for its life).
void observeStackStoryUpdates(Kestrevane& entry) {
    // The token stored at the end doubles as the "already registered" mark. Without this check
    // each load would add another observer, and the host would hear one opening several times.
    if (entry.stackUpdateObserver) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<Kestrevane> weakEntry = entry.weak_from_this();
    auto token = center.addObserver(NotificationNames::storyUpdate, [weakEntry](const platform::Notification& note) {
        // The user info is copied into the closure because `note` is only a reference, and the
        // closure may run on the main queue after the post has returned.
        auto handle = [weakEntry, userInfo = note.userInfo] {
            // An entry object replaced by another one no longer hears openings.
            auto strong = weakEntry.lock();
            if (strong && strong.get() == &Kestrevane::shared()) StackFeedService::stackFeedsMarkStoryOpened(*strong, userInfo);
        };
        if (platform::MainQueue::isMainThread()) {
            handle();
        } else {
            platform::MainQueue::shared().async(std::move(handle));
        }
    });
    entry.stackUpdateObserver = std::make_shared<platform::ObserverToken>(center, token);
}

} // namespace

void StackFeedService::loadStackFeed(std::optional<std::string> feed, LoadCompletion complete) {
    // Only a missing name becomes "default"; an empty string stays a key of its own.
    const std::string key = feed ? *feed : std::string("default");
    // Held weakly so that a load in progress does not keep a replaced entry object alive.
    std::weak_ptr<Kestrevane> weakEntry = Kestrevane::shared().weak_from_this();
    StoryService::getStoriesWith(key, stackFeedTags(), false,
                                 [weakEntry, key, complete = std::move(complete)](StoryService::FeedResult result) {
        auto finish = [&](StackLoadResult value) {
            if (complete) complete(std::move(value));
        };
        auto entry = weakEntry.lock();
        // The entry object was replaced while the feed loaded: the caller still hears once.
        if (!entry) return finish(StackLoadResult::failure(KSVError::make("Failed to load the stack feed", "The SDK was restarted")));
        if (result.isFailure()) return finish(StackLoadResult::failure(stackFeedError(result.error())));
        std::shared_ptr<FeedStories> answer = result.value();
        // An empty feed counts as success without a value. The map is left alone, so an earlier
        // answer under the same name stays remembered.
        if (!answer || answer->stories.empty()) return finish(StackLoadResult::success(std::nullopt));
        // Stored before the completion runs, so the host can show the stack from inside its
        // callback and the feed is already found. A repeated load replaces the earlier answer.
        entry->stackFeeds[key] = answer;
        observeStackStoryUpdates(*entry);
        finish(StackLoadResult::success(StackFeedObject::make(*answer, 0)));
    });
}

void StackFeedService::stackFeedsMarkStoryOpened(Kestrevane& entry, const platform::UserInfo& userInfo) {
    if (entry.stackFeeds.empty()) return;
    const auto id = platform::userInfoValue<std::string>(userInfo, "id");
    if (!id) return;
    // Copied first: the host's callback may load another stack feed meanwhile.
    const auto feeds = entry.stackFeeds;
    // The copy holds shared pointers, so the mark set below lands on the same story objects that
    // the entry object's map holds.
    for (const auto& [key, answer] : feeds) {
        if (!answer) continue;
        const auto& stories = answer->stories;
        std::size_t index = 0;
        while (index < stories.size() && !(stories[index] && stories[index]->serverID() == *id)) ++index;
        // The search ran off the end: this feed does not hold the story, but another one may.
        if (index == stories.size()) continue;
        stories[index]->opened = true;
        // Both marks come before the check for a host callback, so the opening is recorded even
        // when the host has set none.
        LocalDataManager::shared().markOpened(*id);
        if (!entry.stackFeedUpdate) continue;
        auto value = StackFeedObject::make(*answer, static_cast<int>(index));
        // Called through a copy, since the host may assign a new `stackFeedUpdate` while the old
        // one is still running.
        auto update = entry.stackFeedUpdate;
        update(value.moveToNextStory(stories));
    }
}

void StackFeedService::showStackReader(const StackFeedObject& object, std::optional<PanelSettings> panelSettings,
                                       std::function<void(bool)> showing) {
    // Captures `showing` by reference, which is fine only because `finish` is used before this
    // method returns. The reader's completion can run later and therefore captures its own copy.
    // That completion is also the only road that can report true.
    auto finish = [&showing](bool shown) {
        if (showing) showing(shown);
    };
    auto& entry = Kestrevane::shared();
    const auto remembered = entry.stackFeeds.find(object.feed);
    std::shared_ptr<const FeedStories> feed =
        remembered != entry.stackFeeds.end() ? remembered->second : std::shared_ptr<const FeedStories>();
    const std::string& topID = object.topStory.id;
    std::size_t index = 0;
    if (feed) {
        for (std::size_t i = 0; i < feed->stories.size(); ++i) {
            if (feed->stories[i] && feed->stories[i]->serverID() == topID) {
                index = i;
                break;
            }
        }
    }
    // A value the host shortened, or one of an older answer, has no description to report.
    if (index >= object.storyData.size()) return finish(false);
    // The index was checked just above because reportStackClick() reads storyData without a check.
    // Reporting comes before the roads part, so links and games count as clicks too.
    reportStackClick(object, static_cast<int>(index));

    if (!object.topStory.deepLink.empty()) {
        StoryTapActions::openDeepLink(topID, object.topStory.deepLink, object.feedID, object.feed);
        return finish(false);
    }
    if (object.topStory.deepGame && object.topStory.deepGame->id) {
        StoryTapActions::openGame(topID, *object.topStory.deepGame->id);
        return finish(false);
    }
    // The click has been reported by now, but a second reader is not put over one that is still
    // open.
    if (entry.stackReader && entry.stackReader->isOpened()) return finish(false);
    entry.showAction = ShowStoryAction::open;
    // Links and games need only the value itself; the reader is the first road that needs the
    // remembered feed.
    if (!feed) return finish(false);

    // Builds the reader's list in feed order, leaving out null and hidden stories, so positionOf()
    // can dereference each entry. Whether a story is opened is asked of LocalDataManager, not of
    // the story's own `opened` flag.
    auto pickStories = [&](bool unopenedOnly) {
        std::vector<std::shared_ptr<Story>> list;
        for (const auto& story : feed->stories) {
            if (!story || story->readerHidden) continue;
            if (unopenedOnly && LocalDataManager::shared().isOpened(story->serverID())) continue;
            list.push_back(story);
        }
        return list;
    };
    auto positionOf = [&topID](const std::vector<std::shared_ptr<Story>>& list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->serverID() == topID) return i;
        // The top story is not in the list, for instance because it is hidden from the reader, so
        // reading starts at the first one.
        return std::size_t{0};
    };
    auto stories = pickStories(false);
    // Every story hidden from the reader: there is nothing to show.
    if (stories.empty()) return finish(false);
    auto pos = positionOf(stories);
    // With stories A and C opened, B and D new, and D on top, the full list gives position 3. D is
    // new, so the list shrinks to B, D and the position becomes 1. With A on top, the full list A,
    // B, C, D stays and starts at 0.
    if (!LocalDataManager::shared().isOpened(stories[pos]->serverID())) {
        auto unopened = pickStories(true);
        if (!unopened.empty()) {
            stories = std::move(unopened);
            pos = positionOf(stories);
        }
    }
    // Copied out now because `stories` is moved into the reader below.
    const std::string startID = stories[pos]->serverID();

    auto reader = Reader::create();
    reader->setFeed(object.feed);
    // The object was stored in the map as non-const; only the local pointer above added the const
    // that is cast away here.
    reader->feedStories = std::const_pointer_cast<FeedStories>(feed);
    reader->storyType = StoryType::story;
    reader->setDelegate(std::static_pointer_cast<ReaderDeleagate>(entry.shared_from_this()));
    reader->stories = std::move(stories);
    // Presented over the top-most controller; a missing or busy presenter shows nothing.
    // `showing` hears true once the presentation has ended, false at once when refused.
    reader->show(nullptr, startID, StorySource::list, std::move(panelSettings), [showing](bool shown) {
        if (showing) showing(shown);
    });
    // This is the reader that the isOpened() check above finds on the next call.
    if (reader->isOpened()) entry.stackReader = reader;
}

void StackFeedService::reportStackClick(const StackFeedObject& object, int index) {
    // The caller must have checked that `index` lies within storyData.
    const StoryData& data = object.storyData[static_cast<std::size_t>(index)];
    // Missing optional fields become empty values, so observers find the same keys for every
    // story.
    platform::UserInfo payload{
        {"id", data.id.value_or("")},
        {"title", data.title.value_or("")},
        {"tags", data.tags.value_or(std::vector<std::string>{})},
        {"slidesCount", data.slidesCount},
        {"index", index},
        {"source", std::string("list")},
        {"feed", object.feed},
    };
    // Rebuilt from the payload so that the host's event and the notification describe the story
    // from the same data.
    StoryData clicked = DataFactory::storyData(payload, StoryType::story);
    // Captures by value since it runs after this method has returned. The notification below is
    // therefore posted before the host's event is delivered.
    platform::MainQueue::shared().async([clicked, index] {
        Kestrevane::shared().storiesEvent(KSVEvent::Story{KSVEvent::Story::ClickOnStory{clicked, index}});
    });
    platform::NotificationCenter::defaultCenter().post(NotificationNames::ClickOnStory, payload);
}

} // namespace kestrevane
