#include "app/map/basemap/vmap/vcarlabellayer/JamLabelContext.h"

#include <cmath>
#include <limits>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VLog.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

// An id half sent as a double: false unless finite and in [0, 2^32).
bool ReadIdHalf(const CVBundle& item, const char* key, uint32_t& out) {
    const CVString k(key);
    if (item.GetType(k) != CVBundle::kNumber) return false;
    const double v = item.GetDouble(k);
    if (!(v >= 0.0 && v < 4294967296.0)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool ToPoint(const CVArray<double>& a, int i, _VPoint3& p) {
    return NaviFastMath::ToInt32(a[i], p.x) && NaviFastMath::ToInt32(a[i + 1], p.y) &&
           NaviFastMath::ToInt32(a[i + 2], p.z);
}

int ConditionAt(const std::vector<JamLabelContext::ConditionSeg>& conditions, int index) {
    for (const JamLabelContext::ConditionSeg& c : conditions)
        if (c.endIndex >= index) return c.condition;
    return -1;
}

bool OnScreen(CoordinateTranslator& translator, const CVRect& show, const _VPoint3& p) {
    _VPointF2 screen{0, 0};
    if (!translator.WorldX100ToScreen(screen, p)) return false;
    if (!(std::fabs(screen.x) < 1e9f && std::fabs(screen.y) < 1e9f)) return false;
    return show.PtInRect(static_cast<int>(screen.x), static_cast<int>(screen.y)) != 0;
}

}  // namespace

bool JamLabelContext::ReadIndex(const CVBundle& item, const CVString& k, int max, int& out) {
    out = 0;
    if (item.GetType(k) == CVBundle::kAbsent) return true;
    if (item.GetType(k) != CVBundle::kNumber) return false;
    return NaviFastMath::ToInt32(item.GetDouble(k), out) && out >= 0 && out <= max;
}

JamLabelContext::JamLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelJam) { SetupStyles(); }

void JamLabelContext::SetupStyles() {
    // Per style set s and level v: text styles (d 0/1, d 2/3), plain styles
    // (d 0/1, d 2/3).
    struct Row {
        int s, v, text01, text23, plain01, plain23;
    } rows[] = {{0, 2, 44, 52, 43, 54}, {0, 3, 47, 55, 46, 57}, {0, 4, 50, 58, 49, 60},
                {1, 2, 45, 53, 43, 54}, {1, 3, 48, 56, 46, 57}, {1, 4, 51, 59, 49, 60}};
    for (const Row& r : rows) {
        for (int d = 0; d < 4; ++d) {
            const int key = 100 * r.s + 10 * r.v + d;
            m_textStyleIds[key] = d < 2 ? r.text01 : r.text23;
            m_plainStyleIds[key] = d < 2 ? r.plain01 : r.plain23;
        }
        const int key = 10 * r.s + r.v;
        m_iconStyleIds[key] = 849;
    }
    m_gateStyleIds = {{2, 528}, {3, 527}, {4, 527}, {12, 526}, {13, 525}, {14, 525}};
    m_fontStyleIds = {{2, 8},    {3, 9},    {4, 9},    {12, 10},  {13, 11},  {14, 11},
                      {102, 12}, {103, 13}, {104, 13}, {112, 14}, {113, 15}, {114, 15}};
}

int JamLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    params.SetInt(CVString("version"), Version());
    params.SetBool(CVString("refresh"), m_refresh.exchange(0, std::memory_order_acq_rel) != 0);
    params.SetInt(CVString("jamIndex"), CurJamIndex());
    params.SetInt(CVString("jamVersion"), JamVersion());
    return 1;
}

void JamLabelContext::Reset() {
    SetVersion(0);
    m_refresh.store(0, std::memory_order_release);
    std::map<int, std::map<int, JamData>> gone;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        gone.swap(m_jams);
    }
}

JamLabelContext::JamData& JamLabelContext::Slot(int routeIdx, int jamIndex) {
    std::map<int, JamData>& route = m_jams[routeIdx];
    auto it = route.find(jamIndex);
    if (it != route.end()) return it->second;
    if (route.size() >= kMaxJamsPerRoute) {
        const int cur = CurJamIndex();
        auto oldest = route.end();
        for (auto e = route.begin(); e != route.end(); ++e)
            if (e->first != cur && (oldest == route.end() || e->second.filled < oldest->second.filled)) oldest = e;
        if (oldest != route.end()) {
            CVLog::Log(kLogWarn, "carlabel: jam %d of route %d dropped (more than %d jams)\n", oldest->first, routeIdx,
                       static_cast<int>(kMaxJamsPerRoute));
            route.erase(oldest);
        }
    }
    JamData& made = route[jamIndex];
    made.filled = ++m_fillCount;
    return made;
}

