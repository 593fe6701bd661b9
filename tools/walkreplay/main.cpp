// walkreplay --from NAME --to NAME --out DIR [--service URL] [--sign-key KEY] [--plan FILE]
//            [--timeout S] [--tts-ms MS] [--map [--units DIR]] [--fixes-out FILE]
//
// A walk between two named places replayed through the walking logic as a
// host drives it: the logic manager on a map view made through the registry
// (the real controller, style, data engine and walking layers); the ends
// found through the service's /places go in as the walk's nodes and the
// route is planned online (the engine's search component sends the signed
// /phpui2/ request to the service, the classic walking host); then one
// WGS-84 fix a second at 1.4 m/s along the planned shape on the test clock.
//
// Without --service the tool exports Monaco's walkable ways with walkgraph,
// starts tools/walkservice/walkservice.py on a free loopback port with the
// signing key and stops it at the end. With --plan the service serves that
// plan file whatever is asked (the names are then only labels and the ends
// are not looked up). --sign-key (default "walk-demo-key") is the key the
// requests are signed with; --timeout bounds each place look-up.
//
// Prints one line per sign ("<m>\tsign\t<picture>\t<text>") and per prompt
// ("<m>\tprompt\t<text>"), m being metres walked along the route, then
// "<m>\tarrived"; each prompt comes with the fix it was spoken at, and the
// walk ends once the voice has handed out every prompt (--tts-ms makes the
// host's speech callback take that long before it hears a prompt, as a slow
// phone's text-to-speech would). DIR gets walk.jsonl (one object per UI
// message and per speech callback) and prompts.txt. Exit 0 on arrival, 1 on
// bad input or when the service, the plan (the failure named) or the walk
// fails.
//
// --fixes-out writes FILE for a host that walks the same walk: a line
// "place\t<name>\t<lon>\t<lat>\t<x>\t<y>" per end (WGS-84 degrees, then map
// units), then "fix\t<lon>\t<lat>\t<speed>\t<heading>\t<accuracy>" per fix fed.
//
// --map draws the view on an offscreen GL surface with tiles of Monaco from
// the local data service (a unit directory: --units, else osmtiles converts
// the extract) and writes DIR/route.png (the planned route), offroute.png (a
// fix 60 m off the start, with the line back to the route), nodes.png (the
// walk's nodes at level 19 on the next node, at the first sign along the
// way), turn.png (at that sign), arrival.png and erased.png (the route removed),
// and DIR/map.json: per frame the screen points the tool projected along
// the route (every 50 m) or the guide line, with the line style drawn there,
// the nodes drawn (nodes.png) and the screen boxes of the road names shown.
#include <cjson/cJSON.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_api.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "app/walk/guidance/util/walk_navi_host_callbacks.h"
#include "app/walk/logic/src/guidance/walk_navi_logic_manager.h"
#include "app/walk/voice/src/walk_voice_control.h"
#include "map_frames.h"
#include "service_plan.h"
#include "support/vitest/data_service.h"
#include "support/walk/engine_drain.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;
using _tavmo_vi::CVTestClock;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVMsg;

