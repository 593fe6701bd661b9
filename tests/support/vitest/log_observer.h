// A monitor observer for tests that only look at log records: the record
// calls are accepted and dropped, AddLog is left to the test.
#pragma once

#include "vi/vos/vsi/VMonitorVI.h"

namespace vitest {

class LogObserver : public _tavmo_vi::CVMonitorObserver {
public:
    int AddRecordBegin(_ELogMonitorAction, _tavmo_vi::_EMonitorType, long long, unsigned long*, int) override {
        return 1;
    }
    int AddRecordAppend(_ELogMonitorAction, _tavmo_vi::_EMonitorType, long long, unsigned long*, int) override {
        return 1;
    }
    int AddRecordEnd(_ELogMonitorAction, _tavmo_vi::_EMonitorType, long long, unsigned long*, int) override {
        return 1;
    }
    int AddRecord(_ELogMonitorAction, long long, const _tavmo_vi::CVBundle&) override { return 1; }
};

}  // namespace vitest
