// The online-grid traversal: a diagnostic that walks the tiles of a list of
// cities window by window and level by level through the data engine and
// writes how many windows it walked and how many took too long. Nothing in
// the engine calls it. Its files are under the view's data directory: the
// list "qorv/china5.txt" (read, never changed) and the log
// "monitor/onlineGridLog.txt" (appended).
#include <cJSON.h>

#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "app/map/basemap/vgridlayer/GridCityList.h"
#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VThread.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

constexpr const char* kCityList = "qorv/china5.txt";
constexpr const char* kLogDir = "monitor/";
constexpr const char* kLogFile = "monitor/onlineGridLog.txt";
// The list is read up to this size; a shorter file than kListMin is refused.
constexpr long long kListLimit = 1 << 20;
constexpr long long kListMin = 2;
struct LevelStep {
    int level;
    int window;  // map units
    bool deep;   // the long pauses of the detailed levels
};
constexpr LevelStep kSteps[] = {{10, 40000, false}, {12, 20000, false}, {15, 5000, false}, {17, 2000, true},
                                {19, 2000, true}};
constexpr unsigned int kPollMs = 10;
constexpr unsigned int kWindowWaitMs = 5000;
constexpr unsigned int kLevelPauseMs = 10000;
constexpr unsigned int kDeepPauseMs = 60000;
constexpr unsigned int kBatchPauseMs = 50000;
constexpr unsigned int kCityPauseMs = 180000;
constexpr int kBatch = 5000;

struct TraversalWindow {
    int level, left, right, top, bottom;
};

bool IntItem(const cJSON* o, const char* key, int& out) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsNumber(v)) return false;
    out = v->valueint;
    return true;
}

bool InWorld(int v) { return v >= -kGridCityCoordLimit && v <= kGridCityCoordLimit; }

// A bound record ("bl", "bb", "bt", "br", "p"); false when a member is
// missing, the bound is empty or it lies outside the world.
bool ReadBound(const cJSON* o, GridCityBound& b) {
    if (!IntItem(o, "bl", b.left) || !IntItem(o, "bb", b.bottom) || !IntItem(o, "bt", b.top) ||
        !IntItem(o, "br", b.right))
        return false;
    const cJSON* p = cJSON_GetObjectItemCaseSensitive(o, "p");
    if (cJSON_IsString(p) && p->valuestring) b.city = p->valuestring;
    return b.right > b.left && b.top > b.bottom && InWorld(b.left) && InWorld(b.right) && InWorld(b.bottom) &&
           InWorld(b.top);
}

bool ReadList(const CVString& path, std::string& text) {
    CVFile f;
    if (!f.Open(path, CVFile::modeRead | CVFile::modeBinary)) return false;
    const long long length = f.GetLength();
    if (length < kListMin) return false;
    const auto n = static_cast<unsigned int>(length < kListLimit ? length : kListLimit);
    text.resize(n);
    text.resize(f.Read(&text[0], n));
    return text.size() >= static_cast<size_t>(kListMin);
}

}  // namespace

std::vector<GridCityBound> ParseGridCityList(const std::string& text) {
    std::vector<GridCityBound> out;
    cJSON* root = cJSON_Parse(text.c_str());
    const cJSON* cities = root ? cJSON_GetObjectItemCaseSensitive(root, "cities") : nullptr;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cities) {
        const cJSON* c = cJSON_GetObjectItemCaseSensitive(item, "c");
        GridCityBound b;
        if (cJSON_IsArray(c)) {
            const cJSON* rec = nullptr;
            cJSON_ArrayForEach(rec, c) {
                if (ReadBound(rec, b)) out.push_back(b);
            }
        } else if (ReadBound(item, b)) {
            out.push_back(b);
        }
    }
    cJSON_Delete(root);
    return out;
}

void CGridLayer::SetTraversalSleeper(TraversalSleeper sleeper) { m_traversalSleep = std::move(sleeper); }

bool CGridLayer::TraversalPause(unsigned int ms) {
    if (m_bTraversalCancel.load(std::memory_order_acquire)) return false;
    if (m_traversalSleep) {
        m_traversalSleep(ms);
    } else {
        const long long end = V_GetTickCountLL() + ms;
        while (!m_bTraversalCancel.load(std::memory_order_acquire) && V_GetTickCountLL() < end) CVThread::Sleep(kPollMs);
    }
    return !m_bTraversalCancel.load(std::memory_order_acquire);
}

CVString CGridLayer::TraversalRoot() const {
    CMapControlLink::Pin pin = m_mapControl.Get();
    auto* control = dynamic_cast<CVMapControl*>(pin.get());
    CVString root = control ? control->GetDataRoot() : CVString();
    if (!root.IsEmpty() && root.Right(1).Compare(CVString("/")) != 0) root += "/";
    return root;
}

