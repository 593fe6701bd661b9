// Offline cities, the city directory, hot cities and the engine's caches:
// each request becomes data-engine commands; the records that come back
// become bundles with fixed keys. Runs on the caller's thread.
//
// Out slots of the commands: 100 and 101 point at the caller's array of
// directory records, 200 at its array of user city records, 201 at its user
// city record, 1000 at its search record; the engine fills them. 109 writes
// the directory's address. A command answers 0 when it failed and -1 when no
// engine handles it.
#include <cmath>

#include "app/map/basemap/datacfg/ZVDCDirectory.h"
#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/vsi/VMonitor.h"

using _tavmo_framework::CZVDCDirectory;
using _tavmo_framework::CZVDCDirectoryRecord;
using _tavmo_framework::CZVDCDirectorySearchRecord;
using _tavmo_framework::CZVDCUserdatElement;
using _tavmo_framework::CZVDCUserdatRecord;
using _tavmo_vi::CVMonitor;

namespace {

constexpr int kCmdSchcity = 100;
constexpr int kCmdHotcity = 101;
constexpr int kCmdWifilog = 102;
constexpr int kCmdDirectory = 109;
constexpr int kCmdHotMapQuery = 116;
constexpr int kCmdRecordAll = 200;
constexpr int kCmdRecordAt = 201;
constexpr int kCmdRecordAdd = 202;
constexpr int kCmdRecordStart = 204;
constexpr int kCmdRecordReload = 205;
constexpr int kCmdRecordSuspend = 206;
constexpr int kCmdRecordRemove = 207;
constexpr int kCmdRecordRemoveAll = 209;
constexpr int kCmdRecordImport = 210;
constexpr int kCmdRecordStartType = 213;
constexpr int kCmdRecordSuspendType = 214;
constexpr int kCmdMsgInterval = 215;
constexpr int kCmdSearchRecord = 1000;

constexpr int kQueryMap = 1;
constexpr int kQueryIts = 16;
constexpr int kQuerySat = 256;
constexpr int kPointLevel = 22;
constexpr int kHalfSquare = 500;
// Map coordinates of a queried point, either way (the world spans far less).
constexpr double kMaxPointCoordinate = 1e9;
constexpr int kDownloading = 1;

inline bool Succeeded(int r) { return r != 0 && r != -1; }

CVString K(const char* key) { return CVString(key); }

bool Verbose() { return CVMonitor::GetPriority() <= CVMonitor::MONITOR_DEBUG; }

// What a user city record reports.
struct CityFields {
    int fm, sfm, id, ver, mapsize, mappatchsize, mapoldsize, searchsize, searchpatchsize, searcholdsize;
    int note, ratio, status, x, y, lev, up, datatype, control, sup;
};

CityFields Fields(const CZVDCUserdatRecord& r) {
    const CZVDCUserdatElement& l = r.local;
    const CZVDCUserdatElement& s = r.server;
    const bool mapUp = l.update != 0, searchUp = l.searchUpdate != 0;
    CityFields f{};
    f.fm = r.format;
    f.sfm = r.serverFormat;
    f.id = l.cityId;
    f.ver = l.version;
    f.mapsize = mapUp ? s.size : l.size;
    f.mappatchsize = mapUp ? s.patchSize : l.patchSize;
    f.mapoldsize = l.size;
    f.searchsize = searchUp ? s.searchSize : l.searchSize;
    f.searchpatchsize = searchUp ? s.searchPatchSize : l.searchPatchSize;
    f.searcholdsize = l.searchSize;
    f.note = l.force ? 1 : l.note;
    f.ratio = l.ratio;
    f.status = l.state;
    f.x = l.x;
    f.y = l.y;
    f.lev = l.level;
    f.up = mapUp || searchUp ? 1 : 0;
    f.datatype = static_cast<int>(l.dataType);
    f.control = l.control;
    f.sup = l.searchUpdate;
    if (f.datatype == 1) {
        f.mapsize = mapUp ? s.gSize : l.gSize;
        f.mapoldsize = l.gSize;
        f.searchsize = 0;
        f.searchpatchsize = 0;
    }
    return f;
}

void FillCity(const CZVDCUserdatRecord& r, const CityFields& f, bool listEntry, CVBundle& b) {
    b.SetInt(K("fm"), f.fm);
    b.SetInt(K("sfm"), f.sfm);
    b.SetInt(K("id"), f.id);
    b.SetString(K("name"), r.local.name);
    b.SetString(K("pinyin"), r.local.packageName);
    if (!listEntry) b.SetString(K("headchar"), r.local.hText);
    b.SetInt(K("ver"), f.ver);
    b.SetInt(K("mapsize"), f.mapsize);
    b.SetInt(K("mappatchsize"), f.mappatchsize);
    b.SetInt(K("mapoldsize"), f.mapoldsize);
    b.SetInt(K("searchsize"), f.searchsize);
    b.SetInt(K("searchpatchsize"), f.searchpatchsize);
    b.SetInt(K("searcholdsize"), f.searcholdsize);
    b.SetInt(K("note"), f.note);
    b.SetInt(K("ratio"), f.ratio);
    b.SetInt(K("status"), f.status);
    b.SetInt(K("x"), f.x);
    b.SetInt(K("y"), f.y);
    b.SetInt(K("cty"), 2);
    b.SetInt(K("lev"), f.lev);
    b.SetInt(K("up"), f.up);
    b.SetInt(K("datatype"), f.datatype);
    if (listEntry) {
        b.SetInt(K("control"), f.control);
        b.SetInt(K("sup"), f.sup);
    }
}

void LogCity(const char* op, const CityFields& f) {
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                      "OfflineDataMap CVMapControl::%s id_%d, ratio_%d, status_%d, mapsize_%d, mappatchsize_%d, "
                      "mapoldsize_%d, searchsize_%d, searchpatchsize_%d, searcholdsize_%d, control_%d, note_%d, "
                      "up_%d, sup_%d, fm_%d",
                      op, f.id, f.ratio, f.status, f.mapsize, f.mappatchsize, f.mapoldsize, f.searchsize,
                      f.searchpatchsize, f.searcholdsize, f.control, f.note, f.up, f.sup, f.fm);
}

}  // namespace

