// Checks shared by the memory tests of the live-table build and of the
// count-only build (tests/platform/base/memcounts).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "vi/vos/VMem.h"
#include "vi/vos/VMemKeep.h"

namespace memchecks {

// Blocks held together are kept and reused as one: nulls are skipped, and a
// failing hook fails the whole reuse, counting none of them.
inline void BlocksKeptAndReusedTogether() {
    const long blocks = CVMem::LiveBlocks();
    void* a = CVMem::Allocate(32, __FILE__, __LINE__);
    void* b = CVMem::Allocate(48, __FILE__, __LINE__);
    struct Case {
        const char* name;
        std::vector<void*> held;
        long counted;  // of the held blocks
    };
    for (const Case& c : std::vector<Case>{{"two", {a, b}, 2}, {"with nulls", {nullptr, a, nullptr, b}, 2},
                                           {"one", {b}, 1}, {"none", {}, 0}}) {
        SCOPED_TRACE(c.name);
        const std::vector<size_t> sizes(c.held.size(), 16);
        const long before = CVMem::LiveBlocks();
        _tavmo_vi::CVMemKeep::KeepAll(c.held.data(), static_cast<int>(c.held.size()));
        EXPECT_EQ(CVMem::LiveBlocks(), before - c.counted);
        CVMem::SetFailAfter(1);
        EXPECT_FALSE(_tavmo_vi::CVMemKeep::ReuseAll(c.held.data(), sizes.data(), static_cast<int>(c.held.size()),
                                                    __FILE__, __LINE__));
        CVMem::SetFailAfter(0);
        EXPECT_EQ(CVMem::LiveBlocks(), before - c.counted);
        EXPECT_TRUE(_tavmo_vi::CVMemKeep::ReuseAll(c.held.data(), sizes.data(), static_cast<int>(c.held.size()),
                                                   __FILE__, __LINE__));
        EXPECT_EQ(CVMem::LiveBlocks(), before);
    }
    CVMem::Deallocate(a);
    CVMem::Deallocate(b);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

}  // namespace memchecks
