// The lists of cities with a bound that the data layer keeps beside the
// directory: the heat-map cities "DVHotMap.cfg", the indoor cities
// "DVIndoor.cfg" (replaced through its change listener) and the offline
// traffic list "traffic/offlinetraffic.cfg" (a state file saved whole).
//
// Bounds are Mercator rectangles with y growing upwards (top > bottom). A
// rectangle overlaps a bound only on strict comparisons: touching edges do
// not count.
//
// Locking: CZVDCHEMCfg guards its records with its own mutex (the only lock
// it takes; nothing is called out while held). CZVDCIDRCfg and
// CZVDCTrafficCfg take no lock: their owner serialises every call,
// GetCityId included (it reorders the list).
//
// Threads: as above.
#pragma once

#include "app/map/basemap/datacfg/ZVDCStyleRes.h"
#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// Strict overlap of q and the bound b.
bool ZVDCOverlaps(const CVRect& q, const CVRect& b);

class CZVDCHEMCfgRecord {
public:
    // Empties first; 0 at the first of "i", "n", "bl", "bt", "br", "bb"
    // missing or mistyped (what was read stays).
    int Init(cJSON* object);
    int GetAt(int code) const { return m_nCode == code; }
    int GetAt(CVString& name) const { return !name.IsEmpty() && name == m_strName; }
    int GetAt(CVRect* rect) const { return rect && ZVDCOverlaps(*rect, m_rcBound); }
    void Release();

    int m_nCode = -1;
    CVString m_strName;
    CVRect m_rcBound;
};

class CZVDCHEMCfg {
public:
    CZVDCHEMCfg();
    CZVDCHEMCfg(const CZVDCHEMCfg&) = delete;
    CZVDCHEMCfg& operator=(const CZVDCHEMCfg&) = delete;

    // Without data (null or length < 1): keeps directory and loads
    // directory + "DVHotMap.cfg" (missing: 1, records unchanged; under 2
    // bytes: deleted, 0). With data: parses the server copy and, once it
    // parsed, writes it over the list file of the kept directory. 0 for a
    // text that is no object with a numeric "ver" and a "cities" array
    // ("ver" is stored before "cities" is looked at).
    int Init(const CVString& directory, const char* data, int length);
    // 1 when a record matches the bundle's "code", its "name" (when given)
    // or overlaps its "left"/"top"/"right"/"bottom" rectangle.
    int Query(CVBundle* bundle);
    int AttachDefaultImage(unsigned char* data, int length) { return m_image.Attach(data, length); }
    // Frees the image; the records stay.
    void Release() { m_image.Release(); }
    const CZVDCDefaultImage& DefaultImage() const { return m_image; }
    // The list arrives in memory through Init; no mission, no update.
    int GetMission(CZVDBMission&) { return 1; }
    int Update() { return 1; }

    int GetVersion() const { return m_nVersion; }
    // Copy of the records.
    CVArray<CZVDCHEMCfgRecord> Records();

private:
    int Parse(const char* text, int length);

    CVString m_strDirectory;
    CZVDCDefaultImage m_image;
    int m_nVersion = 0;
    CVArray<CZVDCHEMCfgRecord> m_arrRecords;
    CVMutex m_mutex;
};

class CZVDCIDRCfgRecord {
public:
    // Empties first; 0 at the first of "i", "n", "bl", "bt", "br", "bb"
    // missing or mistyped.
    int Init(cJSON* object);
    CZVDCIDRCfgRecord* GetAt(int id) { return m_nId == id ? this : nullptr; }
    CZVDCIDRCfgRecord* GetAt(CVString& name) { return name == m_strName ? this : nullptr; }
    // Appends this record when rect overlaps; the level is not looked at.
    int Query(unsigned short level, CVRect* rect, CVArray<CZVDCIDRCfgRecord*>& out);
    // Appends a copy when key occurs in the name.
    int Find(CVString& key, CVArray<CZVDCIDRCfgRecord>* out);
    void Release();

    int m_nId = 0;
    CVString m_strName;
    CVRect m_rcBound;
};

class CZVDCIDRCfg;

class ICfgChangeListener {
public:
    virtual ~ICfgChangeListener() = default;
    // Takes ownership of fresh; may destroy the caller.
    virtual void onCfgUpdated(CZVDCIDRCfg* fresh) = 0;
};

class CZVDCIDRCfg {
public:
    CZVDCIDRCfg() = default;
    ~CZVDCIDRCfg() { Release(); }
    CZVDCIDRCfg(const CZVDCIDRCfg&) = delete;
    CZVDCIDRCfg& operator=(const CZVDCIDRCfg&) = delete;