namespace {

// One command of the shared data engine.
int Command(IVMapDataengineInterface* engine, int action, void* arg = nullptr, void** out = nullptr) {
    return engine->OnCommand(static_cast<EZVDBAction>(action), arg, out);
}

// The search package size of a directory city, when the engine has one.
bool SearchSize(IVMapDataengineInterface* engine, CZVDCDirectoryRecord& city, int& size) {
    CZVDCDirectorySearchRecord search;
    void* slot = &search;
    if (!Succeeded(Command(engine, kCmdSearchRecord, &city, &slot))) return false;
    size = search.m_nSize;
    return true;
}

// "mapsize" and "searchsize" of a directory city; the combined size and no
// search data for data type 1.
void PutSizes(IVMapDataengineInterface* engine, CZVDCDirectoryRecord& city, CVBundle& b) {
    int search = 0;
    const bool hasSearch = SearchSize(engine, city, search);
    if (city.m_nDataType == 1) {
        b.SetInt(K("mapsize"), city.m_nGSize);
        b.SetInt(K("searchsize"), 0);
        return;
    }
    b.SetInt(K("mapsize"), city.m_nSize);
    if (hasSearch) b.SetInt(K("searchsize"), search);
}

}  // namespace

int CVMapControl::OnRecordAdd(int city) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "OfflineDataMap CVMapControl::OnRecordAdd nCityID_%d", city);
    return Command(engine, kCmdRecordAdd, &city);
}

int CVMapControl::OnUsrcityMsgInterval(int interval) {
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                      "OfflineDataMap CVMapControl::OnUsrcityMsgInterval nInverval_%d", interval);
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    return Command(engine, kCmdMsgInterval, &interval) == 1 ? 1 : 0;
}

namespace {

// A record command for every city of a type (all) or for one city; 1 when
// it succeeded. The line is logged after the data-engine check.
int RecordCommand(IVMapDataengineInterface* engine, const char* op, int city, int all, int type, int typeCommand,
                  int cityCommand) {
    if (!engine) return 0;
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                      "OfflineDataMap CVMapControl::%s nCityID_%d, bAll_%d, nType_%d", op, city, all, type);
    const int r = all ? Command(engine, typeCommand, &type) : Command(engine, cityCommand, &city);
    return Succeeded(r) ? 1 : 0;
}

}  // namespace

