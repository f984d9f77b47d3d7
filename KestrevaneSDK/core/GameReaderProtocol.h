#pragma once
// What the entry object uses of the open game reader.
#include <functional>
#include <memory>

#include "KestrevaneSDK/platform/ui/PresentationTypes.h"

namespace kestrevane {

namespace platform {
class ViewController;
}

/// The open game reader, as the entry object uses it. Main queue only.
class GameReaderProtocol {
public:
    virtual ~GameReaderProtocol() = default;
    /// Closes the game reader and calls `complete` exactly once when it has closed.
    virtual void closeGame(std::function<void()> complete) = 0;
    /// Presents a host controller over the game reader, animated.
    virtual void presentController(std::shared_ptr<platform::ViewController> controller,
                                   platform::ModalPresentationStyle modalPresentationStyle,
                                   platform::ModalTransitionStyle modalTransitionStyle) = 0;
};

} // namespace kestrevane
