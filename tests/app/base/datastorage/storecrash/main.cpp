// The store crash suite's program: with STORECRASH_LANE set it is one
// flavour's lane (store_crash_test.cpp), otherwise the tests.
#include <gtest/gtest.h>

#include <cstdlib>

int RunStoreCrashLane(const char* flavour);

int main(int argc, char** argv) {
    if (const char* flavour = std::getenv("STORECRASH_LANE")) return RunStoreCrashLane(flavour);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
