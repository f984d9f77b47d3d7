#include "KestrevaneSDK/messages/MessagesInstall.h"

#include "KestrevaneSDK/messages/InAppMessageService.h"

namespace kestrevane {

void installMessageServices() {
    if (AreaService<InAppMessages>::registered()) return;
    AreaService<InAppMessages>::set(std::make_shared<InAppMessageService>());
}

} // namespace kestrevane
