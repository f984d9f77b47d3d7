// The main of every test suite: installs the test environment, then runs the tests.
#include <gtest/gtest.h>

#include "testing/gtest/TestEnvironment.h"

// The font libraries that drawing loads keep their caches for the process's life and lose
// some of them on the way; those leaks are theirs. GLib makes its table of names (quarks) when
// it is loaded and leaves that first table behind once it outgrows it, as it does when
// GStreamer starts; its allocations are reported with no frame past its own (it keeps no frame
// pointers), so they are left out by library. Our own allocations stay checked (the video
// suites count the pipelines and threads they leave instead).
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libglib-2.0.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestrevane::testing::installTestEnvironment();
    return RUN_ALL_TESTS();
}
