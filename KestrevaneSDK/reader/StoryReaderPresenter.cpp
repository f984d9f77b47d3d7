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

// Every request for a single story takes the next number; only the newest one may build and
// present a reader. Two shows asked before the first answer came would otherwise race to the
// screen: the older answer's reader shown and then dismissed unreported by the newer one, or
// the newer one presented while the entry object still held the older.
std::uint64_t singleRequestSerial = 0;

bool newestSingleRequest(std::uint64_t serial) { return serial == singleRequestSerial; }

struct SingleShowRequest {
    std::uint64_t serial = 0;
    std::shared_ptr<Story> story;
    std::shared_ptr<platform::ViewController> target;
    std::optional<PanelSettings> panelSettings;
    int startIndex = 0;
    PresenterCompletion complete;
};

void presentSingleReader(const std::shared_ptr<Reader>& built, const SingleShowRequest& request) {
    auto& entry = Kestrevane::shared();
    // A newer request was asked meanwhile: it shows, this one does not, and the state is its.
    if (!newestSingleRequest(request.serial)) return request.complete(false);
    auto reader = heldReader(entry.singleReader);
    if (reader && reader != built) return request.complete(false);
    if (!reader) {
        // Dropped meanwhile: a reader like the one the answer built.
        reader = Reader::create();
        reader->stories = std::vector<std::shared_ptr<Story>>{request.story};
        reader->startIndex = request.startIndex;
        reader->setDelegate(entry.shared_from_this());
        entry.singleReader = reader;
    }
    const auto& complete = request.complete;
    auto giveUp = [&] {
        // Never shown: nothing holds it open, so the next show starts afresh.
        entry.singleReader = nullptr;
        entry.singleTarget.reset();
        entry.showSingleReader = false;
        complete(false);
    };
    const auto& target = request.target;
    if (!target || target->presentedViewController()) return giveUp();
    reader->setStoryIndex(0);
    auto refused = std::make_shared<bool>(false);
    reader->presentOver(target, StorySource::single, request.panelSettings, [complete, refused](bool shown) {
        if (!shown) {
            *refused = true;  // told at once, while still here
            return;
        }
        complete(true);
    });
    if (*refused) giveUp();
}

// Builds the reader for the answer, holds it and queues its presentation.
void buildSingleReader(Kestrevane& entry, const std::shared_ptr<SingleShowRequest>& request) {
    auto reader = Reader::create();
    reader->stories = std::vector<std::shared_ptr<Story>>{request->story};
    reader->startIndex = request->startIndex;
    reader->setDelegate(entry.shared_from_this());
    entry.singleReader = reader;
    platform::MainQueue::shared().async([built = reader, request] { presentSingleReader(built, *request); });
}

void singleStoryLoaded(const std::weak_ptr<Kestrevane>& weakEntry, const StoryService::StoryResult& result, bool once,
                       const std::shared_ptr<SingleShowRequest>& request) {
    const auto& complete = request->complete;
    auto entry = weakEntry.lock();
    if (!entry || entry.get() != &Kestrevane::shared()) return complete(false);  // replaced meanwhile
    // An older answer: the newer request shows; the flag and the held reader are left to it.
    if (!newestSingleRequest(request->serial)) return complete(false);
    auto updated = [&](bool success) {
        if (entry->storiesDidUpdated) entry->storiesDidUpdated(success, StoriesType::single());
    };
    if (!result.isSuccess() || !result.value()) {
        updated(false);
        entry->showSingleReader = false;
        return complete(false);
    }
    request->story = result.value();
    const auto& story = request->story;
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
    auto previous = heldReader(entry->singleReader);
    if (previous && previous->presentingViewController()) {
        // A reader still on screen is closed as a replaced reader (reported, code 1) and is
        // gone before the new one is held and presented.
        std::weak_ptr<Kestrevane> again = entry;
        previous->close(1, [again, request] {
            auto current = again.lock();
            if (!current || current.get() != &Kestrevane::shared() || !newestSingleRequest(request->serial))
                return request->complete(false);
            buildSingleReader(*current, request);
        });
        updated(true);
        return;
    }
    if (previous) previous->dismiss(false);
    buildSingleReader(*entry, request);
    updated(true);
}

} // namespace

