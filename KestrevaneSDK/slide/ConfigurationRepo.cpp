#include "KestrevaneSDK/slide/ConfigurationRepo.h"

namespace kestrevane {

namespace {
// Thirteen digit slots (U+2212 each).
std::string thirteenPhoneSlots() {
    std::string mask;
    for (int i = 0; i < 13; ++i) mask += "\u2212";
    return mask;
}
} // namespace

ConfigurationRepo::ConfigurationRepo() : defaultConfiguration_(thirteenPhoneSlots()) {}

} // namespace kestrevane
