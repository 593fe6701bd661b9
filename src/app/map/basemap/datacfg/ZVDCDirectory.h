// The city directory: the map list "DVDirectory" (a tree of provinces and
// cities with their bounds, versions and data flags), the search list
// "DVSDirectory" (an index of the cities with offline search data), and the
// hot-city list "DVHotcity"; their loading, server copies, queries and
// download missions.
//
// A record's "p" names the city's data file, so only [A-Za-z0-9_-]{1,64} is
// accepted; a record with another "p" is skipped (and logged), its
// siblings load. List files above CZVDCCfgFile::kMaxBytes are refused unread.
//
// Locking: CZVDCDirectory's recursive mutex guards both lists and the last
// search; every operation but Find takes it. Find's callers hold it (Lock)
// and copy the result before Unlock (debug builds assert the hold).
// CZVDCHotcity's recursive mutex guards its list; GetData's callers hold it.
// Neither calls out while holding its mutex. Pointers into a list stay valid
// until the list is reloaded or released.
//
// Threads: any thread under the rules above.
#pragma once

#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/basemap/datacfg/ZVDCCfgFile.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVDCDirectoryRecord {
public:
    CZVDCDirectoryRecord() = default;
    CZVDCDirectoryRecord(const CZVDCDirectoryRecord& other);
    CZVDCDirectoryRecord& operator=(const CZVDCDirectoryRecord& other);
    ~CZVDCDirectoryRecord() { Release(); }

    // Back to the empty values; the children are freed.
    void Release();
    // Reads one JSON object (keys in the documented order); 0 at the first
    // required key missing or mistyped, or for an unsafe "p".
    int Init(cJSON* object);

    // This record or the first match among its children, depth first.
    CZVDCDirectoryRecord* GetAt(int code);
    CZVDCDirectoryRecord* GetAt(CVString& pinyin);
    // Appends matching records (see CZVDCDirectory::Query); class is the
    // level class wanted.
    int Query(int wantedClass, CVRect* rect, CVArray<CZVDCDirectoryRecord*>& out);
    // Appends copies of this record (with children) or of the matching
    // children; text is lower case.
    int Find(CVString& text, CVArray<CZVDCDirectoryRecord>* out);
    // Appends copies of the leaves; 0 for null out.
    int Port(CVArray<CZVDCDirectoryRecord>* out);

    // True for a "p" that may name a file.
    static bool IsSafeFileName(const CVString& name);

    int m_nId = 0;
    CVString m_strName;
    CVString m_strPinyin;
    CVString m_strHeader;
    int m_nLevel = 0;
    int m_nX = 0;
    int m_nY = 0;
    int m_nVersion = 0;
    int m_nSize = -1;
    CVRect m_rcBound;
    int m_nIts = 0;
    int m_nDom = 0;
    int m_n4k = 0;
    int m_nClass = -1;
    int m_nFrc = 0;
    int m_nDataType = 0;
    int m_nGVersion = 0;
    int m_nGSize = 0;
    int m_nVBak = 0;
    int m_nVLab = 0;
    CVArray<CZVDCDirectoryRecord*> m_arrChildren;  // owned (VNew)
};

class CZVDCDirectorySearchRecord {
public:
    CZVDCDirectorySearchRecord() = default;
    // "i" and "s" must be numbers; 1 or 0.
    int Init(cJSON* object);
    void Release() { *this = CZVDCDirectorySearchRecord(); }
    CZVDCDirectorySearchRecord* GetAt(int code) { return code == m_nId ? this : nullptr; }

    int m_nId = 0;
    int m_nVersion = 0;
    int m_nSize = -1;
};

class CZVDCDirectory {
public:
    CZVDCDirectory();
    ~CZVDCDirectory();
    CZVDCDirectory(const CZVDCDirectory&) = delete;
    CZVDCDirectory& operator=(const CZVDCDirectory&) = delete;

    // Loads directory + "DVDirectory.cfg"; keeps the directory.
    int Init(CVString& directory);
    // Loads "DVSDirectory.cfg" of the directory Init kept.
    int InitS(CVString& directory);
    // Take in the "_svc" server copies.
    int Update();
    int UpdateS();

    // Appends matching records; 1 when out then holds any.
    int Query(EZVDEQueryType type, unsigned short level, CVRect* rect, CVArray<CZVDCDirectoryRecord*>& out);
    int IsHasMap(unsigned short level, CVRect* rect);
    int IsHasITS(unsigned short level, CVRect* rect);
    int IsHasDOM(unsigned short level, CVRect* rect);
    // Appends the codes of the map cities in view; 0 (codes unchanged) for none.
    int GetCityIDList(unsigned short level, CVRect* rect, CVArray<int>& codes);
    CZVDCDirectoryRecord* GetAt(int code);
    CZVDCDirectoryRecord* GetAt(CVString& pinyin);
    CZVDCDirectorySearchRecord* GetAtS(int code);
    // Lock held. The result array of a name search, owned by the directory.
    CVArray<CZVDCDirectoryRecord>* Find(CVString& text);

    // The list downloads (types 2 and 47); 1.
    int GetMission(CZVDBMission& mission);
    int GetMissionS(CZVDBMission& mission);

    void Release();
    void ReleaseS();

    void Lock() { m_mutex.Lock(); }
    void Unlock() { m_mutex.Unlock(); }

    int m_nFormatVersion = 0;
    int m_nDataVersion = 0;
    CVString m_strDirectory;
    CVArray<CZVDCDirectoryRecord> m_arrRecords;
    int m_nFormatVersionS = 0;
    int m_nDataVersionS = 0;
    CVMapPtrToPtr m_mapSearch{10};  // code -> owned record (VNew)
    CVString m_strLastFind;
    CVArray<CZVDCDirectoryRecord> m_arrFind;

private:
    // Lock held. Moves name's server copy over the list file when its "fver"
    // lies in [low, high] (and, for low == high, it has a "dver"): 2; no
    // copy: 1; a refused copy (kept, or deleted when short) or a failed
    // move: 0.
    int TakeServerCopy(const char* name, bool utf8, int low, int high);

    // See the first paragraph.
    CVMutex m_mutex;
};

class CZVDCHotcity : public CZVDCCfgFile {
public:
    CZVDCHotcity();
    ~CZVDCHotcity() override;

    int Init(CVString& directory) { return CZVDCCfgFile::Init(directory); }
    using CZVDCCfgFile::Update;
    // The list download (type 3); 1.
    int GetMission(CZVDBMission& mission);
    void Release();
    // Lock held while reading.
    CVArray<CZVDCDirectoryRecord>* GetData() { return &m_arrRecords; }

    int m_nFormatVersion = 0;
    int m_nDataVersion = 0;
    CVArray<CZVDCDirectoryRecord> m_arrRecords;

protected:
    void Clear() override;
    int Accept(cJSON* root) override;
    void Load(cJSON* root) override;
};

}  // namespace _tavmo_framework
