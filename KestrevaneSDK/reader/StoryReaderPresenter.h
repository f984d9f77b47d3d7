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
// - The slide index to open at (`startCardIndex`) goes with the request that read it and is 0
//   again as soon as a request was sent.
#include "KestrevaneSDK/core/ReaderPresenter.h"

namespace kestrevane {

class StoryReaderPresenter final : public ReaderPresenter {
public:
    void showSingleStory(const std::string& storyID, std::shared_ptr<platform::ViewController> target, bool once,
                         std::optional<PanelSettings> panelSettings, BoolCompletion complete) override;
    void showOnboardings(const std::string& feed, int limit, std::shared_ptr<platform::ViewController> target,
                         std::optional<Tags> tags, std::optional<PanelSettings> panelSettings,
                         BoolCompletion complete) override;
};

} // namespace kestrevane