int CGridLayer::TraversOnlineGrids(CZVDCUserdatRecord& record) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    const CVString root = TraversalRoot();
    if (root.IsEmpty()) {
        CVLog::Log(kLogWarn, "CGridLayer::TraversOnlineGrids: no data directory");
        return 0;
    }
    std::string list;
    if (!ReadList(root + CVString(kCityList), list)) {
        CVLog::Log(kLogWarn, "CGridLayer::TraversOnlineGrids: the city list is missing or too short");
        return 0;
    }
    const std::vector<GridCityBound> bounds = ParseGridCityList(list);
    m_bTraversalCancel.store(0, std::memory_order_release);
    std::string text;
    auto add = [&text](const char* format, auto... args) {
        char line[160];
        snprintf(line, sizeof line, format, args...);
        text += line;
    };
    bool stopped = false;
    // One window: its load info, its ids into the building buffer and their
    // fetch. Answers whether its wait ran out; a failed id query stops the walk.
    auto walk = [&](const TraversalWindow& w, const std::string& city) {
        {
            CVMutexLock lock(m_loadInfoMutex);
            const int info[5] = {w.level, w.left, w.right, w.top, w.bottom};
            m_arrLoadInfo.RemoveAll();
            for (int v : info) m_arrLoadInfo.Add(v);
            m_strCurCity = CVString(city.c_str());
        }
        record.local.name = CVString(city.c_str());
        record.local.level = w.level;
        record.bounds = CVRect(w.left, w.top, w.right, w.bottom);
        auto* data = static_cast<CGridData*>(m_dataControl.GetBufferData(DATA_BUILDING));
        if (!data) {
            stopped = true;
            return false;
        }
        data->Release();
        tagQuadrangle quad{w.left, w.bottom, w.left, w.top, w.right, w.top, w.right, w.bottom};
        if (!engine->GetIDSet(static_cast<EZVDEQueryType>(m_queryType), static_cast<unsigned short>(w.level), &quad,
                              data->m_arrMissingIds, 1, nullptr, 0, nullptr)) {
            CVLog::Log(kLogInfo, "\nLoadDataRecord getIDSetError \n");
            stopped = true;
            return false;
        }
        m_bTraversalReady.store(0, std::memory_order_release);
        const long long start = V_GetTickCountLL();
        TraversOnlineGrids(data, record);
        const bool slow =
            V_GetTickCountLL() - start > kWindowWaitMs || !m_bTraversalReady.load(std::memory_order_acquire);
        data->Release();
        return slow;
    };
    // Windows whose wait ran out are taken once more before the next new
    // window (and before the level's line); one slow again is given up.
    std::vector<TraversalWindow> queued;
    auto retry = [&](const std::string& city) {
        std::vector<TraversalWindow> again;
        again.swap(queued);
        for (const TraversalWindow& w : again) {
            if (stopped || m_bTraversalCancel.load(std::memory_order_acquire)) {
                stopped = true;
                return;
            }
            if (walk(w, city) && !stopped)
                add("\n toLongGridInfo:level=%d,left=%d,right=%d,top=%d,bottom=%d\n", w.level, w.left, w.right, w.top,
                    w.bottom);
        }
    };
    for (const GridCityBound& b : bounds) {
        add("\n-----start %s-----\n", b.city.c_str());
        for (const LevelStep& step : kSteps) {
            int walked = 0, tooLong = 0;
            for (int left = b.left; left < b.right && !stopped; left += step.window) {
                const int right = left + step.window < b.right ? left + step.window : b.right;
                for (int bottom = b.bottom; bottom < b.top && !stopped; bottom += step.window) {
                    const int top = bottom + step.window < b.top ? bottom + step.window : b.top;
                    retry(b.city);
                    if (stopped || m_bTraversalCancel.load(std::memory_order_acquire)) {
                        stopped = true;
                        break;
                    }
                    const TraversalWindow w{step.level, left, right, top, bottom};
                    if (walk(w, b.city) && !stopped) {
                        ++tooLong;
                        queued.push_back(w);
                    }
                    if (stopped) break;
                    ++walked;
                    if (step.deep && walked > kBatch && walked % kBatch == 0 && !TraversalPause(kBatchPauseMs))
                        stopped = true;
                }
            }
            if (!stopped) retry(b.city);
            if (stopped) break;
            add("level=%d,census=%d,toLongBreak=%d \n", step.level, walked, tooLong);
            if (!TraversalPause(kLevelPauseMs + (step.deep ? kDeepPauseMs : 0))) stopped = true;
        }
        if (stopped) break;
        add("\n-----end %s-----\n", b.city.c_str());
        if (!TraversalPause(kCityPauseMs)) stopped = true;
        if (stopped) break;
    }
    CVLog::Log(kLogInfo, "%s", text.c_str());
    CVFile::CreateDirectory(root + CVString(kLogDir));
    CVFile log;
    const CVString logPath = root + CVString(kLogFile);
    const unsigned int mode = CVFile::IsFileExist(logPath) ? CVFile::modeReadWrite : CVFile::modeCreate;
    if (log.Open(logPath, mode | CVFile::modeBinary)) {
        log.Seek(0, CVFile::end);
        log.Write(text.data(), static_cast<unsigned int>(text.size()));
    }
    return 1;
}

int CGridLayer::TraversOnlineGrids(CGridData* data, CZVDCUserdatRecord&) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine || !data) return 0;
    for (int i = 0; i < data->m_arrMissingIds.GetSize(); ++i) {
        CZVDBEntiySet* set = engine->GetBacks(static_cast<EZVDEQueryType>(m_queryType), &data->m_arrMissingIds[i], 1,
                                              nullptr);
        if (set) {
            if (set->GetData().GetSize() == 0) {
                const CVRect& r = data->m_arrMissingIds[i].m_rcBound;
                CVLog::Log(kLogDebug, "traversal: tile %d empty (%d, %d, %d, %d)", i, r.left, r.top, r.right,
                           r.bottom);
            }
            VDelete(set);
        } else {
            CVLog::Log(kLogDebug, "traversal: tile %d failed", i);
        }
    }
    m_bTraversalReady.store(1, std::memory_order_release);
    return 1;
}

}  // namespace _tavmo_framework
