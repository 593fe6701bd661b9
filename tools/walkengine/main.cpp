// walkengine PLAN TRACE
// walkengine --service URL --from A --to B [--sign-key KEY] TRACE
//
// A walk through the walking engine on a simulated clock. PLAN is a walk
// plan (the planning service's bytes, handed in as route data); with
// --service the engine plans online instead: the places named A and B found
// through the service's "/places" are the walk's nodes and its search
// component sends the request, signed under KEY (default "walk-demo-key").
// TRACE is a t,lon,lat,course,speed,... CSV of fixes handed in one a second
// (999 ms of the test clock apart, see the loop) (GCJ-02). Prints the guide states, the spoken prompts and the sign panels
// with the distance along the route at which they came. Exit 1 on bad input,
// a failed plan or when the engine stalls.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../walkreplay/service_plan.h"
#include "app/comserver/VComServer.h"
#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;

namespace {

constexpr unsigned kMarker = 0x6d61726b;  // a parameter no poster uses
// How long the engine may take over one step before the walk counts as
// stalled: only a bound, wide enough for a loaded machine.
constexpr std::chrono::seconds kStallLimit(120);

std::string Utf8(const unsigned short* text) {
    if (!text) return "";
    CVString s(text);
    int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return "";
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

struct Walker {
    std::mutex mutex;
    std::condition_variable cv;
    CNaviEngineControl* engine = nullptr;
    unsigned taken = 0;  // markers the engine thread reached
    int planned = 0;     // plan results seen
    int planCode = -1;
    unsigned routeDist = 0;
    std::vector<std::string> lines;

    static void Tap(void* user, const _Navi_Message_t& msg) {
        Walker* self = static_cast<Walker*>(user);
        // Only markers count: a command already in flight when a marker was
        // posted would otherwise end the wait before the marker's turn.
        if (msg.param != kMarker) {
            CNaviEngineControl::HandleMessage(self->engine, msg);
            return;
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->taken;
        self->cv.notify_all();
    }

    static void Take(void* user, unsigned id, _NE_OutMessage_Type_Enum) {
        Walker* self = static_cast<Walker*>(user);
        _NE_OutMessage_t msg{};
        if (self->engine->GetMessageContent(id, msg) != 1) return;
        std::lock_guard<std::mutex> lock(self->mutex);
        char head[64];
        std::snprintf(head, sizeof head, "%5u m  ", self->routeDist);
        switch (msg.type) {
            case NE_OutMessage_RoutePlanResult:
                ++self->planned;
                self->planCode = msg.content.words[2];
                self->lines.push_back(std::string(head) + "plan result " + std::to_string(msg.content.words[2]) +
                                      (msg.content.words[3] ? " (re-route)" : ""));
                break;
            case NE_OutMessage_NaviStateChange:
                self->lines.push_back(std::string(head) + "state " + std::to_string(msg.content.words[2]) + "/" +
                                      std::to_string(msg.content.words[3]));
                break;
            case NE_OutMessage_PlaySound:
                self->lines.push_back(std::string(head) + "says \"" + Utf8(msg.content.playSound.text) + "\"");
                break;
            case NE_OutMessage_SimpleMap: {
                std::string text = Utf8(msg.content.simpleMap.usGuideText);
                if (msg.content.simpleMap.simpleUpdateType != 2 && !text.empty())
                    self->lines.push_back(std::string(head) + "panel \"" + text + "\"");
                break;
            }
            case NE_OutMessage_MapRefresh:
                if (msg.content.mapRefresh.refreshKind == 4) self->routeDist = msg.content.mapRefresh.routeDist;
                break;
            default:
                break;
        }
        CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
        self->cv.notify_all();
    }

    // Waits (real time) for a plan result; false when none came.
    bool WaitPlanned(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] { return planned > 0; });
    }

    // Posts a marker and waits until the engine thread finished it.
    bool Drain() {
        unsigned target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            target = taken + 1;
        }
        _Navi_Message_t marker{};
        marker.kind = NC_Kind_StopGuide;
        marker.param = kMarker;
        engine->PostMessage(marker);
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, kStallLimit, [&] { return taken >= target; });
    }
};

// Options before TRACE; false on an unknown, unfinished or missing one.
bool ParseOnline(int argc, char** argv, walkreplay::OnlinePlan& o) {
    if (argc % 2 != 1) return false;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!o.Take(argv[i], argv[i + 1])) return false;
    return o.Ready();
}

}  // namespace