int JamLabelContext::Update(CVBundle& item) {
    const JamKeys& k = m_jamKeys;
    if (const CVArray<double>* car = item.GetDoubleArray(k.carPos)) {
        _VPoint3 p{0, 0, 0};
        if (car->GetSize() > 0 && car->GetSize() % 3 == 0) {
            if (ToPoint(*car, 0, p))
                m_carPos = p;
            else
                CVLog::Log(kLogWarn, "carlabel: jam carPos refused (not ints)\n");
        }
    }
    if (item.GetType(k.version) == CVBundle::kAbsent) return 0;
    int routeIdx = 0, jamIndex = 0;
    if (!ReadIndex(item, k.routeIdx, kMaxRouteIdx, routeIdx) || !ReadIndex(item, k.jamIndex, kMaxJamIndex, jamIndex)) {
        CVLog::Log(kLogWarn, "carlabel: jam item refused (routeIdx or jamIndex out of range)\n");
        return 0;
    }
    const int version = carlabel::ReadInt(item, k.version);

    // The new data, read before the entry is touched.
    const CVArray<double>* shape = item.GetDoubleArray(k.shape);
    const CVArray<double>* condition = item.GetDoubleArray(k.condition);
    const int offset = carlabel::ReadInt(item, k.offset);
    std::vector<_VPoint3> points;
    std::vector<ConditionSeg> conditions;
    bool valid = shape && condition && shape->GetSize() % 3 == 0 && condition->GetSize() % 2 == 0 &&
                 shape->GetSize() / 3 <= kMaxShapePoints && condition->GetSize() / 2 <= kMaxConditions;
    if (valid) {
        points.reserve(static_cast<size_t>(shape->GetSize() / 3));
        for (int i = 0; valid && i + 2 < shape->GetSize(); i += 3) {
            _VPoint3 p{0, 0, 0};
            valid = ToPoint(*shape, i, p);
            points.push_back(p);
        }
        // The last route index of the shape must be an int.
        valid = valid && static_cast<long long>(offset) + static_cast<long long>(points.size()) - 1 <=
                             std::numeric_limits<int>::max();
    }
    if (valid && !points.empty()) {
        // End indices stay within the shape; segments past it go.
        const int last = static_cast<int>(static_cast<long long>(offset) + static_cast<long long>(points.size()) - 1);
        int refused = 0;
        for (int i = 0; valid && i + 1 < condition->GetSize(); i += 2) {
            ConditionSeg c;
            valid = NaviFastMath::ToInt32((*condition)[i], c.condition) &&
                    NaviFastMath::ToInt32((*condition)[i + 1], c.endIndex);
            if (!valid) break;
            if (!conditions.empty() && conditions.back().endIndex >= last) {
                ++refused;
                continue;
            }
            if (c.endIndex > last || c.endIndex < offset) ++refused;
            c.endIndex = std::max(offset, std::min(last, c.endIndex));
            conditions.push_back(c);
        }
        if (refused) CVLog::Log(kLogWarn, "carlabel: %d jam condition segments clamped or skipped\n", refused);
    }
    std::vector<JamUgc> ugcs;
    if (valid) {
        if (const CVArray<CVBundle>* arr = item.GetBundleArray(CVString("ugcArr"))) {
            for (int i = 0; i < arr->GetSize(); ++i) {
                const CVBundle& e = (*arr)[i];
                const CVString* info = e.GetString(CVString("ugcInfo"));
                if (!info) continue;
                if (static_cast<int>(ugcs.size()) >= kMaxUgcs) {
                    CVLog::Log(kLogWarn, "carlabel: jam road events past %d dropped\n", kMaxUgcs);
                    break;
                }
                JamUgc u;
                u.info = *info;
                u.pos =
                    _VPoint3{carlabel::ReadInt(e, "ugcX"), carlabel::ReadInt(e, "ugcY"), carlabel::ReadInt(e, "ugcZ")};
                u.index = carlabel::ReadInt(e, "ugcIndex");
                u.type = carlabel::ReadInt(e, "ugcType");
                u.dist = carlabel::ReadInt(e, "ugcDist");
                uint32_t high = 0, low = 0;
                if (ReadIdHalf(e, "idh", high) && ReadIdHalf(e, "idl", low)) {
                    u.idHigh = high;
                    u.idLow = low;
                } else {
                    CVLog::Log(kLogWarn, "carlabel: jam road event %d without id (idh/idl not 32-bit)\n", i);
                }
                u.condition = ConditionAt(conditions, u.index);
                ugcs.push_back(u);
            }
        }
    }

    int oldOffset = 0, oldCount = 0;
    CVString oldMd5;
    const CVString* md5 = item.GetString(k.routeMd5);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        JamData& entry = Slot(routeIdx, jamIndex);
        if (entry.version == version) return 1;
        oldOffset = entry.offset;
        oldCount = static_cast<int>(entry.shape.size());
        oldMd5 = entry.routeMd5;
        entry.offset = 0;
        entry.version = -1;
        entry.routeMd5 = CVString();
        entry.shape.clear();
        entry.conditions.clear();
        entry.ugcs.clear();
        entry.filled = ++m_fillCount;
        if (!valid) {
            CVLog::Log(kLogWarn, "carlabel: jam %d of route %d refused (shape or condition malformed)\n", jamIndex,
                       routeIdx);
            return 0;
        }
        entry.shape.swap(points);
        entry.conditions.swap(conditions);
        entry.ugcs.swap(ugcs);
        if (md5) entry.routeMd5 = *md5;
        if (entry.shape.empty()) {
            m_jamVersion.store(carlabel::ReadInt(item, k.jamVersion), std::memory_order_release);
            return 1;
        }
        entry.offset = offset;
        entry.version = version;
    }
    m_jamVersion.store(carlabel::ReadInt(item, k.jamVersion), std::memory_order_release);
    SetVersion(version);
    const int curRouteIdx = carlabel::ReadInt(item, k.curRouteIdx);
    if (jamIndex == CurJamIndex() && !item.GetBool(k.inMoss)) {
        const CVString newMd5 = md5 ? *md5 : CVString();
        const long long oldLast = static_cast<long long>(oldOffset) + oldCount - 1;
        const long long newLast =
            static_cast<long long>(offset) + static_cast<long long>(Entry(routeIdx, jamIndex)->shape.size()) - 1;
        const bool moved = !(oldMd5 == newMd5) && curRouteIdx != -1;
        const bool apart = oldLast < offset || oldOffset > newLast;
        if (moved || apart) {
            m_curJamIndex.store(-1, std::memory_order_release);
            m_statisticPending.store(1, std::memory_order_release);
        }
    }
    return 1;
}