namespace {

constexpr double kSpeed = 1.4;        // metres a second
constexpr unsigned kBusMarker = 0x7FFF5250u;
constexpr int kWidth = 1024, kHeight = 768;  // the frames of --map

std::string Utf8(const unsigned short* text, size_t max) {
    if (!text) return "";
    std::vector<unsigned short> copy(text, text + max);
    copy.push_back(0);
    CVString s(copy.data());
    const int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return "";
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Utf8(CVString& s) {
    const unsigned short* p = s.GetBuffer();
    size_t n = 0;
    while (p && p[n]) ++n;
    return Utf8(p, n);
}

double Earth(double lon1, double lat1, double lon2, double lat2) {
    const double r = 6371008.8, k = M_PI / 180.0;
    const double dla = (lat2 - lat1) * k, dlo = (lon2 - lon1) * k;
    const double h = std::sin(dla / 2) * std::sin(dla / 2) +
                     std::cos(lat1 * k) * std::cos(lat2 * k) * std::sin(dlo / 2) * std::sin(dlo / 2);
    return 2 * r * std::asin(std::min(1.0, std::sqrt(h)));
}

// WGS-84 of a GCJ-02 point: the forward transform inverted by two corrections.
void WgsOfGcj(double x, double y, double& outX, double& outY) {
    outX = x;
    outY = y;
    for (int i = 0; i < 3; ++i) {
        double gx = outX, gy = outY;
        if (coordtrans("wgs84ll", "gcj02ll", outX, outY, gx, gy) != 1) return;
        outX += x - gx;
        outY += y - gy;
    }
}

// What the host hears and is told: UI messages off the bus, prompts from the
// speech callback, each in arrival order.
class Host : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    struct Msg {
        unsigned id, w;
        int l;
    };
    Host() {
        Current() = this;
        for (unsigned id = 4098; id <= 4116; ++id) CVMsg::AttachMsgObserver(id, this);
        CVMsg::AttachMsgObserver(kBusMarker, this);
        NL_Guidance_RegisterTTSWithPlaySoundInfo(nullptr, &Host::OnTTS);
    }
    ~Host() override {
        NL_Guidance_RegisterTTSWithPlaySoundInfo(nullptr, nullptr);
        CVMsg::DetachAllMsgsObserver(this);
        Current() = nullptr;
    }
    int Update(void*, unsigned int id, unsigned int w, int l) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (id == kBusMarker)
            m_markers = w;
        else
            m_msgs.push_back({id, w, l});
        m_cv.notify_all();
        return 0;
    }
    // Messages delivered since the last call, once the bus has delivered
    // everything posted before.
    std::vector<Msg> TakeMessages() {
        const unsigned n = ++m_next;
        CVMsg::PostMessage(kBusMarker, n, 0, nullptr);
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait_for(g, std::chrono::seconds(10), [&] { return m_markers >= n; });
        std::vector<Msg> out;
        out.swap(m_msgs);
        return out;
    }
    std::vector<std::string> TakePrompts() {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<std::string> out;
        out.swap(m_prompts);
        return out;
    }
    // Waits (real time) until a message passes the test or ms pass; the
    // messages seen meanwhile stay to be taken.
    template <class Test>
    bool WaitFor(Test test, int ms) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] {
            for (const Msg& m : m_msgs)
                if (test(m)) return true;
            return false;
        });
    }
    bool WaitForPrompt(int ms) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return !m_prompts.empty(); });
    }

    // How long the speech callback takes before it hears a prompt.
    static std::atomic<unsigned>& TtsMs() {
        static std::atomic<unsigned> ms{0};
        return ms;
    }

private:
    static std::atomic<Host*>& Current() {
        static std::atomic<Host*> h{nullptr};
        return h;
    }
    static int OnTTS(CVString text, _NE_PlaySoundInfo_t) {
        if (const unsigned ms = TtsMs().load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        Host* h = Current();
        if (!h) return 0;
        std::string t = Utf8(text);
        std::lock_guard<std::mutex> g(h->m_lock);
        h->m_prompts.push_back(t);
        h->m_cv.notify_all();
        return 1;
    }
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Msg> m_msgs;
    std::vector<std::string> m_prompts;
    unsigned m_markers = 0;
    unsigned m_next = 0;
};

using Drain = walktest::EngineDrain;

// A child program run to its end, its output dropped; its exit status.
int RunQuiet(const std::vector<std::string>& args) {
    // Made before fork: the child of a threaded program may not allocate.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (null >= 0) close(null);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ToolDir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string p(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string SourceDir() {
    const char* s = std::getenv("VI_SOURCE_DIR");
    return s && *s ? s : VI_SOURCE_TREE;
}

