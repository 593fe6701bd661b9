// CZVIDDataEVT: the traffic events of the cities asked for, one element (the
// labels of one events reply) per city, oldest first; a new reply for a city
// replaces its element, and a reply first drops the oldest element when the
// list holds more than the capacity. Label lookups by name copy the label
// into a scratch label of the calling thread.
//
// Events reply (JSON): "result" "0" (new content: "time", "city_code",
// "content" array of labels, optional "Interval" in minutes), "1"
// (unchanged) or anything else (failure).
//
// Threads: RstParse, Query, OnEventGetAt and Release lock the element list.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vmap/traffic/ZVIDCache.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {
class CZVDBBuffer;
}

namespace _tavmo_framework {

class CZVDEDataCfg;

class CZVIDDataEVTElement {
public:
    CZVIDDataEVTElement();
    CZVIDDataEVTElement(CZVIDDataEVTElement const& other);
    CZVIDDataEVTElement& operator=(CZVIDDataEVTElement const& other);
    virtual ~CZVIDDataEVTElement();

    int Init();
    void Release();
    // 0: new events read; 1: unchanged (receive time refreshed); -1 with err
    // 102 (text conversion) or 3 (anything malformed or failed).
    int Read(char const* data, int len, int& err);
    std::shared_ptr<CZVDBGeoMEventLable> GetAt(CVString const& name) const;

    int m_nCityCode = -1;
    int m_nTime = 0;
    int m_nRecvTime = 0;
    int m_nInterval = 0;
    std::vector<std::shared_ptr<CZVDBGeoMEventLable>> m_labels;

private:
    void CopyFrom(CZVIDDataEVTElement const& other);
};

class CZVIDDataEVT {
public:
    enum : int { kActionGetAt = 402, kActionInterval = 404, kMissionType = 12, kMsgData = 65289, kMsgCode = 21 };

    CZVIDDataEVT();
    virtual ~CZVIDDataEVT();
    CZVIDDataEVT(CZVIDDataEVT const&) = delete;
    CZVIDDataEVT& operator=(CZVIDDataEVT const&) = delete;

    int Init(CVString const& name, CZVDEDataCfg* cfg, _tavmo_vi::CZVDBBuffer* buffer, int capacity, CZVIDCache* cache);
    void Release();
    int GetMission(int city, CVString const& time, CZVDBMission& mission);
    // 0 when new events were stored, else -1.
    int RstParse(CVString const& city, char const* data, int len, int& err);
    int Query(int city, CZVIDDataEVTElement& out);
    int OnCommand(int action, CVString const& arg, void* out);
    int OnEVTIntervalGet() const { return m_nInterval; }
    // out gets a label of the calling thread, valid until its next lookup.
    int OnEventGetAt(CVString const* name, CZVDBGeoMEventLable** out);

    int GetCount();

private:
    CVString m_strName;
    CZVDEDataCfg* m_pCfg = nullptr;
    _tavmo_vi::CZVDBBuffer* m_pBuffer = nullptr;
    CZVIDCache* m_pCache = nullptr;
    int m_nCapacity = 0;
    int m_nInterval = 300;
    CVMutex m_lock;
    std::vector<CZVIDDataEVTElement*> m_elements;
    CZVDBUrl m_url;
};

}  // namespace _tavmo_framework