int main(int argc, char** argv) {
    walkreplay::OnlinePlan online;
    const bool isOnline = argc > 3;
    if ((isOnline && !ParseOnline(argc - 1, argv, online)) || (!isOnline && argc != 3)) {
        std::fprintf(stderr,
                     "usage: walkengine PLAN TRACE\n"
                     "       walkengine --service URL --from A --to B [--sign-key KEY] TRACE\n");
        return 1;
    }
    const char* tracePath = argv[argc - 1];
    std::string plan;
    if (!isOnline) {
        std::ifstream planFile(argv[1], std::ios::binary);
        plan.assign(std::istreambuf_iterator<char>(planFile), std::istreambuf_iterator<char>());
        if (plan.empty()) {
            std::fprintf(stderr, "walkengine: no plan in %s\n", argv[1]);
            return 1;
        }
    }
    struct Fix {
        double lon, lat, course, speed;
    };
    std::vector<Fix> fixes;
    {
        std::ifstream in(tracePath);
        std::string line;
        while (std::getline(in, line)) {
            Fix f{};
            double t = 0;
            if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf", &t, &f.lon, &f.lat, &f.course, &f.speed) == 5)
                fixes.push_back(f);
        }
    }
    if (fixes.size() < 2) {
        std::fprintf(stderr, "walkengine: no fixes in %s\n", tracePath);
        return 1;
    }
    CVArray<_NE_RouteNode_t> nodes;
    if (isOnline) {
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        std::string error;
        if (!_tavmo_vi::vi_map::CVMsg::GlobalInit()) error = "no message bus";
        if (error.empty()) online.FindEnds(error);
        if (!error.empty()) {
            std::fprintf(stderr, "walkengine: %s\n", error.c_str());
            return 1;
        }
        for (const walkreplay::OnlinePlan::End& e : online.ends) {
            _NE_RouteNode_t n{};
            n.type = 1;
            n.pos = {e.x, e.y};
            nodes.Add(n);
        }
    }

    Walker walker;
    _NE_Config_t config{};
    config.geoLocationOption = 1;
    config.soundMode = NE_SoundMode_Text;
    config.outMessageCallback = &Walker::Take;
    config.userData = &walker;
    config.guideTextMaxWordCnt = 23;
    CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(config);
    if (!engine) {
        std::fprintf(stderr, "walkengine: no engine\n");
        return 1;
    }
    walker.engine = static_cast<CNaviEngineControl*>(engine);
    walker.engine->SetCommandTap(&Walker::Tap, &walker);
    engine->Start();
    engine->SetLocateMode(NE_LocateMode_RealGPS);

    _NE_RouteData_ModeData_t md{};
    md.dataMode = isOnline ? 0 : 2;  // planned online, or the plan's bytes as route data
    md.calcMode = 1;
    if (!isOnline) {
        md.data = reinterpret_cast<intptr_t>(plan.data());
        md.length = static_cast<unsigned>(plan.size());
    }
    int status = 0;
    // An online plan ends by its reply or the search component's time-out.
    if ((isOnline && engine->SetNaviNodes(nodes) != 1) || engine->CalcRoute(md) != 1 || !walker.Drain() ||
        !walker.WaitPlanned(isOnline ? std::chrono::milliseconds(150000) : kStallLimit) || !walker.Drain() || walker.planCode != 0) {
        if (isOnline)
            std::fprintf(stderr, "walkengine: the plan request to %s failed (plan result %d)\n",
                         online.service.c_str(), walker.planCode);
        else
            std::fprintf(stderr, "walkengine: the plan was not taken\n");
        status = 1;
    }
    // The walk on the test clock (an online plan's transfer ran on the real one).
    _tavmo_vi::CVTestClock::Freeze();
    if (status == 0) {
        engine->PrepareRouteGuide();
        engine->StartRouteGuide();
        walker.Drain();
        for (const Fix& f : fixes) {
            // Just under the engine's 1 s location interval: it then fetches
            // only when a fix is handed in, never by its own clock between
            // this step and the fix (which would fetch the last one again).
            _tavmo_vi::CVTestClock::Advance(999);
            _NE_GPS_Pos_t fix{};
            fix.pos = {f.lon, f.lat};
            fix.course = static_cast<float>(f.course);
            fix.speed = static_cast<float>(f.speed);
            fix.accuracy = 8.0f;
            CGeoLocationControl& geo = walker.engine->GeoLocation();
            const unsigned handed = geo.TriggerCount() + 1;
            engine->TriggerGPSPosChange(fix);
            // This fix's own fetch (a fetch woken otherwise does not count),
            // then every command it queued.
            auto until = std::chrono::steady_clock::now() + kStallLimit;
            while (geo.FetchedTriggerCount() < handed && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (geo.FetchedTriggerCount() < handed || !walker.Drain()) {
                std::fprintf(stderr, "walkengine: the engine stalled\n");
                status = 1;
                break;
            }
        }
    }
    engine->Stop();
    walker.engine->SetCommandTap(nullptr, nullptr);
    CNaviEngineGuidanceIF::Release(engine);
    std::printf("Walk through the engine: %zu fixes, one a second\n", fixes.size());
    for (const std::string& l : walker.lines) std::printf("%s\n", l.c_str());
    _tavmo_vi::CVTestClock::Reset();
    return status;
}
