// Test program of the walking-engine toolbox. Run as
// "<any argv[0]> --print-module-dir" it prints what V_GetModuleDir writes, so
// tests can exec it under a chosen first argument.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_memory.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--print-module-dir") == 0) {
        char buf[256];
        std::memset(buf, '#', sizeof buf);
        walk_navi::V_GetModuleDir(buf, sizeof buf);
        std::fputs(buf, stdout);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
