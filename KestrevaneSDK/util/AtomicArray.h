#pragma once
// An ordered list that any thread may use: every operation holds the list's guard for its
// whole duration, so each one is atomic with respect to the others. Sequences of operations
// (check-then-act) are not atomic: another thread may change the list between two calls.
//
// What callers may rely on:
// - An index or range outside the list throws std::out_of_range (nothing is changed); check
//   `count()` first, or take `allElements()` and work on that.
// - `allElements()`, `filter` and iteration (`begin`/`end`, `makeIterator`) work on one
//   consistent snapshot taken under a single hold of the guard, so a list shortened by
//   another thread meanwhile can never be read out of range.
// - The guard is not re-entrant: a predicate given to `removeAll(where)` runs while it is
//   held and must not use the same list. `filter` runs its predicate on the snapshot, without
//   the guard.
// - Copies (the copy constructor, the range subscript) are independent lists.
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/util/Description.h"

namespace kestrevane {

template <class T>
class AtomicArray {
public:
    using value_type = T;
    using Index = std::size_t;

    /// Positions lowerBound ..< upperBound.
    struct Range {
        Index lowerBound = 0;
        Index upperBound = 0;
        bool operator==(const Range&) const = default;
    };

    /// Walks a snapshot of the list taken when the iterator was made.
    class Iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = const T&;
        using pointer = const T*;
        using iterator_category = std::forward_iterator_tag;

        Iterator() = default;
        const T& operator*() const { return (*snapshot_)[position_]; }
        const T* operator->() const { return &(*snapshot_)[position_]; }
        Iterator& operator++() {
            ++position_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++position_;
            return before;
        }
        bool operator==(const Iterator& other) const {
            return snapshot_ == other.snapshot_ && position_ == other.position_;
        }
        bool operator==(std::default_sentinel_t) const {
            return !snapshot_ || position_ >= snapshot_->size();
        }
        /// The next element, or nothing at the end.
        std::optional<T> next() {
            if (*this == std::default_sentinel) return std::nullopt;
            return (*snapshot_)[position_++];
        }

    private:
        friend class AtomicArray;
        explicit Iterator(std::shared_ptr<const std::vector<T>> snapshot)
            : snapshot_(std::move(snapshot)) {}
        std::shared_ptr<const std::vector<T>> snapshot_;
        std::size_t position_ = 0;
    };

    // ---- construction ----------------------------------------------------------------
    AtomicArray() = default;
    explicit AtomicArray(std::vector<T> elements) : array(std::move(elements)) {}
    AtomicArray(std::initializer_list<T> elements) : array(elements) {}
    template <std::input_iterator It>
    AtomicArray(It first, It last) : array(first, last) {}
    AtomicArray(const T& repeating, std::size_t count) : array(count, repeating) {}
    AtomicArray(const AtomicArray& other) : array(other.allElements()) {}
    AtomicArray& operator=(const AtomicArray& other) {
        if (this != &other) {
            std::vector<T> elements = other.allElements();
            Hold hold(semaphore);
            array = std::move(elements);
        }
        return *this;
    }

    // ---- reading ---------------------------------------------------------------------
    T operator[](Index index) const {
        Hold hold(semaphore);
        checkIndex(index, array.size());
        return array[index];
    }
    /// A new, independent list holding a copy of the elements in `range`.
    AtomicArray operator[](Range range) const {
        Hold hold(semaphore);
        checkRange(range, array.size());
        return AtomicArray(std::vector<T>(array.begin() + static_cast<std::ptrdiff_t>(range.lowerBound),
                                          array.begin() + static_cast<std::ptrdiff_t>(range.upperBound)));
    }
    std::size_t count() const {
        Hold hold(semaphore);
        return array.size();
    }
    bool isEmpty() const {
        Hold hold(semaphore);
        return array.empty();
    }
    Index startIndex() const {
        Hold hold(semaphore);
        return 0;
    }
    Index endIndex() const {
        Hold hold(semaphore);
        return array.size();
    }
    Range indices() const {
        Hold hold(semaphore);
        return Range{0, array.size()};
    }
    Index index(Index after) const { return after + 1; }
    void formIndex(Index& after) const { ++after; }
    /// The last element, or nothing when the list is empty.
    std::optional<T> last() const {
        Hold hold(semaphore);
        if (array.empty()) return std::nullopt;
        return array.back();
    }

