/*
 * Changes the shared DeviceInfo by copying the whole record, editing the copy and storing it back,
 * so fields not touched here keep their values.
 */
#include "KestrevaneSDK/platform/ui/Device.h"

namespace kestrevane::platform {

Device& Device::current() {
    static Device instance;
    return instance;
}

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
    DeviceInfo info = DeviceInfo::current();
    info.idiom = idiom;
    // Idioms other than pad and phone leave the model text as it was.
    if (idiom == UserInterfaceIdiom::pad) info.model = "iPad";
    if (idiom == UserInterfaceIdiom::phone) info.model = "iPhone";
    DeviceInfo::setCurrent(info);
}

void Device::setModel(std::string model) {
    DeviceInfo info = DeviceInfo::current();
    info.model = std::move(model);
    DeviceInfo::setCurrent(info);
}

} // namespace kestrevane::platform
