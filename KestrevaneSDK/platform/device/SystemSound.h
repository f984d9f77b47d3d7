#pragma once
// System sounds by id. `vibrate` (4095) makes the device vibrate where it can. Every play
// goes to the HapticOutput (the id as the record's value). Any thread.
#include <cstdint>

namespace kestrevane::platform {

class SystemSound {
public:
    using ID = std::uint32_t;
    static constexpr ID vibrate = 4095;

    static void play(ID sound);
};

} // namespace kestrevane::platform
