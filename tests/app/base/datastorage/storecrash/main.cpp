// The store crash suite's program: with STORECRASH_DIR set it is the writer
// child (store_crash_test.cpp), otherwise the tests.
#include <gtest/gtest.h>

#include <cstdlib>

int RunStoreCrashChild(const char* dir, const char* flavour, int first);

int main(int argc, char** argv) {
    if (const char* dir = std::getenv("STORECRASH_DIR")) {
        const char* flavour = std::getenv("STORECRASH_FLAVOUR");
        const char* first = std::getenv("STORECRASH_FIRST");
        return RunStoreCrashChild(dir, flavour ? flavour : "file", first ? std::atoi(first) : 0);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
