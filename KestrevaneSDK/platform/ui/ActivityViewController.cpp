/*
 * Picks the sheet's presentation style by device at construction, and ends sharing by dismissing
 * first and reporting to the handler second.
 */
#include "KestrevaneSDK/platform/ui/ActivityViewController.h"

#include "KestrevaneSDK/platform/ui/Device.h"

namespace kestrevane::platform {

ActivityViewController::ActivityViewController(std::vector<std::any> activityItems) : items_(std::move(activityItems)) {
    setModalPresentationStyle(Device::current().isPad() ? ModalPresentationStyle::popover
                                                        : ModalPresentationStyle::pageSheet);
}

void ActivityViewController::simulateCompletion(std::optional<std::string> activityType, bool completed) {
    // Keeps the controller alive to the end of the call, since dismissing may release its last
    // other owner before the handler, a member, is read.
    auto self = shared_from_this();
    if (presentingViewController()) dismiss(true);
    if (completionWithItemsHandler) completionWithItemsHandler(std::move(activityType), completed, {}, std::nullopt);
}

} // namespace kestrevane::platform
