// The main of every test suite: installs the test environment, then runs the tests.
#include <gtest/gtest.h>

#include "testing/gtest/TestEnvironment.h"

// The font libraries that drawing loads keep their caches for the process's life and lose
// some of them on the way; those leaks are theirs. Our own allocations stay checked.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestrevane::testing::installTestEnvironment();
    return RUN_ALL_TESTS();
}
