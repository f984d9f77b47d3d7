#pragma once
// What a slide page asks of the reader that owns it, and what it reads of that reader. The
// page holds its reader weakly; every call is made on the main queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/ActionType.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

namespace platform {
class GestureRecognizer;
class ScrollView;
class View;
} // namespace platform

struct GameOpening;
class ReaderDeleagate;

class CurrentStoryViewDelegate {
public:
    virtual ~CurrentStoryViewDelegate() = default;

    /// Leave the page's story forward (past its last slide) or backward (before its first).
    virtual void moveToStory(bool forward) = 0;
    /// Close the reader; `action` is the close action reported to the host ("click" from the
    /// close button, or a slide's own reason).
    virtual void closeWithButton(const std::string& action) = 0;
    /// Share `content` (the share content object, with the address to share); `fromSlide`
    /// tells whether the slide itself asked; `anchor` is the view a sheet is anchored to. The
    /// reader answers with `CurrentStoryView::shareComplete` once sharing ends.
    virtual void share(const nlohmann::json& content, bool fromSlide,
                       const std::shared_ptr<platform::View>& anchor) = 0;
    /// Open a link from a slide or from a game the slide opened.
    virtual void openLink(const std::string& link, ActionType type) = 0;
    /// Show the host's own goods screen for the slide's products. False when it could not be
    /// shown (the platform refused to present it): nothing covers the page then.
    virtual bool showCustomGoods(const std::vector<std::string>& skus, const std::optional<std::string>& widgetID,
                                 std::int64_t slideIndex) = 0;
    /// Jump to another story by id, positioned on `slideIndex`.
    virtual void openStory(std::int64_t id, std::int64_t slideIndex) = 0;
    /// A game opened from the page was closed.
    virtual void gameReaderDidClose() = 0;

    // ---- what the page reads of its reader ----------------------------------------------------
    /// The reader's horizontal pager (scrolling is switched off while an overlay needs the
    /// touches); null when the reader has none.
    virtual std::shared_ptr<platform::ScrollView> readerScrollView() const = 0;
    /// The reader's pan gesture recognizer; null when it has none.
    virtual std::shared_ptr<platform::GestureRecognizer> readerPanGesture() const = 0;
    /// The reader's owner, to which goods requests go; null when it has none.
    virtual std::shared_ptr<ReaderDeleagate> readerDelegate() const = 0;
    /// The index of the story the reader shows, while it shows one.
    virtual std::optional<std::int64_t> storyIndex() const = 0;
    /// The reader's handler of the content cache's events (it forwards each to its page).
    virtual CacheManager::Event cacheEventHandler() = 0;
};

/// Opens the games that slides ask for (the reader, which forwards to the host or the entry
/// object). `gameID` is the game instance's id; `notificationInfo` travels with the game's
/// events.
class StoryGameDelegate {
public:
    virtual ~StoryGameDelegate() = default;
    /// A game the page's slide asks for, carrying the page's story.
    virtual void openGame(const GameOpening& game, const platform::UserInfo& notificationInfo) = 0;
};

} // namespace kestrevane
