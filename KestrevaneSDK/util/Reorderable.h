#pragma once
// Ordering a list by a preferred order of keys.
//
// A type is Reorderable when it names its key type `OrderElement` (comparable with ==) and
// offers `orderElement()`. Lists of such values, or of pointers to them (shared_ptr, raw),
// can be reordered.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrevane {

template <class T>
concept Reorderable = requires(const T& value) {
    typename T::OrderElement;
    requires std::equality_comparable<typename T::OrderElement>;
    { value.orderElement() } -> std::convertible_to<typename T::OrderElement>;
};

namespace detail {
template <class T>
concept PointerToReorderable = requires(const T& pointer) {
    { *pointer };
    requires Reorderable<std::remove_cvref_t<decltype(*pointer)>>;
};

template <Reorderable T>
const T& reorderTarget(const T& value) { return value; }
template <PointerToReorderable P>
const auto& reorderTarget(const P& pointer) { return *pointer; }
} // namespace detail

/// A new list: elements whose key is in `order` first, in the order of `order` (the first
/// position of a key counts); then the others. Elements with the same position, and all
/// elements whose key is absent, keep their input order. A null pointer counts as absent.
template <class E, class K>
    requires(Reorderable<E> || detail::PointerToReorderable<E>)
std::vector<E> reorder(const std::vector<E>& list, const std::vector<K>& order) {
    constexpr std::size_t kAbsent = std::numeric_limits<std::size_t>::max();
    std::vector<std::pair<std::size_t, std::size_t>> keyed;  // (position in order, index)
    keyed.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::size_t position = kAbsent;
        bool present = true;
        if constexpr (detail::PointerToReorderable<E> && !Reorderable<E>) present = list[i] != nullptr;
        if (present) {
            const auto& key = detail::reorderTarget(list[i]).orderElement();
            const auto found = std::find_if(order.begin(), order.end(),
                                            [&](const K& candidate) { return candidate == key; });
            if (found != order.end()) position = static_cast<std::size_t>(found - order.begin());
        }
        keyed.emplace_back(position, i);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<E> result;
    result.reserve(list.size());
    for (const auto& entry : keyed) result.push_back(list[entry.second]);
    return result;
}

} // namespace kestrevane
