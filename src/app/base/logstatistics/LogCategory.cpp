#include "app/base/logstatistics/LogCategory.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMutexLock;

int ExpandLogTypeCode(int code, int out[6]) {
    switch (code) {
        case LOG_TYPE_1300:
            return 0;
        case LOG_GROUP_1000:  // 1300 is fixed: only 1100 and 1200 change
            out[0] = LOG_TYPE_1100;
            out[1] = LOG_TYPE_1200;
            return 2;
        case LOG_GROUP_2000:
            out[0] = LOG_TYPE_2110;
            out[1] = LOG_TYPE_2220;
            out[2] = LOG_TYPE_2230;
            out[3] = LOG_TYPE_2240;
            out[4] = LOG_TYPE_2210;
            return 5;
        case LOG_GROUP_2200:
            out[0] = LOG_TYPE_2220;
            out[1] = LOG_TYPE_2230;
            out[2] = LOG_TYPE_2240;
            out[3] = LOG_TYPE_2210;
            return 4;
        case LOG_ALIAS_2100:
            out[0] = LOG_TYPE_2110;
            return 1;
        default:
            out[0] = code;
            return 1;
    }
}

namespace {

const int kFilterTypes[] = {1100, 1200, 1300, 2110, 2210, 2220, 2230, 2240, 3000, 2260, 2270, 2280, 2290, 2250};
const int kStrategyTypes[] = {1100, 1200, 1300, 2110, 2210, 2220, 2230, 2240, 2260, 2270, 2280, 2290, 2250, 3000};

}  // namespace

CLogCategory::CLogCategory() { m_mutex.Create(nullptr, 0); }

CLogCategory::~CLogCategory() = default;

int CLogCategory::Init() {
    CVMutexLock lock(m_mutex);
    for (int type : kFilterTypes) SetFilter(type, 0, 1);
    return 1;
}

int CLogCategory::SetFilter(int type, int filtered, int add) {
    if (add) {
        m_filters.Add(_tagCategoryFilter{type, filtered});
        return 1;
    }
    int types[6];
    const int n = ExpandLogTypeCode(type, types);
    int result = 1;
    for (int i = 0; i < n; ++i) result = SetOne(types[i], filtered);
    return result;
}

int CLogCategory::SetOne(int type, int filtered) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_filters.GetSize(); ++i) {
        if (m_filters[i].type == type) {
            m_filters[i].filtered = filtered;
            return 1;
        }
    }
    return 0;
}

int CLogCategory::IsFilter(int type) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_filters.GetSize(); ++i) {
        if (m_filters[i].type == type) return m_filters[i].filtered;
    }
    return 1;
}

CLogLevel::CLogLevel() { m_mutex.Create(nullptr, 0); }

CLogLevel::~CLogLevel() = default;

int CLogLevel::Init() {
    CVMutexLock lock(m_mutex);
    for (int type : kStrategyTypes) {
        const bool fixed = type == LOG_TYPE_1300;
        SetLevelStrategy(type, LOG_LEVEL_1, fixed ? LOG_UPLOAD_TIMELY : LOG_UPLOAD_NORMAL, 1);
        SetLevelStrategy(type, LOG_LEVEL_2, LOG_UPLOAD_TIMELY, 1);
    }
    return 1;
}

int CLogLevel::SetLevelStrategy(int type, int level, int uploadType, int add) {
    if (add) {
        m_strategies.Add(_tagLevelStrategy{type, level, uploadType});
        return 1;
    }
    int types[6];
    const int n = ExpandLogTypeCode(type, types);
    int result = 1;
    for (int i = 0; i < n; ++i) result = SetOne(types[i], level, uploadType);
    return result;
}

int CLogLevel::SetOne(int type, int level, int uploadType) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_strategies.GetSize(); ++i) {
        if (m_strategies[i].type == type && m_strategies[i].level == level) {
            m_strategies[i].uploadType = uploadType;
            return 1;
        }
    }
    return 0;
}

int CLogLevel::GetLevelStrategy(int type, int level) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_strategies.GetSize(); ++i) {
        if (m_strategies[i].type == type && m_strategies[i].level == level) return m_strategies[i].uploadType;
    }
    return LOG_UPLOAD_NORMAL;
}

}  // namespace _tavmo_framework