int CVMapControl::OnRecordStart(int city, int all, int type) {
    return RecordCommand(DataEngine(), "OnRecordStart", city, all, type, kCmdRecordStartType, kCmdRecordStart);
}

int CVMapControl::OnRecordSuspend(int city, int all, int type) {
    return RecordCommand(DataEngine(), "OnRecordSuspend", city, all, type, kCmdRecordSuspendType, kCmdRecordSuspend);
}

int CVMapControl::OnRecordReload(int city, int all) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                      "OfflineDataMap CVMapControl::OnRecordReload nCityID_%d, bAll_%d", city, all);
    int type = 1;
    const int r = all ? Command(engine, kCmdRecordStartType, &type) : Command(engine, kCmdRecordReload, &city);
    return Succeeded(r) ? 1 : 0;
}

int CVMapControl::OnRecordRemove(int city, int all) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                      "OfflineDataMap CVMapControl::OnRecordRemove nCityID_%d, bAll_%d", city, all);
    const int r = Command(engine, all ? kCmdRecordRemoveAll : kCmdRecordRemove, &city);
    return Succeeded(r) ? 1 : 0;
}

int CVMapControl::OnRecordImport(int first, int second) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                      "OfflineDataMap CVMapControl::OnRecordImport nFirst_%d, nSecond_%d", first, second);
    void* slot = &first;
    return Succeeded(Command(engine, kCmdRecordImport, &second, &slot)) ? 1 : 0;
}

int CVMapControl::OnRecordGetAll(CVBundle& out) {
    out.SetInt(K("fv"), 4000);
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CVArray<CZVDCUserdatRecord> records;
    void* slot = &records;
    if (!Succeeded(Command(engine, kCmdRecordAll, nullptr, &slot))) return 0;
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "OfflineDataMap CVMapControl::OnRecordGetAll nCount_%d",
                      records.GetSize());
    CVArray<CVBundle> dataset;
    const bool verbose = Verbose();
    for (int i = 0; i < records.GetSize(); ++i) {
        const CityFields f = Fields(records[i]);
        CVBundle b;
        FillCity(records[i], f, true, b);
        dataset.Add(b);
        if (verbose) LogCity("OnRecordGetAll", f);
    }
    out.SetBundleArray(K("dataset"), dataset);
    return 1;
}

int CVMapControl::OnRecordGetAt(int city, CVBundle& out) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CZVDCUserdatRecord record;
    void* slot = &record;
    if (!Succeeded(Command(engine, kCmdRecordAt, &city, &slot))) return 0;
    const CityFields f = Fields(record);
    FillCity(record, f, false, out);
    if (Verbose()) LogCity("OnRecordGet", f);
    return 1;
}

int CVMapControl::IsLcalmapDownloading() {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CVArray<CZVDCUserdatRecord> records;
    void* slot = &records;
    if (!Succeeded(Command(engine, kCmdRecordAll, nullptr, &slot))) return 0;
    for (int i = 0; i < records.GetSize(); ++i)
        if (records[i].local.state == kDownloading) return 1;
    return 0;
}

namespace {

// A directory city's entry: "id", "name", "frc", the sizes and "datatype";
// a search entry adds "pinyin" and "cty".
CVBundle CityEntry(IVMapDataengineInterface* engine, CZVDCDirectoryRecord& c, bool search) {
    CVBundle b;
    b.SetInt(K("id"), c.m_nId);
    b.SetString(K("name"), c.m_strName);
    if (search) {
        b.SetString(K("pinyin"), c.m_strPinyin);
        b.SetInt(K("cty"), c.m_nClass);
    }
    b.SetInt(K("frc"), c.m_nFrc);
    PutSizes(engine, c, b);
    b.SetInt(K("datatype"), c.m_nDataType);
    return b;
}

}  // namespace

