/*
 * Exercises a guarded list and a guarded single value, both from several threads and step by step
 * in one thread. The threaded tests look for lost, repeated or half-read elements, while the
 * others compare the list with a plain vector after each group of changes. Reads hand out copies,
 * so the tests also check that changing a copy leaves the original alone. Index errors must throw
 * without altering the list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/util/Atomic.h"
#include "KestrevaneSDK/util/AtomicArray.h"
#include "KestrevaneSDK/util/Description.h"

using namespace kestrevane;

TEST(AtomicArray, ConcurrentAppendsAreAllKept) {
    AtomicArray<int> list;
    // The bases keep the two threads' values apart: 0 to 999 and 10000 to 10999. Both threads are
    // joined before the count is read.
    auto appendMany = [&](int base) {
        for (int i = 0; i < 1000; ++i) list.append(base + i);
    };
    std::thread first(appendMany, 0);
    std::thread second(appendMany, 10000);
    first.join();
    second.join();
    EXPECT_EQ(list.count(), 2000u);
    // Each thread's elements keep their own order.
    int lastLow = -1, lastHigh = 9999;
    for (int value : list) {
        // Picks the tracker of the thread that wrote the value. Both start just below their first
        // value, -1 and 9999, and the strict comparison catches a repeated element as well as a
        // swapped one.
        int& last = value < 10000 ? lastLow : lastHigh;
        EXPECT_GT(value, last);
        last = value;
    }
}

TEST(AtomicArray, IterationReadsASnapshotWhileAnotherThreadShrinksTheList) {
    AtomicArray<std::string> list;
    std::atomic<bool> stop{false};
    std::thread shrinker([&] {
        while (!stop) {
            list.removeAll();
            // Every string has 32 characters, so the reader can recognise a broken element by its
            // length whatever letter it holds.
            for (int i = 0; i < 50; ++i) list.append(std::string(32, static_cast<char>('a' + i % 26)));
            while (!list.isEmpty()) list.removeFirst();
        }
    });
    // How many elements are seen depends on thread timing and may even be zero, so the total is
    // not asserted.
    std::size_t seen = 0;
    for (int round = 0; round < 300; ++round) {
        for (const std::string& element : list) {
            ASSERT_EQ(element.size(), 32u);
            ++seen;
        }
        // The same check runs through three ways of reading: range-for, an explicit iterator and a
        // full copy.
        auto it = list.makeIterator();
        while (auto element = it.next()) ASSERT_EQ(element->size(), 32u);
        const auto snapshot = list.allElements();
        for (const auto& element : snapshot) ASSERT_EQ(element.size(), 32u);
    }
    // The flag must be set before the join, because the thread's loop ends only when it sees it.
    stop = true;
    shrinker.join();
    (void)seen;
}

TEST(AtomicArray, IndexOutsideTheListThrowsAndChangesNothing) {
    AtomicArray<int> list{1, 2, 3};
    EXPECT_THROW(list[3], std::out_of_range);
    EXPECT_THROW(list.remove(3), std::out_of_range);
    EXPECT_THROW(list.insert(9, 4), std::out_of_range);
    EXPECT_THROW(list.removeSubrange({2, 5}), std::out_of_range);
    EXPECT_THROW(list.removeFirst(4), std::out_of_range);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces. The range itself is invalid because it starts
    // after it ends.
    EXPECT_THROW((list[AtomicArray<int>::Range{2, 1}]), std::out_of_range);
    EXPECT_EQ(list.allElements(), (std::vector<int>{1, 2, 3}));
    // The guard was released on every throw.
    list.append(4);
    EXPECT_EQ(list.count(), 4u);
    AtomicArray<int> empty;
    // On an empty list removeFirst throws, while last returns an empty optional.
    EXPECT_THROW(empty.removeFirst(), std::out_of_range);
    EXPECT_EQ(empty.last(), std::nullopt);
}

TEST(AtomicArray, ChangingOperationsActLikeTheListTheyGuard) {
    // Round brackets select value and count, two sevens; braces would make the list 7, 2.
    AtomicArray<int> list(7, 2);
    EXPECT_EQ(list.allElements(), (std::vector<int>{7, 7}));
    list.append(std::vector<int>{1, 2});
    list.insert(0, 0);
    // The position is the second argument. Inserting 5, 6 at 1 turns 0, 7, 7, 1, 2 into 0, 5, 6,
    // 7, 7, 1, 2.
    list.insert(std::vector<int>{5, 6}, 1);
    EXPECT_EQ(list.allElements(), (std::vector<int>{0, 5, 6, 7, 7, 1, 2}));
    EXPECT_EQ(list.remove(1), 5);
    EXPECT_EQ(list.removeFirst(), 0);
    list.removeFirst(1);
    EXPECT_EQ(list.allElements(), (std::vector<int>{7, 7, 1, 2}));
    // Ranges leave out their end: {1, 3} covers indices 1 and 2, so 7 and 1 give way to three
    // values and the list grows from four to five.
    list.replaceSubrange({1, 3}, {8, 9, 10});
    EXPECT_EQ(list.allElements(), (std::vector<int>{7, 8, 9, 10, 2}));
    list.removeSubrange({0, 2});
    EXPECT_EQ(list.allElements(), (std::vector<int>{9, 10, 2}));
    EXPECT_EQ(list.last(), 2);
    EXPECT_EQ(list.startIndex(), 0u);
    EXPECT_EQ(list.endIndex(), 3u);
    EXPECT_EQ(list.indices(), (AtomicArray<int>::Range{0, 3}));
    EXPECT_EQ(list.filter([](int v) { return v > 5; }), (std::vector<int>{9, 10}));
    list.reserveCapacity(100);
    list.removeAll(true);
    EXPECT_TRUE(list.isEmpty());
}

TEST(AtomicArray, RemoveAllWhereKeepsTheSurvivorsInOrder) {
    const std::vector<int> start{5, 1, 4, 2, 3, 6};
    struct Case {
        const char* name;
        std::function<bool(const int&)> predicate;
        std::vector<int> expected;
    };
    // The predicate names what goes, not what stays: "even" drops 4, 2 and 6 and leaves 5, 1, 3 in
    // their first order.
    const std::vector<Case> cases = {
        {"nothing", [](const int&) { return false; }, start},
        {"everything", [](const int&) { return true; }, {}},
        {"even", [](const int& v) { return v % 2 == 0; }, {5, 1, 3}},
    };
    for (const auto& c : cases) {
        AtomicArray<int> list(start);
        list.removeAll(c.predicate);
        EXPECT_EQ(list.allElements(), c.expected) << c.name;
    }
}

TEST(AtomicArray, RangeSubscriptAndCopiesAreIndependent) {
    AtomicArray<std::string> list{"a", "b", "c", "d"};
    // A range subscript builds a separate list, so the append and remove below must not reach the
    // source.
    AtomicArray<std::string> slice = list[AtomicArray<std::string>::Range{1, 3}];
    EXPECT_EQ(slice.allElements(), (std::vector<std::string>{"b", "c"}));
    slice.append("z");
    slice.remove(0);
    EXPECT_EQ(list.allElements(), (std::vector<std::string>{"a", "b", "c", "d"}));
    AtomicArray<std::string> copy = list;
    copy.removeAll();
    EXPECT_EQ(list.count(), 4u);
}

TEST(AtomicArray, DescriptionEqualsThatOfThePlainList) {
    const std::vector<std::string> tags{"one", "t\"w\\o", "line\nbreak"};
    AtomicArray<std::string> list(tags);
    EXPECT_EQ(list.description(), description(tags));
    EXPECT_EQ(list.description(), R"(["one", "t\"w\\o", "line\nbreak"])");
    EXPECT_EQ(AtomicArray<std::string>().description(), "[]");
    EXPECT_EQ(AtomicArray<int>({1, 2}).description(), "[1, 2]");
    EXPECT_EQ(AtomicArray<double>({1, 2.5}).description(), "[1.0, 2.5]");
    // Widening 0.1f to double before printing would give 0.10000000149011612.
    EXPECT_EQ(description(std::vector<float>{0.1f, 3}), "[0.1, 3.0]") << "a float is written as the float it is";
}

TEST(Atomic, ReadsAndWritesAreWholeAndMutateLosesNoUpdate) {
    Atomic<std::vector<int>> favorites;
    EXPECT_TRUE(favorites.wrappedValue().empty());
    favorites.setWrappedValue({1, 2});
    auto copy = favorites.wrappedValue();
    copy.push_back(3);
    EXPECT_EQ(favorites.wrappedValue(), (std::vector<int>{1, 2})) << "a read is a copy";

    // Each increment reads and writes under one mutate call. With a separate read and set, two
    // threads could both read 5 and both store 6, and the total would fall short of 4 x 1000.
    Atomic<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) counter.mutate([](int& value) { ++value; });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter.wrappedValue(), 4000);
}

TEST(Atomic, HoldsAGuardedArrayAsTheSettingsTagsDo) {
    // The guarded value is a pointer, so each read copies the pointer and not the list, and
    // appends through it reach the shared list. The list is created up front because a default
    // shared_ptr would be null.
    Atomic<std::shared_ptr<AtomicArray<std::string>>> localTags(
        std::make_shared<AtomicArray<std::string>>());
    localTags.wrappedValue()->append("sport");
    localTags.wrappedValue()->append("news");
    localTags.wrappedValue()->removeAll([](const std::string& tag) { return tag == "sport"; });
    EXPECT_EQ(localTags.wrappedValue()->allElements(), (std::vector<std::string>{"news"}));
}