void StoryReaderPresenter::showSingleStory(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                           bool once, std::optional<PanelSettings> panelSettings,
                                           BoolCompletion complete) {
    showSingleFor(SingleShowForm::hostDelegate, storyID, std::move(target), once, std::move(panelSettings),
                  std::move(complete));
}

void StoryReaderPresenter::showSingleFor(SingleShowForm form, const std::string& storyID,
                                         std::shared_ptr<platform::ViewController> target, bool once,
                                         std::optional<PanelSettings> panelSettings, BoolCompletion complete) {
    auto finish = presenterOnce(std::move(complete));
    auto& entry = Kestrevane::shared();
    if (!entry.showSingleReader && entry.singleReader && entry.singleReader->isOpened()) return finish(false);
    if (entry.showSingleReader && entry.singleReader) {
        auto held = entry.singleReader;
        std::weak_ptr<Kestrevane> weakEntry = entry.weak_from_this();
        // Run again once the held reader is out of the way. After a close the host's form runs
        // (the library's own callers with an empty completion); when nothing had to be closed
        // the calling form runs again. The caller's once flag is kept either way: a story asked
        // for once stays refused when it was opened.
        auto again = [weakEntry, storyID, target, once, panelSettings, finish](SingleShowForm next) {
            auto current = weakEntry.lock();
            if (!current || current.get() != &Kestrevane::shared()) return finish(false);
            current->showSingleReader = false;
            StoryReaderPresenter().showSingleFor(next, storyID, target, once, panelSettings, finish);
        };
        if (!readerPresented(held)) {
            // Never shown (its target was busy): nothing to close.
            entry.singleReader = nullptr;
            entry.singleTarget.reset();
            return again(form);
        }
        heldReader(held)->close(1, [again] { again(SingleShowForm::hostDelegate); });
        return;
    }
    if (!target) return finish(false);
    if (presenterTargetBusy(*target, "single", finish)) return;
    entry.showSingleReader = true;
    entry.singleTarget = target;
    auto request = std::make_shared<SingleShowRequest>();
    request->serial = ++singleRequestSerial;
    request->target = target;
    request->panelSettings = panelSettings;
    request->complete = finish;
    // The slide to open at goes with this request; the next one starts at 0 again.
    request->startIndex = entry.startCardIndex;
    entry.startCardIndex = 0;
    std::weak_ptr<Kestrevane> weakEntry = entry.weak_from_this();
    StoryService::getSingle(storyID, once, [weakEntry, once, request](StoryService::StoryResult result) {
        singleStoryLoaded(weakEntry, result, once, request);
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
                             const std::string& feed, int limit, const std::shared_ptr<platform::ViewController>& target,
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
    auto list = StoryReaderPresenter::onboardingStoriesToShow(*answer);
    // The limit asked for holds also when the backend answers more: the first stories to show.
    if (limit > 0 && list.size() > static_cast<std::size_t>(limit)) list.resize(static_cast<std::size_t>(limit));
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

std::vector<std::shared_ptr<Story>> StoryReaderPresenter::onboardingStoriesToShow(const FeedStories& answer) {
    std::vector<std::shared_ptr<Story>> list;
    const auto& opened = LocalDataManager::shared();
    for (const auto& story : answer.stories)
        if (story && !story->readerHidden && !opened.isOpened(story->serverID())) list.push_back(story);
    return list;
}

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
                                 [weakEntry, feed, limit, target, panelSettings, finish](StoryService::FeedResult result) {
                                     onboardingStoriesLoaded(weakEntry, result, feed, limit, target, panelSettings,
                                                             finish);
                                 });
}

} // namespace kestrevane