int CVMapControl::OnSchcityGet(CVString const& text, CVBundle& out) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CVString query = text;
    CVArray<CZVDCDirectoryRecord> cities;
    void* slot = &cities;
    if (!Succeeded(Command(engine, kCmdSchcity, &query, &slot)) || cities.GetSize() == 0) return 0;
    CVArray<CVBundle> dataset;
    for (int i = 0; i < cities.GetSize(); ++i) {
        CZVDCDirectoryRecord& c = cities[i];
        CVBundle b = CityEntry(engine, c, true);
        if (c.m_nClass == 1 && c.m_arrChildren.GetSize() > 0) {
            CVArray<CVBundle> children;
            for (int j = 0; j < c.m_arrChildren.GetSize(); ++j) {
                if (CZVDCDirectoryRecord* child = c.m_arrChildren[j]) children.Add(CityEntry(engine, *child, true));
            }
            b.SetBundleArray(K("child"), children);
        }
        dataset.Add(b);
    }
    out.SetBundleArray(K("dataset"), dataset);
    return 1;
}

int CVMapControl::OnHotcityGet(CVBundle& out) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CVArray<CZVDCDirectoryRecord> cities;
    void* slot = &cities;
    if (!Succeeded(Command(engine, kCmdHotcity, nullptr, &slot))) return 0;
    CVArray<CVBundle> dataset;
    for (int i = 0; i < cities.GetSize(); ++i) dataset.Add(CityEntry(engine, cities[i], false));
    out.SetBundleArray(K("dataset"), dataset);
    return 1;
}

namespace {

// The city directory of the data engine, or null.
CZVDCDirectory* Directory(IVMapDataengineInterface* engine) {
    CZVDCDirectory* dir = nullptr;
    if (!Succeeded(Command(engine, kCmdDirectory, nullptr, reinterpret_cast<void**>(&dir)))) return nullptr;
    return dir;
}

}  // namespace

int CVMapControl::GetCityInfoByID(CVBundle& io) {
    if (!io.ContainsKey(K("cityid"))) return 0;
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CZVDCDirectory* dir = Directory(engine);
    if (!dir) return 0;
    const int id = io.GetInt(K("cityid"));
    CVString name;
    int level = 0, cx = 0, cy = 0, its = 0, k4 = 0;
    CVRect bound;
    dir->Lock();
    CZVDCDirectoryRecord* r = dir->GetAt(id);
    if (r) {
        name = r->m_strName;
        level = r->m_nLevel;
        cx = r->m_nX;
        cy = r->m_nY;
        bound = r->m_rcBound;
        its = r->m_nIts & 1;
        k4 = r->m_n4k;
    }
    dir->Unlock();
    if (!r) return 0;
    io.SetString(K("name"), name);
    io.SetInt(K("level"), level);
    io.SetInt(K("cx"), cx);
    io.SetInt(K("cy"), cy);
    CVBundle b;
    b.SetInt(K("l"), bound.left);
    b.SetInt(K("r"), bound.right);
    b.SetInt(K("t"), bound.top);
    b.SetInt(K("b"), bound.bottom);
    io.SetBundle(K("bound"), b);
    io.SetInt(K("its"), its);
    io.SetInt(K("4k"), k4);
    return 1;
}

int CVMapControl::GetVMPMapCityInfo(CVBundle& io) {
    const CVString* kind = io.GetString(K("querytype"));
    int type = 0;
    if (kind && *kind == CVString("map")) {
        type = kQueryMap;
    } else if (kind && *kind == CVString("sat")) {
        type = kQuerySat;
    } else if (kind && *kind == CVString("its")) {
        type = kQueryIts;
    } else {
        io.SetInt(K("rst"), -1);
        return 0;
    }
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CZVDCDirectory* dir = Directory(engine);
    if (!dir) return 0;
    const CMapStatus status = GetMapStatus(1);
    int level = static_cast<int>(status.level);
    double x = status.centerX, y = status.centerY;
    const bool point = io.GetType(K("x")) == CVBundle::kNumber && io.GetType(K("y")) == CVBundle::kNumber;
    if (point) {
        x = io.GetDouble(K("x"));
        y = io.GetDouble(K("y"));
        level = kPointLevel;
        // The square around the point must stay within whole numbers.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxPointCoordinate ||
            std::fabs(y) > kMaxPointCoordinate) {
            io.SetInt(K("rst"), -1);
            return 0;
        }
    }
    CVRect rect(static_cast<int>(x - kHalfSquare), static_cast<int>(y + kHalfSquare), static_cast<int>(x + kHalfSquare),
                static_cast<int>(y - kHalfSquare));

    struct Found {
        int code;
        int level;
        CVString name;
    };
    CVArray<Found> found;
    int rst = -1;
    dir->Lock();
    CVArray<CZVDCDirectoryRecord*> records;
    if (dir->Query(static_cast<EZVDEQueryType>(type), static_cast<unsigned short>(level), &rect, records) &&
        records.GetSize() > 0) {
        rst = type == kQueryMap ? 1 : 0;
        for (int i = 0; i < records.GetSize(); ++i) {
            const CZVDCDirectoryRecord* r = records[i];
            if (!r) continue;
            const bool wanted =
                type == kQueryMap || (type == kQueryIts && (r->m_nIts & 1)) || (type == kQuerySat && r->m_nDom != 0);
            if (!wanted) continue;
            found.Add(Found{r->m_nId, r->m_nLevel, r->m_strName});
            rst = 1;
            if (!(type == kQueryMap && point)) break;
        }
    }
    dir->Unlock();
    if (rst == 1) {
        if (type == kQueryMap && point) {
            CVArray<CVBundle> cities;
            for (int i = 0; i < found.GetSize(); ++i) {
                CVBundle b;
                b.SetInt(K("code"), found[i].code);
                b.SetString(K("name"), found[i].name);
                b.SetInt(K("level"), found[i].level);
                cities.Add(b);
            }
            io.SetBundleArray(K("cities"), cities);
        } else {
            io.SetInt(K("code"), found[0].code);
            io.SetString(K("name"), found[0].name);
            if (type == kQueryMap) io.SetInt(K("level"), found[0].level);
        }
    }
    io.SetInt(K("rst"), rst);
    return 1;
}

