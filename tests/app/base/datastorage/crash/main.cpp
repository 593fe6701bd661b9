// The crash suite's program: with GRIDCRASH_CHILD set it is the writer child
// (crash_test.cpp), otherwise the tests.
#include <gtest/gtest.h>

#include <cstdlib>

int RunCrashChild(const char* base, unsigned seed, bool batches, bool tight);

int main(int argc, char** argv) {
    if (const char* base = std::getenv("GRIDCRASH_CHILD")) {
        const char* seed = std::getenv("GRIDCRASH_SEED");
        return RunCrashChild(base, seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 1u,
                             std::getenv("GRIDCRASH_BATCH") != nullptr, std::getenv("GRIDCRASH_TIGHT") != nullptr);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
