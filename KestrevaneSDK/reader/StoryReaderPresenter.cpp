#include "KestrevaneSDK/reader/StoryReaderPresenter.h"

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/stories/StoryService.h"

namespace kestrevane {

namespace {

using PresenterCompletion = ReaderPresenter::BoolCompletion;

// A completion that runs at most once, whichever road reaches it.
PresenterCompletion presenterOnce(PresenterCompletion complete) {
    auto held = std::make_shared<PresenterCompletion>(std::move(complete));
    return [held](bool shown) {
        if (!*held) return;
        auto run = std::move(*held);
        *held = nullptr;
        run(shown);
    };
}

std::shared_ptr<Reader> heldReader(const std::shared_ptr<ReaderProtocol>& reader) {
    return std::dynamic_pointer_cast<Reader>(reader);
}

bool readerPresented(const std::shared_ptr<ReaderProtocol>& reader) {
    auto held = heldReader(reader);
    return held && held->presentingViewController();
}

// Reports a target that is already presenting; the message names the presented controller's
// type only.
bool presenterTargetBusy(const platform::ViewController& target, const char* what, const PresenterCompletion& complete) {
    auto presented = target.presentedViewController();
    if (!presented) return false;
    reportFailure(std::string("Attempt to present ") + what + " reader on target which is already presenting " +
                      presented->typeName(),
                  FailureKind::storyFailure, NotificationNames::StoryFailure);
    complete(false);
    return true;
}

void presentSingleReader(const std::shared_ptr<Reader>& built, const std::shared_ptr<Story>& story,
                         const std::shared_ptr<platform::ViewController>& target,
                         std::optional<PanelSettings> panelSettings, int startIndex, const PresenterCompletion& complete) {
    auto& entry = Kestrevane::shared();
    auto reader = heldReader(entry.singleReader);
    // A later answer built another reader meanwhile: that one is presented, not this one, and
    // the state belongs to it.
    if (reader && reader != built) return complete(false);
    if (!reader) {
        // Dropped meanwhile: a reader like the one the answer built.
        reader = Reader::create();
        reader->stories = std::vector<std::shared_ptr<Story>>{story};
        reader->startIndex = startIndex;
        reader->setDelegate(entry.shared_from_this());
        entry.singleReader = reader;
    }
    auto giveUp = [&] {
        // Never shown: nothing holds it open, so the next show starts afresh.
        entry.singleReader = nullptr;
        entry.singleTarget.reset();
        entry.showSingleReader = false;
        complete(false);
    };
    if (!target || target->presentedViewController()) return giveUp();
    reader->setStoryIndex(0);
    auto refused = std::make_shared<bool>(false);
    reader->presentOver(target, StorySource::single, std::move(panelSettings), [complete, refused](bool shown) {
        if (!shown) {
            *refused = true;  // told at once, while still here
            return;
        }
        complete(true);
    });
    if (*refused) giveUp();
}

void singleStoryLoaded(const std::weak_ptr<Kestrevane>& weakEntry, const StoryService::StoryResult& result, bool once,
                       int startIndex, const std::shared_ptr<platform::ViewController>& target,
                       std::optional<PanelSettings> panelSettings, const PresenterCompletion& complete) {
    auto entry = weakEntry.lock();
    if (!entry || entry.get() != &Kestrevane::shared()) return complete(false);  // replaced meanwhile
    auto updated = [&](bool success) {
        if (entry->storiesDidUpdated) entry->storiesDidUpdated(success, StoriesType::single());
    };
    if (!result.isSuccess() || !result.value()) {
        updated(false);
        entry->showSingleReader = false;
        return complete(false);
    }
    const auto story = result.value();
    if (once && (story->opened || LocalDataManager::shared().isOpened(story->serverID()))) {
        entry->showSingleReader = false;
        return complete(false);
    }
    if (story->readerHidden) {
        entry->showSingleReader = false;
        complete(false);
        updated(true);
        return;
    }
    if (auto previous = heldReader(entry->singleReader)) previous->dismiss(false);
    auto reader = Reader::create();
    reader->stories = std::vector<std::shared_ptr<Story>>{story};
    reader->startIndex = startIndex;
    reader->setDelegate(entry);
    entry->singleReader = reader;
    platform::MainQueue::shared().async([built = reader, story, target, panelSettings, startIndex,
                                         complete] {
        presentSingleReader(built, story, target, panelSettings, startIndex, complete);
    });
    updated(true);
}

} // namespace

void StoryReaderPresenter::showSingleStory(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                           bool once, std::optional<PanelSettings> panelSettings,
                                           BoolCompletion complete) {
    auto finish = presenterOnce(std::move(complete));
    auto& entry = Kestrevane::shared();
    if (!entry.showSingleReader && entry.singleReader && entry.singleReader->isOpened()) return finish(false);
    if (entry.showSingleReader && entry.singleReader) {
        auto held = entry.singleReader;
        std::weak_ptr<Kestrevane> weakEntry = entry.weak_from_this();
        auto again = [weakEntry, storyID, target, once, panelSettings, finish] {
            auto current = weakEntry.lock();
            if (!current || current.get() != &Kestrevane::shared()) return finish(false);
            current->showSingleReader = false;
            StoryReaderPresenter().showSingleStory(storyID, target, once, panelSettings, finish);
        };
        if (!readerPresented(held)) {
            // Never shown (its target was busy): nothing to close.
            entry.singleReader = nullptr;
            entry.singleTarget.reset();
            return again();
        }
        held->closeForAPI(again);
        return;
    }
    if (!target) return finish(false);
    if (presenterTargetBusy(*target, "single", finish)) return;
    entry.showSingleReader = true;
    entry.singleTarget = target;
    // The slide to open at goes with this request; the next one starts at 0 again.
    const int startIndex = entry.startCardIndex;
    entry.startCardIndex = 0;
    std::weak_ptr<Kestrevane> weakEntry = entry.weak_from_this();
    StoryService::getSingle(storyID, once,
                            [weakEntry, once, startIndex, target, panelSettings, finish](StoryService::StoryResult result) {
                                singleStoryLoaded(weakEntry, result, once, startIndex, target, panelSettings, finish);
                            });
}

// ---- onboardings ------------------------------------------------------------------------------

namespace {

bool sameOnboardingStories(const std::optional<std::vector<std::shared_ptr<Story>>>& held,
                           const std::vector<std::shared_ptr<Story>>& fresh) {
    if (!held || held->size() != fresh.size()) return false;
    for (std::size_t i = 0; i < fresh.size(); ++i)
        if ((*held)[i]->serverID() != fresh[i]->serverID()) return false;
    return true;
}

void presentOnboardingReader(const std::shared_ptr<Reader>& built, const std::shared_ptr<FeedStories>& answer,
                             const std::vector<std::shared_ptr<Story>>& list, const std::string& feed,
                             const std::shared_ptr<platform::ViewController>& target,
                             std::optional<PanelSettings> panelSettings, const PresenterCompletion& complete) {
    auto& entry = Kestrevane::shared();
    auto reader = heldReader(entry.onboardingReader);
    // Another answer replaced the reader meanwhile: it presents its own.
    if (reader && reader != built) return complete(false);
    if (!reader) {
        reader = Reader::create();
        reader->feedStories = answer;
        reader->stories = list;
        reader->setDelegate(entry.shared_from_this());
        entry.onboardingReader = reader;
    }
    reader->setFeed(feed);
    auto giveUp = [&] {
        entry.onboardingReader = nullptr;
        entry.onboardingTarget.reset();
        entry.showOnboardingReader = false;
        complete(false);
    };
    if (!target || target->presentedViewController()) return giveUp();
    reader->setStoryIndex(0);
    auto refused = std::make_shared<bool>(false);
    reader->presentOver(target, StorySource::onboarding, std::move(panelSettings), [complete, refused](bool shown) {
        if (!shown) {
            *refused = true;  // told at once, while still here
            return;
        }
        complete(true);
    });
    if (*refused) giveUp();
}

void onboardingStoriesLoaded(const std::weak_ptr<Kestrevane>& weakEntry, const StoryService::FeedResult& result,
                             const std::string& feed, const std::shared_ptr<platform::ViewController>& target,
                             std::optional<PanelSettings> panelSettings, const PresenterCompletion& complete) {
    auto entry = weakEntry.lock();
    if (!entry || entry.get() != &Kestrevane::shared()) return complete(false);
    auto updated = [&](bool success) {
        if (entry->storiesDidUpdated) entry->storiesDidUpdated(success, StoriesType::onboarding(feed));
    };
    if (!result.isSuccess() || !result.value()) {
        entry->showOnboardingReader = false;
        updated(false);
        return complete(false);
    }
    const auto answer = result.value();
    std::vector<std::shared_ptr<Story>> list;
    const auto& opened = LocalDataManager::shared();
    for (const auto& story : answer->stories)
        if (story && !story->readerHidden && !opened.isOpened(story->serverID())) list.push_back(story);
    auto held = heldReader(entry->onboardingReader);
    if (list.empty()) {
        entry->showOnboardingReader = held && held->isOpened();
        complete(false);
        updated(false);
        return;
    }
    if (held && !sameOnboardingStories(held->stories, list)) {
        held->dismiss(false);
        held = nullptr;
    }
    if (!held) {
        // A new reader always gets the whole answer (the feed it reports statistics for).
        held = Reader::create();
        held->feedStories = answer;
        held->stories = list;
        entry->onboardingReader = held;
    }
    held->setDelegate(entry);
    if (!held->isOpened()) {
        platform::MainQueue::shared().async([built = held, answer, list, feed, target,
                                             panelSettings, complete] {
            presentOnboardingReader(built, answer, list, feed, target, panelSettings, complete);
        });
    } else {
        complete(false);  // already on screen
    }
    entry->showOnboardingReader = true;
    updated(true);
}

} // namespace

void StoryReaderPresenter::showOnboardings(const std::string& feed, int limit,
                                           std::shared_ptr<platform::ViewController> target, std::optional<Tags> tags,
                                           std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    auto finish = presenterOnce(std::move(complete));
    auto& entry = Kestrevane::shared();
    if (!target) return finish(false);
    if (presenterTargetBusy(*target, "onboarding", finish)) return;
    if (entry.showOnboardingReader && entry.onboardingReader) return finish(false);
    if (!entry.showOnboardingReader && entry.onboardingReader && entry.onboardingReader->isOpened()) return finish(false);
    entry.onboardingFeed = feed;
    entry.showOnboardingReader = true;
    entry.onboardingTarget = target;
    Tags toSend = tags.value_or(Tags{});
    std::weak_ptr<Kestrevane> weakEntry = entry.weak_from_this();
    StoryService::getOnboardings(feed, limit, toSend,
                                 [weakEntry, feed, target, panelSettings, finish](StoryService::FeedResult result) {
                                     onboardingStoriesLoaded(weakEntry, result, feed, target, panelSettings, finish);
                                 });
}

} // namespace kestrevane
