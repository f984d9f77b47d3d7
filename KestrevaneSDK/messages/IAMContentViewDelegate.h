#pragma once
// What a message's content view asks of the reader that shows it. Main thread only.
#include <cstdint>

namespace kestrevane {

class Game;

class IAMContentViewDelegate {
public:
    virtual ~IAMContentViewDelegate() = default;
    /// Opens the story `id` over the message, at slide `slideIndex`.
    virtual void showStory(std::int64_t id, std::int64_t slideIndex) = 0;
    /// Opens a game reader for `game` over the message.
    virtual void openGame(const Game& game) = 0;
    /// Closes the message (dismissed, animated).
    virtual void closeMessage() = 0;
    /// The refresh button was pressed: fetch again what the message's content still lacks.
    virtual void retryContent() {}
};

} // namespace kestrevane