    // ---- copying ---------------------------------------------------------------------
    /// All elements, in order, copied under one hold of the guard.
    std::vector<T> allElements() const {
        Hold hold(semaphore);
        return array;
    }
    /// The elements of a snapshot for which `isIncluded` holds, in order.
    template <class Predicate>
    std::vector<T> filter(Predicate&& isIncluded) const {
        std::vector<T> result;
        for (auto& element : allElements()) {
            if (isIncluded(std::as_const(element))) result.push_back(std::move(element));
        }
        return result;
    }
    Iterator makeIterator() const {
        return Iterator(std::make_shared<const std::vector<T>>(allElements()));
    }
    Iterator begin() const { return makeIterator(); }
    std::default_sentinel_t end() const { return std::default_sentinel; }

    // ---- changing --------------------------------------------------------------------
    void append(T element) {
        Hold hold(semaphore);
        array.push_back(std::move(element));
    }
    void append(const std::vector<T>& contentsOf) {
        Hold hold(semaphore);
        array.insert(array.end(), contentsOf.begin(), contentsOf.end());
    }
    void insert(T element, Index at) {
        Hold hold(semaphore);
        checkPosition(at, array.size());
        array.insert(array.begin() + static_cast<std::ptrdiff_t>(at), std::move(element));
    }
    void insert(const std::vector<T>& contentsOf, Index at) {
        Hold hold(semaphore);
        checkPosition(at, array.size());
        array.insert(array.begin() + static_cast<std::ptrdiff_t>(at), contentsOf.begin(), contentsOf.end());
    }
    T remove(Index at) {
        Hold hold(semaphore);
        checkIndex(at, array.size());
        T element = std::move(array[at]);
        array.erase(array.begin() + static_cast<std::ptrdiff_t>(at));
        return element;
    }
    void removeSubrange(Range range) {
        Hold hold(semaphore);
        checkRange(range, array.size());
        array.erase(array.begin() + static_cast<std::ptrdiff_t>(range.lowerBound),
                    array.begin() + static_cast<std::ptrdiff_t>(range.upperBound));
    }
    T removeFirst() {
        Hold hold(semaphore);
        checkIndex(0, array.size());
        T element = std::move(array.front());
        array.erase(array.begin());
        return element;
    }
    void removeFirst(std::size_t count) {
        Hold hold(semaphore);
        checkRange(Range{0, count}, array.size());
        array.erase(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(count));
    }
    void removeAll(bool keepingCapacity = false) {
        Hold hold(semaphore);
        if (keepingCapacity) {
            array.clear();
        } else {
            std::vector<T>().swap(array);
        }
    }
    /// Removes, under one hold, every element for which `shouldBeRemoved` holds; the others
    /// keep their order.
    template <class Predicate>
        requires std::predicate<Predicate&, const T&>
    void removeAll(Predicate&& shouldBeRemoved) {
        Hold hold(semaphore);
        std::erase_if(array, [&](const T& element) { return shouldBeRemoved(element); });
    }
    void replaceSubrange(Range range, const std::vector<T>& with) {
        Hold hold(semaphore);
        checkRange(range, array.size());
        auto first = array.erase(array.begin() + static_cast<std::ptrdiff_t>(range.lowerBound),
                                 array.begin() + static_cast<std::ptrdiff_t>(range.upperBound));
        array.insert(first, with.begin(), with.end());
    }
    void reserveCapacity(std::size_t minimumCapacity) {
        Hold hold(semaphore);
        array.reserve(minimumCapacity);
    }

    // ---- description -----------------------------------------------------------------
    /// The description of the elements as a plain list ("[" ... "]"), taken under the guard.
    std::string description() const {
        Hold hold(semaphore);
        return kestrevane::description(array);
    }

private:
    // Holds the guard for one operation; released on every exit, exceptions included.
    class Hold {
    public:
        explicit Hold(platform::DispatchSemaphore& guard) : guard_(guard) { guard_.wait(); }
        ~Hold() { guard_.signal(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        platform::DispatchSemaphore& guard_;
    };

    static void checkIndex(Index index, std::size_t size) {
        if (index >= size) throw std::out_of_range("AtomicArray: index out of range");
    }
    static void checkPosition(Index position, std::size_t size) {
        if (position > size) throw std::out_of_range("AtomicArray: position out of range");
    }
    static void checkRange(Range range, std::size_t size) {
        if (range.lowerBound > range.upperBound || range.upperBound > size) {
            throw std::out_of_range("AtomicArray: range out of bounds");
        }
    }

    std::vector<T> array;
    mutable platform::DispatchSemaphore semaphore{1};
};

} // namespace kestrevane
