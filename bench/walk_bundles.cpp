// The walking layers' bundles on the live guidance control:
// - the route bundle of a 5,000-point route with 50 unverified sections,
//   rebuilt and serialised, beside a naive snprintf writer of the same text
//   (checked equal before timing);
// - the guide boards over 5,000 route positions beside the conversions and
//   projections they make alone (p99 per call as a counter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"

namespace walk_navi {

// Puts route state into the control as its refresh handlers would.
class CNaviGuidanceControlPeer {
public:
    explicit CNaviGuidanceControlPeer(CNaviGuidanceControl& c) : m_c(c) {}
    void SetRoute(const CVArray<_NE_Pos_t>& shape, const CVArray<_NE_Route_DataSeparation_t>& sections) {
        CNLocked l(m_c.m_routeMutex);
        m_c.m_route.shapePoints = shape;
        m_c.m_route.unverified = sections;
    }
    void SetSteps(const std::vector<int>& firsts, const _NE_Rect_t& box, const std::vector<_NE_Pos_t>& positions) {
        CNLocked l(m_c.m_routeMutex);
        _NE_RouteInfo_t& info = m_c.m_route.info;
        CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
        info.items = static_cast<_NE_RouteInfoItem_t*>(
            NMalloc(static_cast<unsigned>(sizeof(_NE_RouteInfoItem_t) * firsts.size()), __FILE__, __LINE__));
        for (size_t i = 0; i < firsts.size(); ++i) {
            const std::string name = "Street " + std::to_string(i);
            for (size_t k = 0; k < name.size(); ++k) info.items[i].roadName[k] = static_cast<unsigned short>(name[k]);
            info.items[i].shapeIdx = firsts[i];
            info.items[i].mbr = box;
        }
        info.itemCount = static_cast<unsigned>(firsts.size());
        info.shapePoints = static_cast<_NE_Pos_t*>(
            NMalloc(static_cast<unsigned>(sizeof(_NE_Pos_t) * positions.size()), __FILE__, __LINE__));
        std::copy(positions.begin(), positions.end(), info.shapePoints);
        info.shapePointCount = static_cast<unsigned>(positions.size());
    }
    void MarkDirty() {
        m_c.m_refreshMask.store(0x8888);
        m_c.m_clearFlag.store(0);
    }

private:
    CNaviGuidanceControl& m_c;
};

}  // namespace walk_navi

using namespace walk_navi;

