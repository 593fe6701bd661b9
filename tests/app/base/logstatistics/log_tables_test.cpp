// The type filter and the upload strategy table with their group codes.
#include <gtest/gtest.h>

#include "app/base/logstatistics/LogCategory.h"

using namespace _tavmo_framework;

namespace {

const int kTypes[] = {1100, 1200, 1300, 2110, 2210, 2220, 2230, 2240, 2250, 2260, 2270, 2280, 2290, 3000};

class LogTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_filter.Init(), 1);
        ASSERT_EQ(m_level.Init(), 1);
    }
    // Types whose flag is set.
    std::vector<int> Filtered() {
        std::vector<int> out;
        for (int t : kTypes) {
            if (m_filter.IsFilter(t)) out.push_back(t);
        }
        return out;
    }

    CLogCategory m_filter;
    CLogLevel m_level;
};

TEST_F(LogTablesTest, TableTypesAreAcceptedAndOthersRefused) {
    EXPECT_TRUE(Filtered().empty());
    for (int other : {0, 1000, 2000, 2100, 2200, 5000, -1}) EXPECT_EQ(m_filter.IsFilter(other), 1) << other;
}

TEST_F(LogTablesTest, GroupCodesReachTheirTypes) {
    struct Case {
        int code;
        int result;
        std::vector<int> filtered;
    };
    const Case cases[] = {
        {1000, 1, {1100, 1200}},
        {1300, 1, {}},
        {2000, 1, {2110, 2210, 2220, 2230, 2240}},
        {2200, 1, {2210, 2220, 2230, 2240}},
        {2100, 1, {2110}},
        {2270, 1, {2270}},
        {2250, 1, {2250}},
        {3000, 1, {3000}},
        {5000, 0, {}},
    };
    for (const Case& c : cases) {
        CLogCategory filter;
        filter.Init();
        EXPECT_EQ(filter.SetFilter(c.code, 1, 0), c.result) << c.code;
        std::vector<int> got;
        for (int t : kTypes) {
            if (filter.IsFilter(t)) got.push_back(t);
        }
        EXPECT_EQ(got, c.filtered) << c.code;
    }
}

TEST_F(LogTablesTest, FilterClearsThroughTheAlias) {
    EXPECT_EQ(m_filter.SetFilter(2000, 1, 0), 1);
    EXPECT_EQ(m_filter.SetFilter(2100, 0, 0), 1);
    EXPECT_EQ(Filtered(), (std::vector<int>{2210, 2220, 2230, 2240}));
    EXPECT_EQ(m_filter.SetFilter(1300, 1, 0), 1);
    EXPECT_EQ(m_filter.IsFilter(1300), 0);
}

TEST_F(LogTablesTest, StrategiesAndTheirDefaults) {
    struct Case {
        int type, level, upload;
    };
    const Case cases[] = {
        {1300, 1, 2}, {1300, 2, 2}, {1100, 1, 1}, {1100, 2, 2}, {2250, 2, 2},
        {3000, 1, 1}, {3000, 2, 2}, {3000, 3, 1}, {5000, 1, 1}, {2000, 2, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(m_level.GetLevelStrategy(c.type, c.level), c.upload) << c.type << "/" << c.level;
}

TEST_F(LogTablesTest, StrategySettersFollowTheGroups) {
    EXPECT_EQ(m_level.SetLevelStrategy(1200, 2, 2, 0), 1);
    EXPECT_EQ(m_level.SetLevelStrategy(1200, 1, 2, 0), 1);
    EXPECT_EQ(m_level.GetLevelStrategy(1200, 1), 2);
    EXPECT_EQ(m_level.SetLevelStrategy(1300, 1, 1, 0), 1);
    EXPECT_EQ(m_level.GetLevelStrategy(1300, 1), 2);
    EXPECT_EQ(m_level.SetLevelStrategy(2000, 1, 3, 0), 1);
    for (int t : {2110, 2210, 2220, 2230, 2240}) EXPECT_EQ(m_level.GetLevelStrategy(t, 1), 3) << t;
    EXPECT_EQ(m_level.GetLevelStrategy(2250, 1), 1);
    EXPECT_EQ(m_level.SetLevelStrategy(1000, 2, 1, 0), 1);
    EXPECT_EQ(m_level.GetLevelStrategy(1100, 2), 1);
    EXPECT_EQ(m_level.GetLevelStrategy(1200, 2), 1);
    EXPECT_EQ(m_level.GetLevelStrategy(1300, 2), 2);
    EXPECT_EQ(m_level.SetLevelStrategy(2280, 1, 0, 0), 1);
    EXPECT_EQ(m_level.GetLevelStrategy(2280, 1), 0);
    EXPECT_EQ(m_level.SetLevelStrategy(1100, 3, 2, 0), 0);  // no such level
    EXPECT_EQ(m_level.SetLevelStrategy(5000, 1, 2, 0), 0);
}

TEST(LogTablesUnprepared, EmptyTablesRefuseAndDefault) {
    CLogCategory filter;
    CLogLevel level;
    EXPECT_EQ(filter.IsFilter(1100), 1);
    EXPECT_EQ(filter.SetFilter(1100, 0, 0), 0);
    EXPECT_EQ(level.GetLevelStrategy(1100, 2), 1);
    EXPECT_EQ(level.SetLevelStrategy(1100, 2, 2, 0), 0);
}

}  // namespace