    // Loads directory + "DVIndoor.cfg": missing 1 (empty); under 2 bytes
    // deleted, 0; no object, or "fver"/"dver" not numbers or no "citys"
    // array: 0 (the values read before stay).
    int Init(CVString& directory);
    // Versions 0, records, last key and results emptied.
    void Release();
    void setCfgChangeListener(ICfgChangeListener* listener) { m_pListener = listener; }

    // Levels 17 to 22 only; appends overlapping records; 1 when out is not
    // empty afterwards.
    int Query(unsigned short level, CVRect* rect, CVArray<CZVDCIDRCfgRecord*>& out);
    int IsHasIDR(unsigned short level, CVRect* rect);
    CZVDCIDRCfgRecord* GetAt(int id);
    CZVDCIDRCfgRecord* GetAt(CVString& name);
    // Records whose name contains the lowered key; valid until the next
    // Find or Release.
    CVArray<CZVDCIDRCfgRecord>* Find(CVString& key);
    // Takes in "DVIndoor.cfg_svc" ("fver" 1000 only) and hands a fresh
    // instance to the listener, which may destroy this one: after a result
    // of 1 the caller must not touch this object. No copy: 1. Without a
    // listener nothing is taken in (0).
    int Update();
    // The list has no mission of its own.
    int GetMission(CZVDBMission&) { return 1; }
    // Writes the user-data block's records to m_strUserDir + "DVUserdat.cfg"
    // (through a ".tmp" file and a rename); 1 when written.
    int SaveVMPConfige();

    int m_nFileVersion = 0;
    int m_nDataVersion = 0;
    CVString m_strDirectory;
    CVArray<CZVDCIDRCfgRecord> m_arrRecords;
    // User-data block: filled and carried across replacements by the engine.
    CVString m_strUserDir;
    CVString m_strUserExtra;
    CVArray<CZVDCUserdatRecord> m_arrUserRecords;
    CVString m_strLastKey;
    CVArray<CZVDCIDRCfgRecord> m_arrResults;
    ICfgChangeListener* m_pListener = nullptr;
};

class CZVDCTrafficRecord {
public:
    // Empties first; 0 at the first of "id", "name", "left", "top", "right",
    // "bottom", "flag", "fv", "gv", "md5" missing or mistyped.
    int Init(cJSON* object);
    // The record's JSON text (strings escaped).
    CVString Format() const;
    int Query(CVRect rect) const { return ZVDCOverlaps(rect, m_rcBound); }
    void Release();

    int m_nId = 0;
    CVString m_strName;
    CVRect m_rcBound;
    int m_nFlag = 0;
    int m_nFv = 11;
    int m_nGv = 0;
    CVString m_strMd5;
};

// Block width and height by level - 10 (levels 10 to 17).
extern const int gBlockSizeTable[8][2];

class CZVDCTrafficCfg {
public:
    CZVDCTrafficCfg() = default;
    ~CZVDCTrafficCfg() { Release(); }
    CZVDCTrafficCfg(const CZVDCTrafficCfg&) = delete;
    CZVDCTrafficCfg& operator=(const CZVDCTrafficCfg&) = delete;

    // Loads directory + "traffic/offlinetraffic.cfg" (missing: 1, empty;
    // under 2 bytes: deleted, 0; no JSON: 0).
    int Init(CVString& directory);
    void Release() { m_arrRecords.RemoveAll(); }
    // Writes the list whole through a temporary name; 1 or 0.
    int Save();
    CZVDCTrafficRecord* GetAt(int id);
    int GetOfflineFileFlag(int id);
    CVString GetDownloadMD5(int id);
    // -1 outside levels 6-20, 0 for 6-9; otherwise the id of the first
    // non-zero record overlapping the block, moved to the front; -1 for none.
    int GetCityId(int level, int column, int row);
    // A present id: the count, nothing saved. Otherwise inserted at the
    // front and saved: count (old + 1 when saved).
    int Add(CZVDCTrafficRecord& record);
    int Update(CZVDCTrafficRecord& record);
    int UpdateFlag(int flag, int id, int save);
    int UpdateMD5(CVString& md5, int id, int save);
    int RemoveAt(int id);
    int RemoveAll();

    CVString m_strDirectory;
    CVArray<CZVDCTrafficRecord> m_arrRecords;

private:
    int IndexOf(int id) const;
};

}  // namespace _tavmo_framework
