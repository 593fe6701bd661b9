#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

namespace {

struct FailSwitch {
    ~FailSwitch() { CVMem::SetFailAfter(0); }
};

TEST(ZVDBBuffer, AllocateGrowsWithoutKeepingAndResetsTheUsedMark) {
    CZVDBBuffer buffer;
    ASSERT_EQ(buffer.Init(16), 1);
    EXPECT_EQ(buffer.GetSize(), 16u);
    std::memset(buffer.GetBytes(8, 0), 0x5a, 8);
    buffer.AddUsed(8);

    unsigned char* small = static_cast<unsigned char*>(buffer.Allocate(12, false));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(buffer.GetUsed(), 0u);
    EXPECT_EQ(buffer.GetSize(), 16u) << "a request that fits keeps the storage";

    unsigned char* zeroed = static_cast<unsigned char*>(buffer.Allocate(100, true));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_GE(buffer.GetSize(), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(zeroed[i], 0) << i;
}

TEST(ZVDBBuffer, GetBytesAppendsAfterTheUsedMarkAndKeepsData) {
    CZVDBBuffer buffer;
    ASSERT_EQ(buffer.Init(4), 1);
    const char text[] = "abcdefghij";
    for (int i = 0; i < 10; ++i) {
        char* at = static_cast<char*>(buffer.GetBytes(1, 3));
        ASSERT_NE(at, nullptr);
        *at = text[i];
        buffer.AddUsed(1);
    }
    EXPECT_EQ(buffer.GetUsed(), 10u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), text, 10), 0);
    // The used mark never passes the capacity.
    buffer.AddUsed(1u << 30);
    EXPECT_EQ(buffer.GetUsed(), buffer.GetSize());
}

TEST(ZVDBBuffer, FailedGrowthReturnsNullAndKeepsEverything) {
    CZVDBBuffer buffer;
    ASSERT_EQ(buffer.Init(8), 1);
    std::memcpy(buffer.GetBytes(4, 0), "keep", 4);
    buffer.AddUsed(4);
    void* data = buffer.GetData();
    {
        FailSwitch restore;
        CVMem::SetFailAfter(1);
        EXPECT_EQ(buffer.GetBytes(64, 0), nullptr);
        CVMem::SetFailAfter(1);
        EXPECT_EQ(buffer.Allocate(64, true), nullptr);
    }
    EXPECT_EQ(buffer.GetData(), data);
    EXPECT_EQ(buffer.GetSize(), 8u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "keep", 4), 0);
    // Sizes whose sum wraps 32 bits are refused.
    EXPECT_EQ(buffer.GetBytes(0xFFFFFFFFu, 0), nullptr);
    EXPECT_EQ(buffer.GetUsed(), 4u);
}

TEST(ZVDBBuffer, ReleaseFreesTheStorage) {
    long blocks = CVMem::LiveBlocks();
    {
        CZVDBBuffer buffer;
        ASSERT_NE(buffer.Allocate(256, false), nullptr);
        EXPECT_EQ(CVMem::LiveBlocks(), blocks + 1);
        buffer.Release();
        EXPECT_EQ(buffer.GetData(), nullptr);
        EXPECT_EQ(buffer.GetSize(), 0u);
        EXPECT_EQ(CVMem::LiveBlocks(), blocks);
        ASSERT_NE(buffer.Allocate(0, false), nullptr) << "an empty request still yields a block";
    }
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST(ZVDBBuffer, SharedBuffersArePerThreadAndPerKeyAndFreedWithTheThread) {
    CZVDBBuffer* mine = CZVDBBuffer::GetTLSSharedBuffer();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(CZVDBBuffer::GetTLSSharedBuffer(), mine);
    EXPECT_EQ(CZVDBBuffer::GetTLSSharedBuffer(CZVDBBuffer::DefaultSharedKey), mine);
    EXPECT_NE(CZVDBBuffer::GetTLSSharedBuffer(7), mine);

    long blocks = CVMem::LiveBlocks();
    CZVDBBuffer* theirs = nullptr;
    std::thread worker([&] {
        theirs = CZVDBBuffer::GetTLSSharedBuffer();
        ASSERT_NE(theirs->Allocate(4096, true), nullptr);
    });
    worker.join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks) << "the worker's buffer goes with the worker";
}

}  // namespace
