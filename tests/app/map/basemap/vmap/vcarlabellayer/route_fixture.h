// The route label suites' world: the car label world plus the route label,
// font, badge and separator styles, reply items and an icon source (the
// navigation data engine over a loopback server).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/common/VBaseServices.h"
#include "app/map/basemap/dataengine/query/ZVDEDataNavi.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabelOld.h"
#include "carlabel_fixture.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/vitest/held_http_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"

namespace carlabeltest {

// A data engine that only has navigation data.
class NaviOnlyEngine : public IVMapDataengineInterface {
public:
    explicit NaviOnlyEngine(CZVDEDataNavi* n) : navi(n) {}
    CZVDEDataNavi* GetNavi() override { return navi; }
    CZVDEDataNavi* navi;
};

// A controller that records the redraw and draw-rate requests.
class RedrawRecorder : public BareMapbase {
public:
    int Update(unsigned int a, unsigned int b, int c) override {
        if (a == 39 && b == 102 && c == 1000) ++redraws;
        return 0;
    }
    void UpdateDrawFPS(double fps, int ms) override {
        if (fps == 8.0 && ms == 1000) ++rates;
    }
    int redraws = 0;
    int rates = 0;
};

// Output of a shell command.
inline std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class RouteLabels : public CarLabels {
protected:
    static void SetUpTestSuite() {
        CarLabels::SetUpTestSuite();
        navilabel::LabelStyle& s = *W().style;
        for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 29, 30, 31, 32, 34, 36, 85, 86, 87, 88})
            s.AddLabel(id, 90, 1, 4, 4, 12, 12, 12, 12);  // an arrow region in each direction
        for (int id : {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 39})
            s.fonts[id] = s.fonts[kRoadFont];
        for (int id : {849, 965, 966, 673, 674, 675, 678, 679, 680}) s.AddPoint(id, "sign.png");
    }
    // The host's map controller (the callouts test and click through it).
    void SetUp() override {
        CarLabels::SetUp();
        layer->SetMapControl(C());
    }
    void TearDown() override {
        layer->SetMapControl(nullptr);
        Collision()->SetMRouteShape(std::make_shared<const RouteShapes>());
        layer->SetDataEngine(nullptr);
        CarLabels::TearDown();
    }

    // World point x100 at a screen offset (pixels) from the centre at level.
    static std::pair<long long, long long> P100(float level, int dx, int dy) {
        const double unit = std::pow(2.0, 18.0 - level);
        return {static_cast<long long>((kCx + dx * unit) * 100.0), static_cast<long long>((kCy - dy * unit) * 100.0)};
    }
    // "postions_r" and "segs_r" of one stretch through the points (weight 0, mask 0).
    static std::string Stretch(int r, const std::vector<std::pair<long long, long long>>& pts) {
        std::string p;
        for (size_t i = 0; i < pts.size(); ++i) {
            if (i) p += ",";
            p += std::to_string(pts[i].first) + "," + std::to_string(pts[i].second) + ",0,0,0";
        }
        return "\"postions_" + std::to_string(r) + "\":[" + p + "],\"segs_" + std::to_string(r) + "\":[0," +
               std::to_string(pts.size() - 1) + "]";
    }
    // A route item of route r (current and highlighted route 0 unless extra says so).
    static std::string Item(int r, const std::string& content, const std::string& extra) {
        return "{\"type\":4,\"priority\":" + std::to_string(r + 1) + ",\"routeIdx\":" + std::to_string(r) +
               ",\"curRouteIdx\":0,\"labelType\":0,\"content\":\"" + content + "\"," + extra + "}";
    }
    RouteLabelContext& Ctx(int mode = 1) { return *Context<RouteLabelContext>(mode, kCarLabelRoute); }
    RouteLabelOldContext& OldCtx(int mode = 1) { return *Context<RouteLabelOldContext>(mode, kCarLabelRouteOld); }
    template <class T>
    std::vector<T*> ShownOf(CMapStatus& s, int type) {
        std::vector<T*> out;
        for (CarLabel* l : Shown(s))
            if (l->labelType == type) out.push_back(static_cast<T*>(l));
        return out;
    }
    // The texts of a row of a callout.
    static std::vector<std::string> Texts(const CLabel& l, size_t row) {
        std::vector<std::string> out;
        if (row >= l.GetRows().size()) return out;
        for (const _LabelContent& c : l.GetRows()[row]) {
            if (c.kind != _LabelContent::kText) continue;
            std::string t;
            for (int i = 0; i < c.text.GetLength(); ++i) t += static_cast<char>(c.text.GetAt(i));
            out.push_back(t);
        }
        return out;
    }
    static const _LabelContent* FirstIcon(const CLabel& l, size_t row, bool withImage) {
        if (row >= l.GetRows().size()) return nullptr;
        for (const _LabelContent& c : l.GetRows()[row])
            if (c.kind == _LabelContent::kIcon && (c.image != nullptr) == withImage) return &c;
        return nullptr;
    }
};

}  // namespace carlabeltest
