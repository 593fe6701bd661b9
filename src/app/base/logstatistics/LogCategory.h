// Per-type filter and per-type-and-level upload strategy of usage records.
// Group codes (1000, 2000, 2200) and the alias 2100 stand for several types
// in the setters; 1300 is fixed (accepted, timely for both levels).
//
// Threads: any thread; each table guards its array with its own lock.
// Lock order: the table's lock is a leaf (nothing is called under it).
#pragma once

#include "app/base/logstatistics/VLogInterface.h"
#include "vi/vos/VMutex.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

struct _tagCategoryFilter {
    int type;
    int filtered;  // non-zero: records of the type are refused
};

struct _tagLevelStrategy {
    int type;
    int level;
    int uploadType;
};

// The types a setter call with code reaches, in the order they are set; the
// last one gives the call's result. 0 for the fixed 1300.
int ExpandLogTypeCode(int code, int out[6]);

class CLogCategory {
public:
    CLogCategory();
    virtual ~CLogCategory();

    // Fills the table, every type accepted. 1.
    int Init();
    // add non-zero appends an entry (no lock: Init's own use); add 0 sets the
    // entries the code stands for. 1, or 0 when the (last) type has no entry.
    int SetFilter(int type, int filtered, int add);
    // The type's flag; 1 for a type outside the table.
    int IsFilter(int type);

private:
    CLogCategory(const CLogCategory&) = delete;
    CLogCategory& operator=(const CLogCategory&) = delete;

    int SetOne(int type, int filtered);

    _tavmo_vi::CVArray<_tagCategoryFilter> m_filters;
    _tavmo_vi::CVMutex m_mutex;
};

class CLogLevel {
public:
    CLogLevel();
    virtual ~CLogLevel();

    // Fills the table: level 1 normal, level 2 timely; 1300 timely for both. 1.
    int Init();
    // As CLogCategory::SetFilter, for the entry of (type, level).
    int SetLevelStrategy(int type, int level, int uploadType, int add);
    // The upload type of (type, level); 1 (normal) when there is no entry.
    int GetLevelStrategy(int type, int level);

private:
    CLogLevel(const CLogLevel&) = delete;
    CLogLevel& operator=(const CLogLevel&) = delete;

    int SetOne(int type, int level, int uploadType);

    _tavmo_vi::CVArray<_tagLevelStrategy> m_strategies;
    _tavmo_vi::CVMutex m_mutex;
};

}  // namespace _tavmo_framework
