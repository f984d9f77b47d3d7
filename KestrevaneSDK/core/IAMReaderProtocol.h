#pragma once
// What the entry object uses of the open in-app message reader.
#include <functional>
#include <memory>

#include "KestrevaneSDK/platform/ui/PresentationTypes.h"

namespace kestrevane {

namespace platform {
class ViewController;
}

/// The open in-app message reader, as the entry object uses it. Main queue only.
class IAMReaderProtocol {
public:
    virtual ~IAMReaderProtocol() = default;
    /// Dismisses the reader, animated; after the dismissal runs the reader's own closing work
    /// and then calls `completion` exactly once.
    virtual void dismissForAPI(std::function<void()> completion) = 0;
    /// Presents a host controller over the message reader.
    virtual void presentController(std::shared_ptr<platform::ViewController> controller,
                                   platform::ModalPresentationStyle modalPresentationStyle,
                                   platform::ModalTransitionStyle modalTransitionStyle) = 0;
};

} // namespace kestrevane
