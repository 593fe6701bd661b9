// The user's offline cities: one CZVDCUserdatRecord per city package (the
// device's half, the data service's half, the bounds and the data format),
// kept by CZVDCUserdat and written whole to dir + "DVUserdat.cfg" after each
// change.
//
// File: "[\r\n", the records separated by ",\r\n", "\r\n]" (an empty store
// is "[\r\n]"). A record is one JSON object in a fixed key order with one
// space before its closing brace; strings are UTF-8 with JSON escaping.
// Save writes "<file>.tmp", flushes and renames it over the file.
//
// Paths: the data root given to Init is ".../vmp/h/"; the store's directory
// is its parent ".../vmp/". A package name ("lp") must match
// [A-Za-z0-9_-]{1,64}; records with another name are not loaded and never
// have files deleted. Deletions touch only plain files directly inside the
// store's directory, base + "offline/<li>/" and an "lgdir", where the base
// is the folder holding the directory's last path component "vmp"; the two
// folders must resolve strictly inside the base and outside its "vmp/"
// folder. Anything else is refused and logged.
//
// Threads: no operation takes the store's mutex; callers hold `mutex` around
// every use. g_bTrafficNeedDepth is one atomic word (any thread reads it).
#pragma once

#include <atomic>
#include <string>

#include "app/map/basemap/datacfg/ZVDCUserdatElement.h"
#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// 1 at load; 0 while a finished city other than city 1 is on the device.
extern std::atomic<int> g_bTrafficNeedDepth;

class CZVDCUserdatRecord {
public:
    CZVDCUserdatRecord() = default;
    CZVDCUserdatRecord(const CZVDCUserdatRecord&) = default;
    CZVDCUserdatRecord& operator=(const CZVDCUserdatRecord&) = default;

    // Fills the record from one object of the file; 0 when a required key is
    // missing or has the wrong type.
    int Init(cJSON* object);
    // The record text at out when it fits in size bytes (no terminating
    // zero); returns its length either way (out may be null).
    int Format(char* out, int size) const;
    // Appends the record text.
    void AppendText(std::string& out) const;
    // "lr", "lu" and "lsu" after the server half changed; 0 for an unknown "fm".
    int Update();

    // The map package download (type 8, named "lp"): from "lv" to "lcurv"
    // ("lgv" to "sgv" for a "g" package), a patch from the from-version when
    // the server has one. 0 (mission untouched) unless formatVersion is
    // known and describe is the vector map. The URL is empty when it cannot
    // be built.
    int GetMission(CZVDBMission& mission, unsigned int formatVersion, EZVDBDescribe describe) const;
    // The same from "lv" to "sv", a patch only when "lu" is set too,
    // appended to missions; 0 for an unknown "fm".
    int GetMission(CVArray<CZVDBMission>& missions) const;
    // The search data download (type 9, version "ssv"); 0 for a "g" package.
    int GetMissionS(CZVDBMission& mission) const;

    // Deletes the temporary download files (dir + "lp" + ".zip_seg",
    // ".zip_svc", ".zip", ".dat_seg", ".dat_svc"); 1 also when the format
    // is unknown (nothing deleted); 0 for an empty dir or a refused "lp".
    int RemoveTempFile(const CVString& dir, unsigned int formatVersion, EZVDBDescribe describe);
    // The temporary files, the package, the files of base + "offline/<li>/"
    // and of "lgdir".
    int Remove(const CVString& dir, unsigned int formatVersion, EZVDBDescribe describe);

    // The record of a city package on disk: "fm", "li", "lv", "ls" (the file
    // length), bounds from its info section, "lr" 100, "ld" 4, the server
    // half a copy of the local one (names are the city directory's). 0 for a
    // file under 256 bytes, a header or info section that does not read, an
    // unknown format or a digest that does not match.
    int ReadPackage(const CVString& path);

    // Whether name is a package name the store accepts.
    static bool IsSafePackageName(const CVString& name);
    // The folder holding dir's last path component "vmp" (where archives
    // unpack and the cities' own folders lie); empty without one.
    static CVString BaseOfDataDir(const CVString& dir);

    CZVDCUserdatElement local;
    CZVDCUserdatElement server;
    CVRect bounds;
    int format = 4000;
    int serverFormat = 0;
};

class CZVDCUserdat {
public:
    CZVDCUserdat();
    ~CZVDCUserdat();
    CZVDCUserdat(const CZVDCUserdat&) = delete;
    CZVDCUserdat& operator=(const CZVDCUserdat&) = delete;

    // Loads the store of dataRoot (".../vmp/h/"); 0 for an empty argument,
    // another form of root, or a file that cannot be read.
    int Init(const CVString& dataRoot, const CVString& configRoot);
    void Release();
    // 1 when the whole file was written; 0 otherwise (the old file stays).
    int Save();
    // Takes the records of oldDir + "DVUserdat.cfg" when the store has no
    // file yet: state 9, versions 0, old packages deleted.
    int TransOldRecord(const CVString& oldDir);
    // Rebuilds the store from the packages in the store's directory, names
    // from the city directory of directoryConfigRoot. The store and its
    // file are replaced only when at least one package passes its checks;
    // 1 when the new file was written.
    int SynchronizeData(const CVString& directoryConfigRoot);
    // Covering cities of a view appended to packages; 1 when packages is not
    // empty afterwards.
    int Query(unsigned short level, const CVRect* rect, EZVDBDescribe describe, CVArray<CVString>& packages);
    CZVDCUserdatRecord* GetAt(int cityId);
    CZVDCUserdatRecord* GetAt(const CVString& packageName);
    int GetDataSize() const;
    int GetDataCIDV(CVString& cityIds, CVString& versions, CVString& searchVersions, CVString& dataTypes) const;
    int RemoveAt(int cityId, int removeFiles);
    int RemoveAt(const CVString& packageName, int removeFiles);
    int RemoveAll();
    // States 1 and 2 become 3; saves when one changed.
    int ChkMission();

    int GetSize() const { return records.GetSize(); }
    CZVDCUserdatRecord& operator[](int i) { return records[i]; }
    const CVString& GetDir() const { return dir; }
    // Appends a record (the city manager and the package import take cities on).
    int Add(const CZVDCUserdatRecord& record) { return records.Add(record) >= 0 ? 1 : 0; }
    // Puts a record before every other one.
    int AddFront(const CZVDCUserdatRecord& record) { return records.InsertAt(0, record) ? 1 : 0; }

    CVMutex mutex;

private:
    CVString FilePath() const;
    int RemoveIndex(int index, int removeFiles);

    CVString dir;
    CVArray<CZVDCUserdatRecord, const CZVDCUserdatRecord&> records;
};

}  // namespace _tavmo_framework
