// The operation list "DVOperation" (city codes with an operation event on,
// and the list's refresh interval "deadtime") and the travel list
// "DVTravel" (city codes with travel data on, and a travel data version).
// Both files hold the data service's whole reply,
// {"result":{"error":N},"content":{...}}; a server copy whose "error" is
// negative is deleted. Their missions (types 50 and 53) are exported; no
// engine queues them.
//
// Locking: each list's recursive mutex (CZVDCCfgFile) guards it for every
// operation; nothing is called out while it is held.
//
// Threads: any thread.
#pragma once

#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/basemap/datacfg/ZVDCCfgFile.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVDCOperationRecord {
public:
    // "id" (stored first) and "open" must be numbers; 1 or 0.
    int Init(cJSON* object);

    int m_nId = 0;
    int m_nOpen = 0;
};

// The shared frame of the two lists: "content" with the accepted "fver",
// "dver", one extra number and "citys".
class CZVDCContentList : public CZVDCCfgFile {
public:
    CZVDCContentList(const char* name, int acceptedFver, const char* extraKey);

    int Init(CVString& directory);
    using CZVDCCfgFile::Update;
    // 1 when some record has this code and an open flag of 1.
    int IsOpen(int code);

    int m_nFormatVersion = 0;
    int m_nDataVersion = 0;
    CVArray<CZVDCOperationRecord> m_arrRecords;

protected:
    void Clear() override;
    int Accept(cJSON* root) override;
    void Load(cJSON* root) override;
    int AcceptCopy(cJSON* root, bool& drop) override;
    // Lock held. Stores the extra number of "content".
    virtual void SetExtra(int value) = 0;
    // Fills the list's download of type with the URL build makes from the
    // data version; 1.
    typedef int (CZVDBUrl::*UrlBuilder)(CVString& url, const CVString& version);
    int ListMission(CZVDBMission& mission, int type, UrlBuilder build);

private:
    int m_nAcceptedFver;
    const char* m_pExtraKey;
};

class CZVDCOperation : public CZVDCContentList {
public:
    CZVDCOperation();
    ~CZVDCOperation() override;

    // "deadtime" in seconds (minutes x 60); 36000 without a list.
    int GetRefreshInterval();
    int IsHaveOperationEvent(int code) { return IsOpen(code); }
    // The list download (type 50); 1.
    int GetMission(CZVDBMission& mission);
    void Release();

    int m_nDeadTime = 600;

protected:
    void Clear() override;
    void SetExtra(int value) override { m_nDeadTime = value; }
};

class CZVDCTravel : public CZVDCContentList {
public:
    CZVDCTravel();
    ~CZVDCTravel() override;

    int IsHaveTravel(int code) { return IsOpen(code); }
    // The list download (type 53); 1.
    int GetMission(CZVDBMission& mission);
    // The travel data version stays.
    void Release();

    int m_nTravelVersion = 0;

protected:
    void SetExtra(int value) override { m_nTravelVersion = value; }
};

}  // namespace _tavmo_framework
