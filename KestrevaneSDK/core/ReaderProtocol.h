#pragma once
// What the entry object uses of a story reader it keeps (list, single-story, onboarding and
// stack-feed readers). The reader area's reader implements it. Main queue only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/core/GameReaderProtocol.h"
#include "KestrevaneSDK/core/IAMReaderProtocol.h"
#include "KestrevaneSDK/platform/ui/PresentationTypes.h"

namespace kestrevane {

namespace platform {
class ViewController;
}

class ReaderProtocol {
public:
    virtual ~ReaderProtocol() = default;

    /// True while the reader is on screen.
    virtual bool isOpened() const = 0;
    /// The feed the reader shows.
    virtual std::string feed() const = 0;
    /// Closes the reader for an API call (close reason `custom`): records the close
    /// statistics, dismisses whatever the reader presents and then the reader itself, and
    /// calls `completion` exactly once after the dismissal (at once when the reader is not
    /// presented).
    virtual void closeForAPI(std::function<void()> completion) = 0;
    /// Presents a host controller over the open reader.
    virtual void presentController(std::shared_ptr<platform::ViewController> controller,
                                   platform::ModalPresentationStyle modalPresentationStyle,
                                   platform::ModalTransitionStyle modalTransitionStyle) = 0;
    /// Closes the reader (reason `custom`) and, once it is dismissed, shows `storyID` as a
    /// single story through the entry object.
    virtual void closeThenShowSingleFromHost(const std::string& storyID,
                                             std::optional<PanelSettings> panelSettings) = 0;
};

} // namespace kestrevane
