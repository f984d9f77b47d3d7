/*
 * Exercises four helpers: key-value observers, timers, list comparison and reordering. Observer
 * tests use a small hand-written target, which copies the matching callbacks under its lock and
 * calls them unlocked, and later a real Progress object. The timer tests wait for nothing: they
 * schedule a handler and then move the shared main queue's clock forward with advance(). Since
 * that clock is shared, absolute times mean nothing here, and a repeating timer has to be
 * invalidated before the locals its handler captures go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/Progress.h"
#include "KestrevaneSDK/util/Array.h"
#include "KestrevaneSDK/util/KeyValueObserver.h"
#include "KestrevaneSDK/util/NSTimer.h"
#include "KestrevaneSDK/util/Reorderable.h"

using namespace kestrevane;
using kestrevane::platform::MainQueue;

namespace {

// A minimal observable object with two numeric properties.
class Observable {
public:
    using Callback = std::function<void(const std::string&, const KeyValueChange&)>;

    // Tokens start at 1 and are not reused, so erasing an old token cannot remove a newer
    // observer. The map is ordered by token, which makes delivery follow registration order.
    std::uint64_t addObserver(const std::string& keyPath, Callback callback) {
        std::lock_guard lock(mutex_);
        observers_[++next_] = {keyPath, std::move(callback)};
        return next_;
    }
    void removeObserver(std::uint64_t token) {
        std::lock_guard lock(mutex_);
        observers_.erase(token);
    }
    // Matching callbacks are copied under the lock and called after it is released. A handler may
    // therefore release its observer, which calls back into removeObserver(); with the
    // non-recursive mutex still held, that would deadlock. The price is that a copied callback can
    // still be called after its token was erased.
    void set(const std::string& keyPath, double value) {
        std::vector<Callback> callbacks;
        {
            std::lock_guard lock(mutex_);
            for (auto& [token, entry] : observers_) {
                if (entry.first == keyPath) callbacks.push_back(entry.second);
            }
        }
        KeyValueChange change{{KeyValueObserver::newKey, value}};
        for (auto& callback : callbacks) callback(keyPath, change);
    }
    // Delivers a change for `keyPath` to every observer, whatever it registered for.
    void broadcast(const std::string& keyPath, double value) {
        std::vector<Callback> callbacks;
        {
            std::lock_guard lock(mutex_);
            // No key path filter here, so only the observer's own check can keep a foreign change
            // from its handler.
            for (auto& [token, entry] : observers_) callbacks.push_back(entry.second);
        }
        for (auto& callback : callbacks) callback(keyPath, {{KeyValueObserver::newKey, value}});
    }
    std::size_t observerCount() {
        std::lock_guard lock(mutex_);
        return observers_.size();
    }

private:
    std::mutex mutex_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::pair<std::string, Callback>> observers_;
};

// serverID is the key that reorder() sorts by, while name tells apart items with equal keys.
// Equality compares both fields.
struct Item {
    using OrderElement = int;
    int serverID = 0;
    std::string name;
    OrderElement orderElement() const { return serverID; }
    bool operator==(const Item&) const = default;
};

std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.name);
    return result;
}

} // namespace

TEST(KeyValueObserver, ForwardsOnlyItsKeyPathUntilReleased) {
    auto target = std::make_shared<Observable>();
    std::vector<std::pair<std::string, double>> seen;
    auto observer = std::make_unique<KeyValueObserver>(
        target, "fractionCompleted",
        [&](const std::string& keyPath, const std::optional<KeyValueChange>& change) {
            // The assertion returns from the lambda only, not from the test, but that is enough to
            // protect the dereference below.
            ASSERT_TRUE(change.has_value());
            seen.emplace_back(keyPath,
                              *platform::userInfoValue<double>(*change, KeyValueObserver::newKey));
        });
    EXPECT_EQ(observer->slug, "KeyValueObserver");
    // Two of the four changes may arrive. The target itself skips totalUnitCount, while the
    // broadcast of completedUnitCount reaches the observer's callback and has to be dropped there.
    target->set("fractionCompleted", 0.5);
    target->set("totalUnitCount", 10);
    target->broadcast("completedUnitCount", 3);  // another key path delivered to everyone
    target->set("fractionCompleted", 1.0);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, double>>{{"fractionCompleted", 0.5},
                                                                  {"fractionCompleted", 1.0}}));
    // Destroying the observer must take its registration off the target, so the 0.7 that follows
    // finds no callback to run.
    observer.reset();
    EXPECT_EQ(target->observerCount(), 0u);
    target->set("fractionCompleted", 0.7);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(KeyValueObserver, KeepsItsTargetAliveAndMayBeReleasedFromItsHandler) {
    std::weak_ptr<Observable> weakTarget;
    int calls = 0;
    std::unique_ptr<KeyValueObserver> observer;
    {
        // The local pointer ends with this block, leaving the observer as the only owner of the
        // target.
        auto target = std::make_shared<Observable>();
        weakTarget = target;
        observer = std::make_unique<KeyValueObserver>(
            target, "value",
            [&](const std::string&, const std::optional<KeyValueChange>&) {
                ++calls;
                // Destroys the observer while its own callback is still on the stack. Nothing
                // captured is touched afterwards.
                observer.reset();
            });
    }
    ASSERT_FALSE(weakTarget.expired());
    // The temporary from lock() owns the target until the statement ends. Without it, the reset in
    // the handler would drop the last reference while set() is still running on the object.
    weakTarget.lock()->set("value", 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(observer, nullptr);
    EXPECT_TRUE(weakTarget.expired());
}

// The target may already have copied the callback when the observer goes away, so unregistering
// alone does not satisfy this test: the observer itself has to hold back late calls.
TEST(KeyValueObserver, NoHandlerCallAfterReleaseWhileAnotherThreadChangesTheValue) {
    auto target = std::make_shared<Observable>();
    std::atomic<bool> released{false};
    std::atomic<int> lateCalls{0};
    std::atomic<bool> stop{false};
    auto observer = std::make_unique<KeyValueObserver>(
        target, "value", [&](const std::string&, const std::optional<KeyValueChange>&) {
            if (released) ++lateCalls;
        });
    std::thread changer([&] {
        double v = 0;
        while (!stop) target->set("value", v += 1);
    });
    // Gives the other thread a chance to start changing the value, though it guarantees nothing.
    std::this_thread::yield();
    // The flag is raised only after reset() has returned, so calls made before or during the
    // release are not counted. A handler still running past that point could read true and fail
    // the test.
    observer.reset();
    released = true;
    stop = true;
    // Joining before the count is read also keeps the thread from using the captured locals after
    // they are gone.
    changer.join();
    EXPECT_EQ(lateCalls.load(), 0);
}

TEST(NSTimer, OneShotFiresOnceAfterItsDelayOnTheVirtualClock) {
    int fired = 0;
    auto timer = NSTimer::schedule(NSTimer::Delay{2.0}, [&](platform::Timer&) {
        EXPECT_TRUE(MainQueue::isMainThread());
        ++fired;
    });
    // 1.9 s stops just short of the 2 s delay and the next 0.1 s reaches it. The further 10 s
    // would expose a repeat.
    MainQueue::shared().advance(1.9);
    EXPECT_EQ(fired, 0);
    MainQueue::shared().advance(0.1);
    EXPECT_EQ(fired, 1);
    MainQueue::shared().advance(10);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST(NSTimer, ZeroDelayFiresOnTheNextPassOnce) {
    int fired = 0;
    // The returned pointer is dropped at once, so the timer has to stay scheduled without the
    // caller holding it. The count is still 0 on the next line because even a zero delay does not
    // fire inside schedule().
    NSTimer::schedule(NSTimer::Delay{0}, [&](platform::Timer&) { ++fired; });
    EXPECT_EQ(fired, 0);
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(fired, 1);
    MainQueue::shared().advance(5);
    EXPECT_EQ(fired, 1);
}

TEST(NSTimer, RepeatingFiresEveryIntervalUntilInvalidated) {
    std::vector<double> fireTimes;
    // Fire times are measured from here because earlier tests may have moved the shared clock.
    const double start = platform::Clock::shared().uptime();
    auto timer = NSTimer::schedule(NSTimer::RepeatInterval{15.0}, [&](platform::Timer&) {
        fireTimes.push_back(platform::Clock::shared().uptime() - start);
    });
    // One advance of 46 s covers three intervals. The handler reads 15, 30 and 45 rather than 46,
    // so the clock stands at each due time while its timer fires.
    MainQueue::shared().advance(46);
    EXPECT_EQ(fireTimes, (std::vector<double>{15, 30, 45}));
    // Without this, another 60 s would add firings at 60, 75, 90 and 105.
    timer->invalidate();
    MainQueue::shared().advance(60);
    EXPECT_EQ(fireTimes.size(), 3u);
}

TEST(NSTimer, TimersScheduledOnAnotherThreadFireOnTheMainQueue) {
    std::atomic<int> fired{0};
    std::shared_ptr<platform::Timer> timer;
    // Joining at once makes the assignment to timer complete before the test thread goes on, and
    // the advance that fires it then happens outside the scheduling thread.
    std::thread([&] {
        timer = NSTimer::schedule(NSTimer::Delay{1}, [&](platform::Timer&) {
            EXPECT_TRUE(MainQueue::isMainThread());
            ++fired;
        });
    }).join();
    MainQueue::shared().advance(1);
    EXPECT_EQ(fired.load(), 1);
}

TEST(ArrayHelpers, SimilarListsHoldTheSameDistinctElements) {
    // Order and repetition do not count: both lists reduce to 1 and 2. Sharing some elements is
    // not enough, as the two false cases show.
    EXPECT_TRUE(Array::isArraysSimilar(std::vector<int>{1, 2, 2}, std::vector<int>{2, 1}));
    EXPECT_FALSE(Array::isArraysSimilar(std::vector<int>{1, 2}, std::vector<int>{1, 3}));
    EXPECT_FALSE(Array::isArraysSimilar(std::vector<int>{1, 2}, std::vector<int>{1}));
    EXPECT_TRUE(Array::isArraysSimilar(std::vector<int>{}, std::vector<int>{}));
    EXPECT_TRUE(Array::isArraysSimilar(std::vector<std::string>{"a", "b"},
                                       std::vector<std::string>{"b", "a", "a"}));
}

TEST(Reorder, PreferredKeysFirstThenTheRestInInputOrder) {
    const std::vector<Item> items{{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}};
    EXPECT_EQ(reorder(items, std::vector<int>{}), items);
    // Keys 3 and 1 come first in the order given, then 2 and 4 as they stood in the input.
    EXPECT_EQ(names(reorder(items, std::vector<int>{3, 1})),
              (std::vector<std::string>{"3", "1", "2", "4"}));
    // Equal keys keep their input order; a key repeated in the order counts at its first place.
    const std::vector<Item> dupes{{2, "2a"}, {1, "1a"}, {2, "2b"}, {9, "9"}, {1, "1b"}};
    // Key 1 yields 1a and 1b, key 2 yields 2a and 2b, the second 1 adds nothing and 7 matches no
    // item. The unlisted 9 goes last.
    EXPECT_EQ(names(reorder(dupes, std::vector<int>{1, 2, 1, 7})),
              (std::vector<std::string>{"1a", "1b", "2a", "2b", "9"}));
    // Lists of shared pointers reorder the same way.
    std::vector<std::shared_ptr<Item>> pointers;
    for (const auto& item : items) pointers.push_back(std::make_shared<Item>(item));
    // A null entry has no key to read, so it must be kept among the unlisted items without being
    // dereferenced.
    pointers.push_back(nullptr);
    const auto reordered = reorder(pointers, std::vector<int>{4});
    EXPECT_EQ(reordered.front()->name, "4");
    EXPECT_EQ(reordered.back(), nullptr);
}

TEST(KeyValueObserver, FollowsTheFractionCompletedOfAProgress) {
    auto progress = platform::Progress::create(4);
    std::vector<double> fractions;
    int otherKeyPathCalls = 0;
    auto observer = std::make_unique<KeyValueObserver>(
        progress, "fractionCompleted",
        [&](const std::string& keyPath, const std::optional<KeyValueChange>& change) {
            EXPECT_EQ(keyPath, "fractionCompleted");
            fractions.push_back(*platform::userInfoValue<double>(*change, KeyValueObserver::newKey));
        });
    // Watches the same object under another key path. Advancing must not reach it, as the count of
    // 0 at the end shows.
    KeyValueObserver other(progress, "completedUnitCount",
                           [&](const std::string&, const std::optional<KeyValueChange>&) {
                               ++otherKeyPathCalls;
                           });
    // Of 4 units, 1 gives 0.25 and 3 more give 1.0.
    progress->advance(1);
    progress->advance(3);
    observer.reset();
    // Would make the fraction 4/8, but the observer is already gone, so no third value is
    // recorded.
    progress->setTotalUnitCount(8);
    EXPECT_EQ(fractions, (std::vector<double>{0.25, 1.0}));
    EXPECT_EQ(otherKeyPathCalls, 0);
}
