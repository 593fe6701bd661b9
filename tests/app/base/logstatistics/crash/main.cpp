// The kill suite's program: with LOGCRASH_CHILD set it is the writer child
// (kill_test.cpp), with LOGCRASH_MANAGER the record manager child
// (manager_kill_test.cpp), otherwise the tests.
#include <gtest/gtest.h>

#include <cstdlib>

int RunLogWriterChild(const char* dir, unsigned seed);
int RunManagerChild(const char* dir, unsigned run);

int main(int argc, char** argv) {
    if (const char* dir = std::getenv("LOGCRASH_MANAGER")) {
        const char* run = std::getenv("LOGCRASH_SEED");
        return RunManagerChild(dir, run ? static_cast<unsigned>(std::strtoul(run, nullptr, 10)) : 0u);
    }
    if (const char* dir = std::getenv("LOGCRASH_CHILD")) {
        const char* seed = std::getenv("LOGCRASH_SEED");
        return RunLogWriterChild(dir, seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 1u);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