int CVMapControl::GetHotMapCityInfo(CVBundle const& in) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    CVBundle copy = in;
    const CMapStatus status = GetMapStatus(0);
    int left = status.geoBound[0].x, right = left, top = status.geoBound[0].y, bottom = top;
    for (const CVPoint& p : status.geoBound) {
        if (p.x < left) left = p.x;
        if (p.x > right) right = p.x;
        if (p.y > top) top = p.y;
        if (p.y < bottom) bottom = p.y;
    }
    copy.SetInt(K("left"), left);
    copy.SetInt(K("right"), right);
    copy.SetInt(K("top"), top);
    copy.SetInt(K("bottom"), bottom);
    return Succeeded(Command(engine, kCmdHotMapQuery, &copy)) ? 1 : 0;
}

int CVMapControl::OnWifilogRecordAdd(int value) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    return Command(engine, kCmdWifilog, &value);
}

namespace {

// The cache commands of a layer type: cleaning and sizing (0-terminated).
struct CacheRow {
    int type;
    int clean[3];
    int size[2];
};

const CacheRow kCacheRows[] = {
    {1, {302, 1301, 0}, {301, 0}}, {2, {501, 0, 0}, {500, 0}}, {3, {401, 0, 0}, {400, 0}},
    {5, {702, 711, 707}, {0, 0}},  {6, {801, 0, 0}, {800, 0}}, {7, {661, 651, 0}, {650, 660}},
    {8, {901, 0, 0}, {900, 0}},
};

const int kSaveCommands[] = {303, 502, 405, 802, 902, 652, 662, 1302, 1402};

const CacheRow* FindCacheRow(int type) {
    for (const CacheRow& row : kCacheRows)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace

int CVMapControl::CleanCache(EN_MAPLAYER_TYPE type) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    if (const CacheRow* row = FindCacheRow(static_cast<int>(type))) {
        for (int cmd : row->clean)
            if (cmd) Command(engine, cmd);
    }
    return 1;
}

int CVMapControl::GetCacheSize(EN_MAPLAYER_TYPE type) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    const CacheRow* row = FindCacheRow(static_cast<int>(type));
    if (!row) return 0;
    // A family that no engine handles has nothing cached.
    int total = 0;
    for (int cmd : row->size) {
        if (!cmd) continue;
        const int size = Command(engine, cmd);
        if (size != -1) total += size;
    }
    return total;
}

int CVMapControl::CloseCache() {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    engine->CloseCache();
    return 1;
}

int CVMapControl::ResumeCache() {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    return engine->ResumeCache();
}

int CVMapControl::SaveCache() {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    int result = 1;
    for (int cmd : kSaveCommands) {
        const int r = Command(engine, cmd);
        if (r == 0) result = 0;
    }
    return result;
}
