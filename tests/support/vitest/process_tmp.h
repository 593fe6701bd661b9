// A temporary folder of this test process alone.
//
// ::testing::TempDir() is shared by every test program, and CTest runs
// several at once: files written there under fixed names (style images)
// would be overwritten by another program's.
//
// Threads: any thread.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace vitest {

// Made on first use, left for the system's temporary-file cleaning; ends
// with '/' as ::testing::TempDir() does.
inline const std::string& ProcessTempDir() {
    static const std::string dir = [] {
        std::string path = ::testing::TempDir() + "/vitest_XXXXXX";
        const char* made = mkdtemp(&path[0]);
        return made ? path + "/" : ::testing::TempDir();
    }();
    return dir;
}

}  // namespace vitest