namespace {

constexpr int kPoints = 5000;
constexpr int kSections = 50;

// The map side of the guide boards: level 18, a 1,000 x 800 screen around
// the route; Mercator metres / 100 on the screen.
struct Screen {
    static CVRect& Rect() {
        static CVRect r;
        return r;
    }
    static CMapStatus Status(void*, _NL_LogicMap_Enum) {
        CMapStatus s;
        s.level = 18.0f;
        s.screenRect = Rect();
        return s;
    }
    static int Project(void*, CVPoint p, CVPoint& out) {
        out = CVPoint(p.x / 100, p.y / 100);
        return 1;
    }
};

struct Guidance {
    CNaviGuidanceControl control;
    bool ok = false;
    int user = 1;
    Guidance() {
        _NLG_Config_t config{};
        config.guideTextMaxWordCnt = 23;
        config.user = &user;
        config.ops.getMapStatus = &Screen::Status;
        config.ops.mcPointToScrpt = &Screen::Project;
        // Guiding: the route bundle splits at the unverified sections.
        ok = control.Init(config) == 0 && control.ResumeRouteGuide() == 0;
    }
};

void RouteState(CVArray<_NE_Pos_t>& shape, CVArray<_NE_Route_DataSeparation_t>& sections) {
    for (int i = 0; i < kPoints; ++i) shape.Add(_NE_Pos_t{82600000.0 + i * 317.0, 542000000.0 + (i % 7) * 211.0});
    for (int s = 0; s < kSections; ++s) sections.Add(_NE_Route_DataSeparation_t{s * 100 + 40, s * 100 + 60, 2});
}

// The route bundle's text written directly.
void AppendLine(std::string& out, const CVArray<_NE_Pos_t>& shape, int from, int to, int in, int nst, int fst) {
    char buf[96];
    std::snprintf(buf, sizeof(buf), "{\"ty\":2,\"nst\":%d,\"fst\":%d,\"in\":%d,\"of\":0,\"geo\":\"{\\\"type\\\":2,\\\"parts\\\":[[",
                  nst, fst, in);
    out += buf;
    for (int i = from; i <= to; ++i) {
        std::snprintf(buf, sizeof(buf), i == from ? "%d,%d" : ",%d,%d", static_cast<int>(shape[i].x),
                      static_cast<int>(shape[i].y));
        out += buf;
    }
    out += "]]}\"}";
}

std::string NaiveRouteText(const CVArray<_NE_Pos_t>& shape, const CVArray<_NE_Route_DataSeparation_t>& sections) {
    std::string out;
    char buf[160];
    std::snprintf(buf, sizeof(buf),
                  "{\"labelset\":[],\"dataupdate\":true,\"walk_is_ar\":false,\"cleardata\":false,"
                  "\"is_unverified\":false,\"carindex\":0,\"carpos_x\":%d,\"carpos_y\":%d,\"dataset\":[",
                  static_cast<int>(shape[0].x), static_cast<int>(shape[0].y));
    out += buf;
    int idx = 0, in = 0;
    for (int s = 0; s < sections.GetSize(); ++s) {
        if (in) out += ',';
        AppendLine(out, shape, idx, sections[s].startIdx, in++, 171, 172);
        out += ',';
        AppendLine(out, shape, sections[s].startIdx + 1, sections[s].endIdx, in++, 217, 218);
        idx = sections[s].endIdx + 1;
    }
    out += ',';
    AppendLine(out, shape, idx, shape.GetSize() - 1, in, 171, 172);
    out += "]}";
    return out;
}

std::string Narrow(const CVString& s) {
    std::string out(static_cast<size_t>(s.GetLength()), ' ');
    const unsigned short* p = const_cast<CVString&>(s).GetBuffer();
    for (int i = 0; i < s.GetLength(); ++i) out[static_cast<size_t>(i)] = static_cast<char>(p[i]);
    return out;
}

// One rebuild of the route bundle and its text.
void Rebuild(Guidance& g, CNaviGuidanceControlPeer& peer, CVString& text) {
    peer.MarkDirty();
    CVBundle b;
    void* extra = nullptr;
    g.control.GetNaviRouteData(b, 0, extra);
    b.SerializeToString(text);
}

std::string OursRouteText(Guidance& g, CNaviGuidanceControlPeer& peer) {
    CVString text;
    Rebuild(g, peer, text);
    return Narrow(text);
}

void BM_WalkRouteBundle_Ours(benchmark::State& state) {
    Guidance g;
    if (!g.ok) {
        state.SkipWithError("no engine");
        return;
    }
    CVArray<_NE_Pos_t> shape;
    CVArray<_NE_Route_DataSeparation_t> sections;
    RouteState(shape, sections);
    CNaviGuidanceControlPeer peer(g.control);
    peer.SetRoute(shape, sections);
    const std::string ours = OursRouteText(g, peer), naive = NaiveRouteText(shape, sections);
    if (ours != naive) {
        size_t at = 0;
        while (at < ours.size() && at < naive.size() && ours[at] == naive[at]) ++at;
        const size_t from = at > 40 ? at - 40 : 0;
        const std::string why = "the two texts differ: ..." + ours.substr(from, 80) + " / ..." + naive.substr(from, 80);
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        CVString text;
        Rebuild(g, peer, text);
        benchmark::DoNotOptimize(text.GetLength());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkRouteBundle_Ours)->Unit(benchmark::kMicrosecond);

void BM_WalkRouteBundle_Peer(benchmark::State& state) {
    CVArray<_NE_Pos_t> shape;
    CVArray<_NE_Route_DataSeparation_t> sections;
    RouteState(shape, sections);
    for (auto _ : state) {
        // The same work ours does for the host: a text in UTF-16.
        const std::string text = NaiveRouteText(shape, sections);
        CVString wide(text.c_str(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(wide.GetLength());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkRouteBundle_Peer)->Unit(benchmark::kMicrosecond);

// Guide boards: 10 steps over 5,000 positions, all on the screen.
struct Boards {
    std::vector<_NE_Pos_t> positions;
    std::vector<int> firsts;
    _NE_Rect_t box{};
    Boards() {
        for (int i = 0; i < kPoints; ++i) positions.push_back(_NE_Pos_t{7.42 + i * 1e-6, 43.73 + (i % 5) * 1e-6});
        for (int s = 0; s < 10; ++s) firsts.push_back(s * kPoints / 10);
        _NE_Pos_t a = positions.front(), z = positions.back();
        CoordSysChange_LL2MCEx(a);
        CoordSysChange_LL2MCEx(z);
        box = _NE_Rect_t{a.x, a.y + 50, z.x, a.y - 50};
        const int sx = static_cast<int>(a.x) / 100, sy = static_cast<int>(a.y) / 100;
        Screen::Rect() = CVRect(sx - 10, sy - 10, sx + 990, sy + 790);
    }
};

double P99(std::vector<double>& us) {
    if (us.empty()) return 0;
    std::sort(us.begin(), us.end());
    return us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_WalkGuideboards_Ours(benchmark::State& state) {
    Guidance g;
    if (!g.ok) {
        state.SkipWithError("no engine");
        return;
    }
    Boards data;
    CNaviGuidanceControlPeer peer(g.control);
    peer.SetSteps(data.firsts, data.box, data.positions);
    g.control.SetNaviType(NE_NaviType_Cycle);
    std::vector<double> us;
    size_t boards = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        CVArray<CVBundle> out;
        g.control.GetGuideboardData(out);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        boards = static_cast<size_t>(out.GetSize());
        benchmark::DoNotOptimize(out.GetSize());
    }
    if (boards != data.firsts.size()) state.SkipWithError("boards missing");
    state.counters["p99_us"] = P99(us);
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkGuideboards_Ours)->Unit(benchmark::kMicrosecond);

void BM_WalkGuideboards_Peer(benchmark::State& state) {
    Boards data;
    const CVRect screen = Screen::Rect();
    CVRect inner = screen;
    inner.InflateRect(0, 0, -(screen.Width() / 5), -(screen.Height() / 8));
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<double> xs, ys;
        for (const _NE_Pos_t& ll : data.positions) {
            _NE_Pos_t p = ll;
            if (!CoordSysChange_LL2MCEx(p)) continue;
            CVPoint sp;
            Screen::Project(nullptr, CVPoint(static_cast<int>(p.x), static_cast<int>(p.y)), sp);
            if (!inner.PtInRect(sp)) continue;
            xs.push_back(p.x);
            ys.push_back(p.y);
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(xs.size());
    }
    state.counters["p99_us"] = P99(us);
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkGuideboards_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
