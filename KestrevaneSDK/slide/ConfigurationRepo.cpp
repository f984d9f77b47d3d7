/*
 * Stores a phone field's mask formats: a replaceable default, first built from a generated mask,
 * and a list that grows at its end.
 */
#include "KestrevaneSDK/slide/ConfigurationRepo.h"

#include <string>
#include <utility>

namespace kestrevane {

namespace {
// Thirteen digit slots (U+2212 each).
std::string thirteenPhoneSlots() {
    std::string mask;
    // In UTF-8 this character takes three bytes, so the finished mask is 39 bytes long.
    for (int i = 0; i < 13; ++i) mask += "\u2212";
    return mask;
}
} // namespace

ConfigurationRepo::ConfigurationRepo() : defaultConfiguration_(thirteenPhoneSlots()) {}

void ConfigurationRepo::setDefaultConfiguration(PhoneFormat format) { defaultConfiguration_ = std::move(format); }

void ConfigurationRepo::add(PhoneFormat format) { customConfigs_.push_back(std::move(format)); }

} // namespace kestrevane
