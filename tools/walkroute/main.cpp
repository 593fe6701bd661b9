// walkroute PLAN OUT.txt [ATTRIBUTION]: hands a bare walk plan (as the
// planning service writes it) to the route planner as caller-supplied data
// and writes the route it built: one line per step with the road, the turn
// at its end and its length, then the total and the attribution. Prints the
// summary line. Exit 1 on a bad argument or file, 2 when planning failed.
#include <cstdio>
#include <string>
#include <vector>

#include "app/walk/guidance/route_plan/src/walk_routeplan_if.h"
#include "vi/vos/VCMMap.h"

using namespace walk_navi;

namespace {

struct Outcome {
    int calls = 0;
    int result = -1;
    static void Take(void* user, const _NE_RoutePlan_Result_t& r) {
        Outcome* o = static_cast<Outcome*>(user);
        ++o->calls;
        o->result = r.result;
    }
};

std::string Utf8(const CVString& s) {
    int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

const char* TurnText(int kind) {
    switch (kind) {
        case 1: return "straight on";
        case 2: return "bear right";
        case 3: return "turn right";
        case 4: return "sharp right";
        case 5: return "sharp left";
        case 6: return "turn left";
        case 7: return "bear left";
        default: return "arrive";
    }
}

bool ReadAll(const char* path, std::vector<char>& out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char chunk[65536];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out.insert(out.end(), chunk, chunk + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: walkroute PLAN OUT.txt [ATTRIBUTION]\n");
        return 1;
    }
    std::vector<char> plan;
    if (!ReadAll(argv[1], plan) || plan.empty()) {
        fprintf(stderr, "walkroute: cannot read %s\n", argv[1]);
        return 1;
    }
    Outcome outcome;
    CRPConfig config;
    config.callback = Outcome::Take;
    config.user = &outcome;
    CRoutePlan planner;
    planner.Init(&config);
    _NE_RouteData_ModeData_t data{};
    data.dataMode = 2;  // a bare plan supplied by the caller
    data.calcMode = 1;
    data.data = reinterpret_cast<intptr_t>(plan.data());
    data.length = static_cast<unsigned>(plan.size());
    planner.CalcRoute(data);
    CRoute* route = nullptr;
    planner.GetRoute(NE_RoutePlan_Mode_None, &route);
    if (outcome.calls != 1 || outcome.result != 0 || !route) {
        fprintf(stderr, "walkroute: planning failed (result %d)\n", outcome.result);
        planner.Uninit();
        return 2;
    }
    FILE* out = fopen(argv[2], "w");
    if (!out) {
        fprintf(stderr, "walkroute: cannot write %s\n", argv[2]);
        planner.Uninit();
        return 1;
    }
    int steps = 0;
    for (int l = 0; l < route->GetLegSize(); ++l) {
        const CRouteLeg& leg = *(*route)[l];
        for (int s = 0; s < leg.GetStepSize(); ++s) {
            const CRouteStep& step = *leg.GetStep(static_cast<unsigned>(s));
            CVString name;
            if (step.GetLinkCount() > 0) step.GetLink(0)->GetName(name);
            std::string road = Utf8(name);
            if (road.empty() || road == "\xE6\x97\xA0\xE5\x90\x8D\xE8\xB7\xAF") road = "(unnamed way)";
            bool last = l == route->GetLegSize() - 1 && s == leg.GetStepSize() - 1;
            fprintf(out, "%2d. %-32s %6.0f m  then %s\n", ++steps, road.c_str(), step.GetLength(),
                    last ? "arrive" : TurnText(step.GetTurnKind()));
        }
    }
    fprintf(out, "total %.0f m in %d steps\n", route->GetLength(), steps);
    if (argc == 4) fprintf(out, "Map data: %s\n", argv[3]);
    bool written = fclose(out) == 0;
    printf("walk planned: %d steps, %.0f m\n", steps, route->GetLength());
    planner.Uninit();
    return written ? 0 : 1;
}