int JamLabelContext::NeedStatistic() {
    if (m_statisticPending.load(std::memory_order_acquire) == 0) return 0;
    const int r = UpdateShowVersion();
    m_statisticPending.store(r, std::memory_order_release);
    return r;
}

void JamLabelContext::SetCurJamIndex(int, int jamIndex) {
    IVMapbaseInterface* control = Layer().GetMapControl();
    if (!control) return;
    if (control->GetUnNaviAnimStatus() || control->GetDragMapAnimStatus()) {
        Layer().Updata();
        return;
    }
    const int before = m_curJamIndex.exchange(jamIndex, std::memory_order_acq_rel);
    m_refresh.store(before != jamIndex ? 1 : 0, std::memory_order_release);
}

int JamLabelContext::LabelMossStyleID(int bExpand, int direction) {
    if (!bExpand) return 94;
    return direction == 2 || direction == 3 ? 96 : 95;
}

const JamLabelContext::JamData* JamLabelContext::Entry(int routeIdx, int jamIndex) const {
    auto r = m_jams.find(routeIdx);
    if (r == m_jams.end()) return nullptr;
    auto j = r->second.find(jamIndex);
    return j == r->second.end() ? nullptr : &j->second;
}

size_t JamLabelContext::JamCount(int routeIdx) const {
    auto r = m_jams.find(routeIdx);
    return r == m_jams.end() ? 0 : r->second.size();
}

CVString JamLabelContext::RouteMd5(int routeIdx, int jamIndex) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const JamData* e = Entry(routeIdx, jamIndex);
    return e ? e->routeMd5 : CVString();
}

JamLabelContext::JamUgc JamLabelContext::GetJamUgc(int dist, int routeIdx, int jamIndex) const {
    if (const JamData* e = Entry(routeIdx, jamIndex))
        for (const JamUgc& u : e->ugcs)
            if (u.dist == dist) return u;
    return JamUgc();
}

std::vector<JamLabelContext::JamUgc> JamLabelContext::GetJamUgcs(CMapStatus& status, int carIndex, int accDist,
                                                                 int routeIdx, int jamIndex) const {
    std::vector<JamUgc> out;
    const JamData* e = Entry(routeIdx, jamIndex);
    CollisionControl* cc = Layer().GetCollisionControl();
    std::shared_ptr<RenderEngine> engine = Layer().GetRenderEngine();
    if (!e || !cc || !engine || e->ugcs.empty()) return out;
    const CVRect bound = carlabel::ViewBound(status);
    CVRect show = cc->GetShowRect();
    if (show.IsRectEmpty()) show = status.screenRect;
    CoordinateTranslator translator(status, engine);
    for (const JamUgc& u : e->ugcs) {
        if (u.index < carIndex || u.index == -1 || u.dist < accDist) continue;
        if (!carlabel::InBound(bound, u.pos.x / 100, u.pos.y / 100)) continue;
        if (OnScreen(translator, show, u.pos)) out.push_back(u);
    }
    return out;
}
