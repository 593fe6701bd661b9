// The HTTP event vocabulary that the client and its observers share.
#include <gtest/gtest.h>

#include <set>

#include "vi/vos/vsi/VHttpEvent.h"
#include "vi/vos/vsi/VMonitor.h"

namespace vm = _tavmo_vi::vi_map;

namespace {

TEST(HttpEvent, CodesAndTheEventsThatEndARequest) {
    const std::set<unsigned> notEnding = {1000, 1001, 1002, 1100};
    const std::set<unsigned> ending = {1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011,
                                       1012, 1013, 1014, 1015, 1016, 1018, 1019, 1120};
    for (unsigned code = 990; code <= 1130; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(vm::IsHttpEvent(code), notEnding.count(code) + ending.count(code) == 1u);
        EXPECT_EQ(vm::IsHttpEventTerminal(code), ending.count(code) == 1u);
    }
    EXPECT_FALSE(vm::IsHttpEvent(1017));
    EXPECT_EQ(vm::HTTP_EVENT_COMPLETE, 1003u);
    EXPECT_EQ(vm::HTTP_EVENT_NETWORK_UP, 1100u);
    EXPECT_EQ(vm::HTTP_EVENT_REDIRECT, 1120u);
    EXPECT_EQ(vm::EN_HTTP_GET, 0);
    EXPECT_EQ(vm::EN_HTTP_POST, 1);
}

TEST(HttpEvent, MonitorIgnoresEventsOfClientsItDoesNotOwn) {
    vm::CVHttpEventObserver* monitor = CVMonitor::GetInstance();
    ASSERT_NE(monitor, nullptr);
    int client = 0;
    vm::tag_MessageExtParam ext{vm::EN_HTTP_GET, -1, 0};
    EXPECT_EQ(monitor->Update(&client, vm::HTTP_EVENT_COMPLETE, nullptr, 0, ext), 0);
}

}  // namespace
