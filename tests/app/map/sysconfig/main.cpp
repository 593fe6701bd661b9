// The settings store suite's program: with SYSCONFIG_CHILD_DIR set it is the
// second process of the cross-process test (prints "k" as a double, or
// "missing"), otherwise the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "sysconfig_support.h"

int main(int argc, char** argv) {
    if (const char* dir = std::getenv("SYSCONFIG_CHILD_DIR")) {
        CVComServer::InitComServer();
        sysconfigtest::StoreRef store;
        if (!store.get()) return 2;
        if (store->Load(CVString(dir), CVString("sysconfig"), CVString("fifo"), 20480, 20480, 4194304, CVString()) !=
            1) {
            std::printf("load failed\n");
            return 1;
        }
        double k = 0;
        if (store->GetKey(CVString("k"), k)) {
            std::printf("%.17g\n", k);
        } else {
            std::printf("missing\n");
        }
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
