// walkroute PLAN OUT.txt [ATTRIBUTION]
// walkroute --service URL --from A --to B [--sign-key KEY] OUT.txt [ATTRIBUTION]
//
// Hands a bare walk plan (as the planning service writes it) to the route
// planner as caller-supplied data, or plans online: the places named A and
// B found through the service's "/places" are the ends and the planner's
// search component sends the signed request to the service (signed under
// KEY, default "walk-demo-key"). Writes the route it built: one line per
// step with the road, the turn at its end and its length, then the total and
// the attribution. Prints the summary line. Exit 1 on a bad argument, file
// or place, 2 when planning failed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "../walkreplay/service_plan.h"
#include "app/comserver/VComServer.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_if.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMsg.h"

using namespace walk_navi;

namespace {

// The planner's callbacks (on its caller's thread for plan data, on the
// message thread for an online plan).
struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    int result = -1;
    static void Take(void* user, const _NE_RoutePlan_Result_t& r) {
        Outcome* o = static_cast<Outcome*>(user);
        std::lock_guard<std::mutex> l(o->mutex);
        ++o->calls;
        o->result = r.result;
        o->cv.notify_all();
    }
    // The first result, once one came (waits at most ms); false without one.
    bool Wait(int ms, int& calls, int& result) {
        std::unique_lock<std::mutex> l(mutex);
        cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return this->calls > 0; });
        calls = this->calls;
        result = this->result;
        return calls > 0;
    }
};

// Options up to the first plain argument; false on an unknown or unfinished one.
bool ParseOnline(int argc, char** argv, int& at, walkreplay::OnlinePlan& o) {
    for (at = 1; at < argc && std::string(argv[at]).compare(0, 2, "--") == 0; at += 2)
        if (at + 1 >= argc || !o.Take(argv[at], argv[at + 1])) return false;
    return at == 1 || o.Ready();
}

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
    walkreplay::OnlinePlan online;
    int at = 1;
    const bool parsed = ParseOnline(argc, argv, at, online);
    const int plain = argc - at;  // PLAN OUT [ATTRIBUTION], or OUT [ATTRIBUTION] online
    const bool isOnline = !online.service.empty();
    if (!parsed || plain < (isOnline ? 1 : 2) || plain > (isOnline ? 2 : 3)) {
        fprintf(stderr,
                "usage: walkroute PLAN OUT.txt [ATTRIBUTION]\n"
                "       walkroute --service URL --from A --to B [--sign-key KEY] OUT.txt [ATTRIBUTION]\n");
        return 1;
    }
    const char* outPath = argv[isOnline ? at : at + 1];
    const char* attribution = at + (isOnline ? 1 : 2) < argc ? argv[at + (isOnline ? 1 : 2)] : nullptr;
    std::vector<char> plan;
    if (!isOnline && (!ReadAll(argv[at], plan) || plan.empty())) {
        fprintf(stderr, "walkroute: cannot read %s\n", argv[at]);
        return 1;
    }
    if (isOnline) {
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        if (!_tavmo_vi::vi_map::CVMsg::GlobalInit()) {
            fprintf(stderr, "walkroute: no message bus\n");
            return 1;
        }
    }
    Outcome outcome;
    CRPConfig config;
    config.callback = Outcome::Take;
    config.user = &outcome;
    CRoutePlan planner;
    planner.Init(&config);
    std::string error;
    if (isOnline && !online.FindEnds(error)) {
        fprintf(stderr, "walkroute: %s\n", error.c_str());
        planner.Uninit();
        return 1;
    }
    if (isOnline) {
        _NE_RouteNode_t ends[2]{};
        for (int i = 0; i < 2; ++i) {
            ends[i].type = 1;
            ends[i].pos = {online.ends[i].x, online.ends[i].y};
        }
        planner.SetOrigNode(ends[0]);
        planner.SetDestNode(ends[1]);
    }
    _NE_RouteData_ModeData_t data{};
    data.dataMode = isOnline ? 0 : 2;  // planned online, or a bare plan supplied by the caller
    data.calcMode = 1;
    if (!isOnline) {
        data.data = reinterpret_cast<intptr_t>(plan.data());
        data.length = static_cast<unsigned>(plan.size());
    }
    planner.CalcRoute(data);
    int calls = 0, result = -1;
    // An online plan ends by its reply or the search component's time-out.
    const bool answered = outcome.Wait(isOnline ? 150000 : 0, calls, result);
    CRoute* route = nullptr;
    planner.GetRoute(NE_RoutePlan_Mode_None, &route);
    if (!answered || calls != 1 || result != 0 || !route) {
        if (isOnline)
            fprintf(stderr, "walkroute: the plan request to %s %s (result %d)\n", online.service.c_str(),
                    answered ? "failed" : "timed out", result);
        else
            fprintf(stderr, "walkroute: planning failed (result %d)\n", result);
        planner.Uninit();
        return 2;
    }
    FILE* out = fopen(outPath, "w");
    if (!out) {
        fprintf(stderr, "walkroute: cannot write %s\n", outPath);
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
    if (attribution) fprintf(out, "Map data: %s\n", attribution);
    bool written = fclose(out) == 0;
    printf("walk planned: %d steps, %.0f m\n", steps, route->GetLength());
    planner.Uninit();
    return written ? 0 : 1;
}
