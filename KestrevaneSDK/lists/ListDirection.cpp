/*
 * Wraps the stored count in the struct that the direction flag selects.
 */
#include "KestrevaneSDK/lists/ListDirection.h"

namespace kestrevane {

std::variant<ListDirection::Horizontal, ListDirection::Vertical> ListDirection::value() const {
    if (isVertical_) return Vertical{count_};
    return Horizontal{count_};
}

} // namespace kestrevane
