/*
 * Puts one InAppMessageService into the AreaService slot for in-app messages, through which it is
 * found by its interface.
 */
#include "KestrevaneSDK/messages/MessagesInstall.h"

#include <memory>

#include "KestrevaneSDK/core/InAppMessages.h"
#include "KestrevaneSDK/messages/InAppMessageService.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

void installMessageServices() {
    // A service registered earlier stays in place, with whatever readers point to it.
    if (AreaService<InAppMessages>::registered()) return;
    AreaService<InAppMessages>::set(std::make_shared<InAppMessageService>());
}

} // namespace kestrevane
