// CZVDCVersion: the versions of the server-side data sets that the device
// holds (the local record, saved in "DVVersion.cfg") and that the data
// service last announced (the server record, in memory), the style asset
// versions of both sides, and the writer of g_FormatVersion's "fv".
//
// The version file is one JSON object without white space, keys in a fixed
// order (Save); LoadFromFile reads any object, every key optional. A package
// import may place "DVVersion_pkg.cfg" beside it; Init merges and deletes it.
// Asset paths live below the style directory; a path from a reply is taken
// only in the form "mode_<digits>/<name>.sty" or ".rs", name of
// [A-Za-z0-9_-], since it later names a file there.
//
// The reply parsers take UTF-8 JSON texts of the form
// {"result":{"error":0},"content":...} (the info-bar reply has "bar"); they
// answer 0 (AssetRstParse 1) on success, -1 on failure, and a failure leaves
// the server side unchanged.
//
// Locking: the mutex is recursive. Init, Save, AssetRstParse,
// GetAssetVersion and SetAssetLocalVersion take it themselves; callers hold
// Lock/Unlock around the other members and the comparisons that follow. It
// is the only lock here; nothing is called out while it is held.
//
// Threads: any thread under the rules above.
#pragma once

#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/basemap/datacfg/ZVDCUserdatElement.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVDCVersionRecord {
public:
    // Every field 0 except smart_level_param, smart_level_ver, universalRes.
    void Release();

    int d = 0;
    int gd = 0;
    int v_online = 0;
    int v_guoke_road = 0;
    int note = 0;
    int c = 0;
    int gc = 0;
    int sc = 0;
    int h = 0;
    int smart_level_param = 0;
    int smart_level_ver = 0;
    int didr = 0;
    int idrs = 0;
    int idrresver = 0;
    int idrcfgver = 0;
    unsigned int bardataver = 0;
    int universalRes = 0;
    int v_date = 0;  // server record only; not saved
};

class CZVDCAssetItemVersion {
public:
    CZVDCAssetItemVersion() = default;
    CZVDCAssetItemVersion(int v, const CVString& p) : version(v), path(p) {}

    int version = 0;
    CVString path;  // e.g. "mode_1/base.sty"
};

typedef CVArray<CZVDCAssetItemVersion, const CZVDCAssetItemVersion&> CZVDCAssetList;

class CZVDCVersion {
public:
    enum : int { kMaxPathBytes = 511 };

    CZVDCVersion();
    ~CZVDCVersion();
    CZVDCVersion(const CZVDCVersion&) = delete;
    CZVDCVersion& operator=(const CZVDCVersion&) = delete;

    // Keeps the directories and loads configDir + "DVVersion.cfg", merging
    // "DVVersion_pkg.cfg" first when present. 1; 0 for a short (then
    // deleted) or unreadable version file.
    int Init(const CVString& configDir, const CVString& styleDir);
    // Missing file: Save writes one (1). Under 2 bytes: deleted (0). Text
    // that does not parse: 0, file kept. Otherwise the local record and
    // assets take its values, g_FormatVersion becomes its "fv" when 2000
    // or 4000 and else 4000, and the server side copies the local (1).
    int LoadFromFile(const CVString& path);
    // Writes the version file; 1 when the whole text reached the file.
    int Save();
    // Merges packagePath's versions into path, saves and deletes packagePath.
    int MergeConfig(const CVString& path, const CVString& packagePath);
    // Empties configDir, both records and both asset lists (styleDir stays).
    void Release();

    void Lock() { m_mutex.Lock(); }
    void Unlock() { m_mutex.Unlock(); }

    int MapOfflineDataRstParse(char* text, unsigned int length, CVArray<CZVDCUserdatElement>& elements);
    int SearchOfflineDataRstParse(char* text, unsigned int length, CVArray<CZVDCUserdatElement>& elements);
    int IDRRstParse(char* text, unsigned int length, CVArray<CZVDCUserdatElement>& elements);
    int BarVerRstParse(char* text, unsigned int length);
    int AssetRstParse(char* text, unsigned int length);
    // Appends the array's {"path","version"} objects whose path has a "."
    // after its first character (and fits kMaxPathBytes). 1 when array is a
    // JSON array, else 0.
    int ParseAssetVersion(cJSON* array, CZVDCAssetList& list);

    int GetAssetVersion(const CVString& path, int& localVersion, int& serverVersion);
    int UpdateAssetVersion(const CVString& path);
    void SetAssetLocalVersion(const CVString& path, int version);
    static int FindItem(const CZVDCAssetList& list, const CVString& path);
    static int AssetIsResFile(const CVString& path);
    int AssetIsNeedUpdate(const CVString& path);
    // Whether a reply's asset path has the form "mode_<digits>/<name>.sty|rs".
    static bool IsAcceptedAssetPath(const CVString& path);

    // Version missions (key "DVVersion"; no lock taken); each returns 1, the
    // mission invalid when no URL could be built. GetMission: type 1 (its
    // strings are handed to the URL builder); GetOfflineDataMission: type
    // 48, with post non-zero the lists go into the parameters "c", "v" and
    // "offsv" instead of the URL; GetIDRMission: 32; GetBarVerMission: 54
    // with the local bardataver.
    int GetMission(CZVDBMission& mission, CVString& a, CVString& b, CVString const& c);
    int GetOfflineDataMission(CZVDBMission& mission, CVString& cityIds, CVString& versions,
                              CVString& searchVersions, CVString const& dataTypes, int post);
    int GetIDRMission(CZVDBMission& mission);
    // Style (type 4) and pack (type 14) missions, under the mutex, for every
    // server asset whose theme folder is installed and whose local version
    // is older (from 0 without a local entry). None when localAssets is
    // empty. 1.
    int GetAssetMission(CVArray<CZVDBMission>& missions);
    // A mission for every installed path: from the local version (0 with
    // force or without one) to the server version (0 without one); when that
    // is not newer, from 0 to the from-version. 1.
    int GetAssetMission(const CVArray<CVString>& paths, CVArray<CZVDBMission>& missions, bool force);
    int GetBarVerMission(CZVDBMission& mission);

    CVString configDir;
    CVString styleDir;
    CZVDCVersionRecord local;
    CZVDCVersionRecord server;
    CZVDCAssetList localAssets;
    CZVDCAssetList serverAssets;

private:
    int MergeLocked(const CVString& path, const CVString& packagePath, bool& packageFailed);
    void ParseAssets(cJSON* array, CZVDCAssetList& list, bool replyPaths, int& skipped);

    // See the first paragraph.
    CVMutex m_mutex;
};

}  // namespace _tavmo_framework
