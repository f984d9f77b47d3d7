// The main of every test suite: installs the test environment, then runs the tests.
#include <gtest/gtest.h>

#include "testing/gtest/TestEnvironment.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestrevane::testing::installTestEnvironment();
    return RUN_ALL_TESTS();
}
