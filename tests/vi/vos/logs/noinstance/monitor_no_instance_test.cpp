// CVMonitor before anything has created its instance (a process of its own).
#include <gtest/gtest.h>
#include <ndkshim/log_capture.h>

#include "vi/vos/vsi/VMonitor.h"

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

namespace {

int g_calls = 0;
void Count(void*, CVString&, CVString&, int) { ++g_calls; }

TEST(MonitorWithoutInstance, AnswersPrioritySixAndDoesNothing) {
    EXPECT_EQ(CVMonitor::GetPriority(), 6);
    EXPECT_EQ(CVMonitor::s_monitor, nullptr);

    // None of these creates the instance or changes anything.
    CVMonitor::SetLogPriority(CVMonitor::MONITOR_VERBOSE);
    CVMonitor::SetOutputType(CVMonitor::OUTPUT_ANDROID_LOG | CVMonitor::OUTPUT_CALLBACK_AND_FILES);
    CVMonitor::SetLogCallBack(&Count, &g_calls);
    CVArray<CVString> filters;
    filters.Add(CVString("net"));
    CVMonitor::SetLogFilter(filters, 1);
    ndkshim::ClearLogLines();
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "line %d", 1);
    CVString text("wide");
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", &text);
    CVString key("k");
    EXPECT_EQ(CVMonitor::MonitorLogStart(key, "Engine"), 0);
    EXPECT_EQ(CVMonitor::MonitorLogEnd(key, "Engine"), 0);

    EXPECT_EQ(CVMonitor::s_monitor, nullptr);
    EXPECT_EQ(CVMonitor::GetPriority(), 6);
    EXPECT_EQ(g_calls, 0);
    EXPECT_TRUE(ndkshim::TakeLogLines().empty());
}

}  // namespace