bool MakeDirs(const std::string& dir) {
    std::string at;
    std::stringstream parts(dir);
    std::string part;
    if (!dir.empty() && dir[0] == '/') at = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        at += part + "/";
        if (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Options {
    std::string from, to, out, service, plan, units, fixesOut;
    std::string signKey = "walk-demo-key";
    unsigned timeoutMs = 15000;
    unsigned ttsMs = 0;
    bool map = false;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: walkreplay --from NAME --to NAME --out DIR [--service URL] [--sign-key KEY] [--plan FILE]"
                 " [--timeout S] [--tts-ms MS] [--map [--units DIR]] [--fixes-out FILE]\n");
    return 1;
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i += 2) {
        if (std::string(argv[i]) == "--map") {
            o.map = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--units")
            o.units = v;
        else if (k == "--from")
            o.from = v;
        else if (k == "--to")
            o.to = v;
        else if (k == "--out")
            o.out = v;
        else if (k == "--service")
            o.service = v;
        else if (k == "--plan")
            o.plan = v;
        else if (k == "--fixes-out")
            o.fixesOut = v;
        else if (k == "--sign-key")
            o.signKey = v;
        else if (k == "--timeout") {
            const int s = std::atoi(v.c_str());
            if (s < 1 || s > 600) return false;
            o.timeoutMs = static_cast<unsigned>(s) * 1000u;
        } else if (k == "--tts-ms") {
            const int ms = std::atoi(v.c_str());
            if (ms < 0 || ms > 5000) return false;
            o.ttsMs = static_cast<unsigned>(ms);
        } else
            return false;
    }
    while (!o.service.empty() && o.service.back() == '/') o.service.pop_back();
    return !o.from.empty() && !o.to.empty() && !o.out.empty() && !o.signKey.empty() && (o.map || o.units.empty());
}

// The loopback planning service this run started (stopped at the end), and
// the temporary directory of its graph.
struct OwnService {
    pid_t pid = -1;
    std::string tmp;
    std::string attribution;
    ~OwnService() {
        vitest::StopServiceChild(pid);
        if (!tmp.empty()) RunQuiet({"rm", "-rf", tmp});
    }
};

// Starts the service; its base URL, or "" (error says why).
std::string StartService(const Options& o, OwnService& own, std::string& error) {
    const std::string script = SourceDir() + "/tools/walkservice/walkservice.py";
    std::vector<std::string> args = {"python3", script, "--sign-key", o.signKey};
    if (!o.plan.empty()) {
        if (access(o.plan.c_str(), R_OK) != 0) {
            error = "cannot read " + o.plan;
            return "";
        }
        args.insert(args.end(), {"--plan", o.plan});
    } else {
        char tmpl[] = "/tmp/walkreplay.XXXXXX";
        if (!mkdtemp(tmpl)) {
            error = "no temporary directory";
            return "";
        }
        own.tmp = tmpl;
        const std::string graph = own.tmp + "/graph.json";
        const std::string pbf = SourceDir() + "/data/osm/monaco.osm.pbf";
        if (RunQuiet({ToolDir() + "/walkgraph", pbf, graph}) != 0) {
            error = "walkgraph could not export " + pbf;
            return "";
        }
        std::ifstream in(graph);
        std::stringstream text;
        text << in.rdbuf();
        if (cJSON* j = cJSON_Parse(text.str().c_str())) {
            if (const char* a = cJSON_GetStringValue(cJSON_GetObjectItem(j, "attribution"))) own.attribution = a;
            cJSON_Delete(j);
        }
        args.insert(args.end(), {"--graph", graph});
    }
    int port = 0;
    vitest::StartServiceChild(args, "/dev/null", own.pid, port);
    if (port <= 0) {
        error = "the planning service did not start";
        return "";
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

// The map view and the walking logic on it.
struct Logic {
    walkreplay::MapView view;
    void* manager = nullptr;
    void* guidance = nullptr;
    ~Logic() {
        if (manager) {
            NL_Guidance_StopRouteGuide(guidance);
            NL_LogicManger_Release(manager);
        }
        view.Close();
    }
    // units empty: a view without frames.
    bool Open(const std::string& units, std::string& error) {
        const std::string why = view.Open(SourceDir(), units, kWidth, kHeight);
        if (!why.empty()) {
            error = "no map view: " + why;
            return false;
        }
        _NL_Config_t c{};
        c.mapController = view.control;
        c.streetPicWidth = 320;
        c.streetPicHeight = 200;
        c.streetPicQuality = 70;
        c.guideTextMaxWordCnt = 23;
        if (NL_LogicManger_Create(&manager) != 0 || NL_LogicManger_Init(manager, c) != 0) {
            error = "the logic manager did not start";
            return false;
        }
        NL_LogicManger_GetSubSysHandle(manager, NL_SubSys_Guidance, &guidance);
        if (!guidance) error = "no guidance";
        return guidance != nullptr;
    }
    CNaviEngineControl* Engine() const {
        return static_cast<CNaviEngineControl*>(static_cast<CNaviGuidanceControl*>(guidance)->Engine());
    }
};

// The replay's output: stdout lines, walk.jsonl and prompts.txt.
class Record {
public:
    bool Open(const std::string& dir) {
        m_jsonl = std::fopen((dir + "/walk.jsonl").c_str(), "w");
        m_prompts = std::fopen((dir + "/prompts.txt").c_str(), "w");
        return m_jsonl && m_prompts;
    }
    ~Record() {
        if (m_jsonl) std::fclose(m_jsonl);
        if (m_prompts) std::fclose(m_prompts);
    }
    void Message(unsigned m, const Host::Msg& msg, const _NE_SimpleMap_MessageContent_t* sign) {
        cJSON* j = cJSON_CreateObject();
        cJSON_AddNumberToObject(j, "m", m);
        cJSON_AddNumberToObject(j, "id", msg.id);
        cJSON_AddNumberToObject(j, "wParam", msg.w);
        cJSON_AddNumberToObject(j, "lParam", msg.l);
        if (sign) {
            const std::string picture = Utf8(sign->usIconFileName, 64), text = Utf8(sign->usGuideText, 128);
            cJSON* s = cJSON_AddObjectToObject(j, "simpleMap");
            cJSON_AddNumberToObject(s, "updateType", sign->simpleUpdateType);
            cJSON_AddNumberToObject(s, "maneuverKind", sign->maneuverKind);
            cJSON_AddStringToObject(s, "picture", picture.c_str());
            cJSON_AddStringToObject(s, "text", text.c_str());
            cJSON_AddNumberToObject(s, "nDistance2GP", sign->nDistance2GP);
            cJSON_AddNumberToObject(s, "nRemainDist", sign->nRemainDist);
            cJSON* gp = cJSON_AddArrayToObject(s, "gpPos");
            cJSON_AddItemToArray(gp, cJSON_CreateNumber(sign->gpPos.x));
            cJSON_AddItemToArray(gp, cJSON_CreateNumber(sign->gpPos.y));
            const std::string next = Utf8(sign->nextRouteName, 64);
            if (!next.empty()) cJSON_AddStringToObject(s, "nextRouteName", next.c_str());
            if (sign->simpleUpdateType != 3 && !text.empty() && (picture != m_picture || text != m_text)) {
                std::printf("%u\tsign\t%s\t%s\n", m, picture.empty() ? "-" : picture.c_str(), text.c_str());
                ++m_signs;
                m_picture = picture;
                m_text = text;
            }
        }
        Line(j);
    }
    void Prompt(unsigned m, const std::string& text) {
        cJSON* j = cJSON_CreateObject();
        cJSON_AddNumberToObject(j, "m", m);
        cJSON_AddStringToObject(j, "callback", "tts");
        cJSON_AddStringToObject(j, "text", text.c_str());
        Line(j);
        std::printf("%u\tprompt\t%s\n", m, text.c_str());
        std::fprintf(m_prompts, "%s\n", text.c_str());
    }

    // Sign lines printed so far.
    int Signs() const { return m_signs; }

private:
    void Line(cJSON* j) {
        char* s = cJSON_PrintUnformatted(j);
        if (s) std::fprintf(m_jsonl, "%s\n", s);
        cJSON_free(s);
        cJSON_Delete(j);
    }
    FILE* m_jsonl = nullptr;
    FILE* m_prompts = nullptr;
    std::string m_picture, m_text;
    int m_signs = 0;
};

// The frames of --map: the route in map units and the probes along it.
class MapFrames {
public:
    MapFrames(walkreplay::MapView& view, std::string dir) : m_view(view), m_dir(std::move(dir)) {}

    // The planned shape (GCJ-02 degrees) and the metres along it.
    bool SetRoute(const CVArray<_NE_Pos_t>& gcj, const std::vector<double>& along) {
        m_route.clear();
        for (int i = 0; i < gcj.GetSize(); ++i) {
            double x = 0, y = 0;
            if (!Mercator(gcj[i], x, y)) return false;
            m_route.push_back({x, y});
        }
        m_along = along;
        return m_route.size() >= 2;
    }
    static bool Mercator(const _NE_Pos_t& gcj, double& x, double& y) {
        return coordtrans("gcj02ll", "zq09mc", gcj.x, gcj.y, x, y) == 1 && std::isfinite(x) && std::isfinite(y);
    }
    // The map point d metres along the route.
    void At(double d, double& x, double& y) const {
        size_t i = 0;
        while (i + 2 < m_route.size() && m_along[i + 1] < d) ++i;
        const double len = m_along[i + 1] - m_along[i];
        const double t = len > 0 ? std::min(1.0, std::max(0.0, (d - m_along[i]) / len)) : 0.0;
        x = m_route[i].first + (m_route[i + 1].first - m_route[i].first) * t;
        y = m_route[i].second + (m_route[i + 1].second - m_route[i].second) * t;
    }
    // The whole route in view; probes every 50 m with style.
    bool Route(const std::string& name, int style) {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const auto& p : m_route) {
            x0 = std::min(x0, p.first);
            x1 = std::max(x1, p.first);
            y0 = std::min(y0, p.second);
            y1 = std::max(y1, p.second);
        }
        const double units = std::max((x1 - x0) / (kWidth * 0.8), (y1 - y0) / (kHeight * 0.8));
        const float level = static_cast<float>(
            std::min(18.0, std::max(14.0, std::floor(18.0 - std::log2(std::max(units, 1e-3))))));
        m_view.Look((x0 + x1) / 2, (y0 + y1) / 2, level);
        m_view.Settle();
        cJSON* f = m_log.Frame(name, level, m_view.RoadNameBoxes());
        for (double d = 0; d <= m_along.back(); d += 50.0) Probe(f, d, style);
        return Write(name);
    }
    // Around the point d metres along the route at level 18, probes every
    // 25 m within 100 m of it.
    bool Walker(const std::string& name, double d, int style) {
        double x, y;
        At(d, x, y);
        m_view.Look(x, y, 18.0f);
        m_view.Settle();
        cJSON* f = m_log.Frame(name, 18.0f, m_view.RoadNameBoxes());
        for (double e = std::max(0.0, d - 100.0); e <= std::min(m_along.back(), d + 100.0); e += 25.0)
            if (std::fabs(e - d) > 20.0) Probe(f, e, style);
        return Write(name);
    }
    // The line from a fix (map units) back to the route's start at level
    // 18; probes on its middle half with style.
    bool Guide(const std::string& name, double fx, double fy, int style) {
        const double sx = m_route[0].first, sy = m_route[0].second;
        m_view.Look((fx + sx) / 2, (fy + sy) / 2, 18.0f);
        m_view.Settle();
        cJSON* f = m_log.Frame(name, 18.0f, m_view.RoadNameBoxes());
        for (double t : {0.3, 0.4, 0.5, 0.6, 0.7}) {
            float px, py;
            if (m_view.Project(fx + (sx - fx) * t, fy + (sy - fy) * t, px, py) && Inside(px, py))
                walkreplay::FrameLog::Probe(f, px, py, style, -1);
        }
        return Write(name);
    }
    // The walk's nodes at level 19 on the next node (the first point the
    // navigation-node layer shows): the node points and probes on the
    // middle of each guide-line segment (with its line style) in map.json.
    bool Nodes(const std::string& name) {
        m_view.Settle();
        std::vector<walkreplay::ShownNode> nodes = m_view.NaviNodes();
        const walkreplay::ShownNode* next = nullptr;
        for (const walkreplay::ShownNode& n : nodes)
            if (!n.line && !next) next = &n;
        if (!next) {
            std::fprintf(stderr, "walkreplay: the navigation-node layer shows no node\n");
            return false;
        }
        m_view.Look(next->points[0].first, next->points[0].second, 19.0f);
        m_view.Settle();
        nodes = m_view.NaviNodes();
        cJSON* f = m_log.Frame(name, 19.0f, m_view.RoadNameBoxes());
        for (const walkreplay::ShownNode& n : nodes) {
            for (size_t k = 0; k < n.points.size(); ++k) {
                float px, py;
                if (!n.line) {
                    if (m_view.Project(n.points[k].first, n.points[k].second, px, py) && Inside(px, py))
                        walkreplay::FrameLog::Node(f, px, py, n.type, n.style);
                } else if (k + 1 < n.points.size() &&
                           m_view.Project((n.points[k].first + n.points[k + 1].first) / 2,
                                          (n.points[k].second + n.points[k + 1].second) / 2, px, py) &&
                           Inside(px, py)) {
                    walkreplay::FrameLog::Probe(f, px, py, n.style, -1);
                }
            }
        }
        return Write(name);
    }
    bool Save() { return m_log.Save(m_dir + "/map.json"); }

private:
    static bool Inside(float x, float y) { return x >= 4 && y >= 4 && x < kWidth - 4 && y < kHeight - 4; }
    void Probe(cJSON* frame, double d, int style) {
        double x, y;
        At(d, x, y);
        float px, py;
        if (m_view.Project(x, y, px, py) && Inside(px, py)) walkreplay::FrameLog::Probe(frame, px, py, style, d);
    }
    bool Write(const std::string& name) {
        if (m_view.Write(m_dir + "/" + name)) return true;
        std::fprintf(stderr, "walkreplay: cannot write %s\n", name.c_str());
        return false;
    }

    walkreplay::MapView& m_view;
    std::string m_dir;
    std::vector<std::pair<double, double>> m_route;
    std::vector<double> m_along;
    walkreplay::FrameLog m_log;
};

// Units of Monaco made by osmtiles into dir; empty when that failed.
std::string MakeUnits(const std::string& dir) {
    const std::string out = dir + "/monaco";
    const std::string pbf = SourceDir() + "/data/osm/monaco.osm.pbf";
    return RunQuiet({ToolDir() + "/osmtiles", pbf, out}) == 0 ? out : "";
}

bool IsArrival(const Host::Msg& m) { return m.id == 4098 && m.w >= 5 && m.w <= 7; }

// Writes what arrived since the last call, once the voice has handed out
// every prompt it was given (the one it is speaking too), so each prompt is
// written with the fix it came at; true once arrival was seen.
bool Flush(Host& host, Logic& logic, Record& rec, walk_voice::CVoiceControl* voice, unsigned m) {
    for (int i = 0; voice && i < 10000 && voice->UnspokenCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool arrived = false;
    for (const Host::Msg& msg : host.TakeMessages()) {
        _NE_SimpleMap_MessageContent_t sign;
        std::memset(&sign, 0, sizeof sign);
        const bool isSign = msg.id == 4100 && NL_Guidance_GetSimpleMap(logic.guidance, sign) == 0;
        rec.Message(m, msg, isSign ? &sign : nullptr);
        arrived = arrived || IsArrival(msg);
    }
    for (const std::string& p : host.TakePrompts()) rec.Prompt(m, p);
    std::fflush(stdout);
    return arrived;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) return Usage();

    CVComServer::InitComServer();
    CVHttpClient::StartSocketProc();
    CVHttpClient::ReqRunningEnable();
    if (!CVMsg::GlobalInit()) {
        std::fprintf(stderr, "walkreplay: no message bus\n");
        return 1;
    }

    OwnService own;
    std::string error;
    std::string base = o.service;
    if (base.empty()) base = StartService(o, own, error);
    if (base.empty()) {
        std::fprintf(stderr, "walkreplay: %s\n", error.c_str());
        return 1;
    }

    // The ends (a served plan file is walked whatever the names and ends).
    walkreplay::Fetch fetch(o.timeoutMs);
    std::string from = o.from, to = o.to;
    _NE_Pos_t ends[2] = {{7.4196, 43.7322}, {7.4253, 43.7307}};  // labels only: near Place d'Armes, the museum
    if (o.plan.empty()) {
        if (!walkreplay::FindPlace(fetch, base, o.from, from, ends[0].x, ends[0].y, error) ||
            !walkreplay::FindPlace(fetch, base, o.to, to, ends[1].x, ends[1].y, error)) {
            std::fprintf(stderr, "walkreplay: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "walkreplay: from \"%s\" to \"%s\"\n", from.c_str(), to.c_str());
    }
    if (!walkreplay::PlanOnline(base, o.signKey)) {
        std::fprintf(stderr, "walkreplay: %s is no walking service address\n", base.c_str());
        return 1;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> fixesOut(nullptr, &std::fclose);
    if (!o.fixesOut.empty()) {
        fixesOut.reset(std::fopen(o.fixesOut.c_str(), "w"));
        if (!fixesOut) {
            std::fprintf(stderr, "walkreplay: cannot write %s\n", o.fixesOut.c_str());
            return 1;
        }
        const std::string names[2] = {from, to};
        for (int i = 0; i < 2; ++i) {
            double lon = 0, lat = 0, x = 0, y = 0;
            WgsOfGcj(ends[i].x, ends[i].y, lon, lat);
            coordtrans("gcj02ll", "zq09mc", ends[i].x, ends[i].y, x, y);
            std::fprintf(fixesOut.get(), "place\t%s\t%.9f\t%.9f\t%.2f\t%.2f\n", names[i].c_str(), lon, lat, x, y);
        }
    }

    // --map: Monaco's units, given or made here.
    std::string units = o.units;
    struct TempUnits {
        std::string dir;
        ~TempUnits() {
            if (!dir.empty()) RunQuiet({"rm", "-rf", dir});
        }
    } tempUnits;
    if (o.map && units.empty()) {
        char tmpl[] = "/tmp/walkreplay-units.XXXXXX";
        if (mkdtemp(tmpl)) tempUnits.dir = tmpl;
        if (!tempUnits.dir.empty()) units = MakeUnits(tempUnits.dir);
        if (units.empty()) {
            std::fprintf(stderr, "walkreplay: osmtiles could not convert Monaco\n");
            return 1;
        }
    }

    Host::TtsMs().store(o.ttsMs);
    Host host;
    Logic logic;
    if (!logic.Open(units, error)) {
        std::fprintf(stderr, "walkreplay: %s\n", error.c_str());
        return 1;
    }
    CNaviEngineControl* engine = logic.Engine();
    Drain drain(engine);
    // No phone to vibrate: prompts follow one another without the pause.
    walk_voice::CVoiceControl* voice = CNaviGuidanceControlPeer::Voice(logic.guidance);
    if (voice) voice->SetTimings(0, 2000);
    NL_Guidance_SetLocateMode(logic.guidance, NE_LocateMode_RealGPS);
    CVArray<NLG_RouteNode_t> nodes;
    for (const _NE_Pos_t& p : ends) {
        NLG_RouteNode_t n{};
        n.type = 1;
        n.pos = p;
        nodes.Add(n);
    }
    _NE_RouteData_ModeData_t md{};
    md.dataMode = 0;  // planned online through the search component
    md.calcMode = 1;
    // The search component's transfer time-out (20 s) ends a silent service.
    if (NL_Guidance_SetNaviNodes(logic.guidance, nodes) != 0 || NL_Guidance_CalcRoute(logic.guidance, md) != 0) {
        std::fprintf(stderr, "walkreplay: the route could not be asked for\n");
        return 1;
    }
    if (!host.WaitFor([](const Host::Msg& m) { return m.id == 4099; }, 150000)) {
        std::fprintf(stderr, "walkreplay: the plan request to %s timed out\n", base.c_str());
        return 1;
    }
    int planResult = -1;
    const std::vector<Host::Msg> planMessages = host.TakeMessages();
    for (const Host::Msg& m : planMessages)
        if (m.id == 4099 && planResult != 0) planResult = static_cast<int>(m.w);
    CVArray<_NE_Pos_t> shape;
    if (planResult != 0) {
        std::fprintf(stderr, "walkreplay: the plan request to %s failed (plan result %d)\n", base.c_str(),
                     planResult);
        return 1;
    }
    if (engine->GetRouteDataOfGCJ(shape) != 1 || shape.GetSize() < 2) {
        std::fprintf(stderr, "walkreplay: the planned route has no shape\n");
        return 1;
    }
    if (!MakeDirs(o.out)) {
        std::fprintf(stderr, "walkreplay: cannot make %s\n", o.out.c_str());
        return 1;
    }
    Record rec;
    if (!rec.Open(o.out)) {
        std::fprintf(stderr, "walkreplay: cannot write into %s\n", o.out.c_str());
        return 1;
    }
    for (const Host::Msg& m : planMessages) rec.Message(0, m, nullptr);
    // The walk on the test clock (the plan's transfer ran on the real one).
    CVTestClock::Freeze();
    if (NL_Guidance_PrepareRouteGuide(logic.guidance) != 0 || NL_Guidance_StartRouteGuide(logic.guidance) != 0 ||
        !drain.Run()) {
        std::fprintf(stderr, "walkreplay: guidance did not start\n");
        return 1;
    }
    Flush(host, logic, rec, voice, 0);

    // Fixes 1.4 m apart along the shape, one a second.
    std::vector<double> along(static_cast<size_t>(shape.GetSize()), 0.0);
    for (int i = 1; i < shape.GetSize(); ++i)
        along[i] = along[i - 1] + Earth(shape[i - 1].x, shape[i - 1].y, shape[i].x, shape[i].y);
    const double total = along.back();
    int seg = 0;
    bool arrived = false;
    unsigned arrivedAt = 0;
    int status = 0;
    // One fix at a GCJ-02 point heading along (dx, dy), once the engine took it.
    auto send = [&](double gx, double gy, double dx, double dy) -> bool {
        _NLG_GPS_Data f{};
        WgsOfGcj(gx, gy, f.longitude, f.latitude);
        f.direction = static_cast<float>(std::fmod(std::atan2(dx, dy) * 180.0 / M_PI + 360.0, 360.0));
        f.speed = static_cast<float>(kSpeed);
        f.accuracy = 5.0f;
        f.locationType = 1;
        if (fixesOut)
            std::fprintf(fixesOut.get(), "fix\t%.9f\t%.9f\t%.3f\t%.3f\t%.3f\n", f.longitude, f.latitude, f.speed,
                         f.direction, f.accuracy);
        CVTestClock::Advance(1000);
        const unsigned before = engine->GeoLocation().FetchCount();
        if (NL_Guidance_TriggerGPSDataChange(logic.guidance, f, NE_Coords_WGS84) != 0) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (engine->GeoLocation().FetchCount() == before && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return engine->GeoLocation().FetchCount() != before && drain.Run();
    };
    std::unique_ptr<MapFrames> frames;
    bool turnDrawn = false;
    const int signsAtStart = rec.Signs();
    auto step = [&](double d) -> bool {
        while (seg + 2 < shape.GetSize() && along[seg + 1] < d) ++seg;
        const _NE_Pos_t a = shape[seg], b = shape[seg + 1];
        const double len = along[seg + 1] - along[seg];
        const double t = len > 0 ? std::min(1.0, std::max(0.0, (d - along[seg]) / len)) : 0.0;
        if (!send(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, (b.x - a.x) * std::cos(a.y * M_PI / 180.0), b.y - a.y))
            return false;
        const unsigned m = static_cast<unsigned>(std::lround(std::min(d, total)));
        if (Flush(host, logic, rec, voice, m) && !arrived) {
            arrived = true;
            arrivedAt = m;
        }
        if (frames && !turnDrawn && !arrived && d > 30.0 && rec.Signs() > signsAtStart) {
            turnDrawn = true;
            if (!frames->Nodes("nodes.png") || !frames->Walker("turn.png", d, 171)) return false;
        }
        return true;
    };
    if (o.map) {
        // The planned route, then one fix 60 m left of the start: the line back to the route.
        frames = std::make_unique<MapFrames>(logic.view, o.out);
        if (!frames->SetRoute(shape, along) || !frames->Route("route.png", 171)) {
            std::fprintf(stderr, "walkreplay: the route frame failed\n");
            return 1;
        }
        const _NE_Pos_t a = shape[0], b = shape[1];
        const double k = std::cos(a.y * M_PI / 180.0);
        const double ex = (b.x - a.x) * k * 111320.0, ny = (b.y - a.y) * 110540.0;
        const double n = std::hypot(ex, ny);
        const double ox = n > 0 ? -ny / n : 0.0, oy = n > 0 ? ex / n : 1.0;  // the left normal
        const double fx = a.x + ox * 60.0 / (111320.0 * k), fy = a.y + oy * 60.0 / 110540.0;
        double mx = 0, my = 0;
        if (!send(fx, fy, ex, ny) || !MapFrames::Mercator(_NE_Pos_t{fx, fy}, mx, my)) {
            std::fprintf(stderr, "walkreplay: the engine stalled\n");
            return 1;
        }
        Flush(host, logic, rec, voice, 0);
        if (!frames->Guide("offroute.png", mx, my, 208)) return 1;
    }
    for (double d = 0; d <= total && !arrived; d += kSpeed)
        if (!step(d)) {
            status = 1;
            break;
        }
    for (int i = 0; status == 0 && i < 40 && !arrived; ++i)
        if (!step(total)) status = 1;
    if (status != 0) {
        std::fprintf(stderr, "walkreplay: the engine stalled\n");
        return 1;
    }
    if (!arrived) {
        std::fprintf(stderr, "walkreplay: no arrival\n");
        return 1;
    }
    // The prompts of the last fix, spoken or not yet.
    Flush(host, logic, rec, voice, arrivedAt);
    std::printf("%u\tarrived\n", arrivedAt);
    if (frames) {
        // At arrival, then with the route removed: no route line stays.
        bool ok = frames->Route("arrival.png", 171);
        NL_Guidance_StopRouteGuide(logic.guidance);
        NL_Guidance_RemoveRoute(logic.guidance);
        drain.Run();
        Flush(host, logic, rec, voice, arrivedAt);
        ok = ok && frames->Route("erased.png", 0) && frames->Save();
        if (!ok) return 1;
        std::printf("frames: route.png offroute.png%s arrival.png erased.png, probes in map.json\n",
                    turnDrawn ? " nodes.png turn.png" : "");
    }
    if (!own.attribution.empty()) std::printf("Map data: %s\n", own.attribution.c_str());
    CVTestClock::Reset();
    return 0;
}
