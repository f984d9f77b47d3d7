#pragma once
// List helpers.
#include <functional>
#include <unordered_set>
#include <vector>

namespace kestrevane {

struct Array {
    /// True when both lists hold the same set of distinct elements; order and repetitions
    /// do not matter. Two empty lists are similar.
    template <class T, class Hash = std::hash<T>>
    static bool isArraysSimilar(const std::vector<T>& first, const std::vector<T>& second) {
        const std::unordered_set<T, Hash> a(first.begin(), first.end());
        const std::unordered_set<T, Hash> b(second.begin(), second.end());
        return a == b;
    }
};

} // namespace kestrevane
