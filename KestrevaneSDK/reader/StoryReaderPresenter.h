#pragma once
// The single-story and onboarding readers of the entry object, from the step after its
// configuration checks: the held reader, the target, the request, the reader built for the
// answer and its presentation. Registered for the entry object by `installReaderServices`.
// Main thread only.
//
// What the entry object may rely on:
// - Every call completes exactly once, on the main queue, also when the entry object was
//   replaced meanwhile (false) or the target began presenting something (false).
// - `showSingleReader` / `showOnboardingReader` stay true only while a held reader was shown;
//   a reader that was never presented is dropped and its flag cleared.
// - A single story asked for while another single reader is open closes that reader (custom
//   close, code 1) and then shows the story with the caller's own once flag.
// - Of two single stories asked before an answer came, only the newer shows; the older
//   completes false and touches neither the held reader nor the flags.
// - The slide index to open at (`startCardIndex`) goes with the request that read it and is 0
//   again as soon as a request was sent.
// - An onboarding reader holds at most `limit` stories (when it is above 0), whatever the
//   backend answered: the first of those worth showing.
#include <memory>
#include <vector>

#include "KestrevaneSDK/core/ReaderPresenter.h"

namespace kestrevane {

class FeedStories;
class Story;

class StoryReaderPresenter final : public ReaderPresenter {
public:
    void showSingleStory(const std::string& storyID, std::shared_ptr<platform::ViewController> target, bool once,
                         std::optional<PanelSettings> panelSettings, BoolCompletion complete) override;
    void showSingleFor(SingleShowForm form, const std::string& storyID,
                       std::shared_ptr<platform::ViewController> target, bool once,
                       std::optional<PanelSettings> panelSettings, BoolCompletion complete) override;
    void showOnboardings(const std::string& feed, int limit, std::shared_ptr<platform::ViewController> target,
                         std::optional<Tags> tags, std::optional<PanelSettings> panelSettings,
                         BoolCompletion complete) override;

    /// The onboarding stories worth showing, in the answer's order: neither hidden from the
    /// reader nor opened by the current user on this device.
    static std::vector<std::shared_ptr<Story>> onboardingStoriesToShow(const FeedStories& answer);
};

} // namespace kestrevane
