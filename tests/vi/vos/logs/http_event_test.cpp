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

// An observer that handles one event code and passes every other one on.
class Recorder : public vm::CVHttpEventObserver {
public:
    explicit Recorder(unsigned handled) : handled_(handled) {}
    int Update(void* client, unsigned int event, void*, unsigned int len, const vm::tag_MessageExtParam& ext) override {
        last_client = client;
        last_event = event;
        last_len = len;
        last_ext = ext;
        return event == handled_ ? 1 : 0;
    }
    void* last_client = nullptr;
    unsigned last_event = 0, last_len = 0;
    vm::tag_MessageExtParam last_ext{};

private:
    unsigned handled_;
};

TEST(HttpEvent, ObserversAreCalledThroughTheBaseAndCarryTheExtraParameters) {
    Recorder r(vm::HTTP_EVENT_DATA);
    vm::CVHttpEventObserver& base = r;
    int client = 0;
    vm::tag_MessageExtParam ext{vm::EN_HTTP_POST, 28, 77};
    EXPECT_EQ(base.Update(&client, vm::HTTP_EVENT_DATA, nullptr, 5, ext), 1);
    EXPECT_EQ(base.Update(&client, vm::HTTP_EVENT_COMPLETE, nullptr, 0, ext), 0);
    EXPECT_EQ(r.last_client, &client);
    EXPECT_EQ(r.last_ext.httpType, 1);
    EXPECT_EQ(r.last_ext.requestType, 28);
    EXPECT_EQ(r.last_ext.requestId, 77u);
    // The request id is the record's third 32-bit word.
    const uint32_t* words = reinterpret_cast<const uint32_t*>(&ext);
    EXPECT_EQ(words[2], 77u);
}

TEST(HttpEvent, MonitorIgnoresEventsOfClientsItDoesNotOwn) {
    vm::CVHttpEventObserver* monitor = CVMonitor::GetInstance();
    ASSERT_NE(monitor, nullptr);
    int client = 0;
    vm::tag_MessageExtParam ext{vm::EN_HTTP_GET, -1, 0};
    EXPECT_EQ(monitor->Update(&client, vm::HTTP_EVENT_COMPLETE, nullptr, 0, ext), 0);
}

}  // namespace
