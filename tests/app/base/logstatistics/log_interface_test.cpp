// The log interface as producers see it before the engine exists.
#include <gtest/gtest.h>

#include "app/base/logstatistics/VLogInterface.h"

using namespace _tavmo_framework;

TEST(LogInterface, DefaultsAnswerNoInterfaceAndZero) {
    struct Bare : IVLogInterface {
    } bare;
    void* out = nullptr;
    EXPECT_EQ(bare.QueryInterface(CVString(kLogStatisticsInterfaceId), &out), static_cast<VHRESULT>(0x80004002));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bare.AddRef(), 0);
    EXPECT_EQ(bare.Init(), 0);
    EXPECT_EQ(bare.Save(), 0);
    EXPECT_EQ(bare.AddLog(LOG_TYPE_2240, LOG_LEVEL_1, 1, CVString(), CVString("a"), nullptr, 0), 0);
    EXPECT_EQ(bare.SetZAVELogCallBack(nullptr, nullptr), 0);
}
