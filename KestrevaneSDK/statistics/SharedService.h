#pragma once
// The one instance of a statistics service: made on first use (thread-safe) and kept until the
// process ends; the testing library can drop it so that the next use makes a fresh one, as a
// new process would.
#include <memory>
#include <mutex>
#include <utility>

namespace kestrevane {

template <class T>
class SharedService {
public:
    using Make = std::shared_ptr<T> (*)();

    explicit SharedService(Make make) : make_(make) {}

    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        if (!instance_) instance_ = make_();
        return instance_;
    }

    /// The instance, if one was made.
    std::shared_ptr<T> current() {
        std::lock_guard lock(mutex_);
        return instance_;
    }

    /// Drops the instance (destroyed outside the lock).
    void reset() {
        std::shared_ptr<T> dropped;
        std::lock_guard lock(mutex_);
        dropped = std::exchange(instance_, nullptr);
    }

private:
    std::mutex mutex_;
    const Make make_;
    std::shared_ptr<T> instance_;
};

} // namespace kestrevane
