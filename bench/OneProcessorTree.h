#pragma once
// This process and every process below it (the engine's, for a page), each thread, kept on one
// processor while it lives: a hand-over between threads is then the work of both in turn, not
// the time a sleeping processor takes to wake, which changes from one moment to the next with
// where the scheduler happens to put the two. Threads started meanwhile take the processor of
// the thread that starts them and are let go with the others.
#include <sched.h>
#include <unistd.h>

#include <vector>

#include "testing/ProcessTree.h"

namespace kestrevane::bench {

class OneProcessorTree {
public:
    OneProcessorTree() {
        CPU_ZERO(&original_);
        if (::sched_getaffinity(0, sizeof original_, &original_) != 0) return;
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &original_)) ++first;
        if (first == CPU_SETSIZE) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        for (const pid_t thread : treeThreads()) pinned_ = ::sched_setaffinity(thread, sizeof one, &one) == 0 || pinned_;
    }
    ~OneProcessorTree() {
        if (!pinned_) return;
        for (const pid_t thread : treeThreads()) ::sched_setaffinity(thread, sizeof original_, &original_);
    }
    OneProcessorTree(const OneProcessorTree&) = delete;
    OneProcessorTree& operator=(const OneProcessorTree&) = delete;

private:
    static std::vector<pid_t> treeThreads() {
        std::vector<pid_t> threads;
        for (const pid_t pid : testing::processTreeOf(::getpid()))
            for (const pid_t thread : testing::threadsOf(pid)) threads.push_back(thread);
        return threads;
    }

    cpu_set_t original_;
    bool pinned_ = false;
};

} // namespace kestrevane::bench
