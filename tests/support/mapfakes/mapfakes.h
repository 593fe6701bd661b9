// Fakes of the components a map controller creates, registered under the
// real class ids before the controller registers its own factories (the
// first registration stays). Every fake records what happened to it in one
// journal; the counters tell whether every fake made was released.
#pragma once

#include <GLES3/gl3.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "app/map/style/StyleInterface.h"
#include "host/Image.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/image/image_decoder.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

namespace mapfakes {

struct State {
    std::mutex lock;
    std::vector<std::string> journal;         // "before:<name>", "draw:<name>:<type>", "after:<name>"
    std::vector<CBaseLayer*> maskLayers;      // AddPoiMarkExtLayer
    std::vector<CBaseLayer*> extLayers;       // AddExtLayer of the grid layer
    std::set<std::string> failing;            // class ids whose factory fails (V_E_FAIL)
    std::set<std::string> notBuilt;           // class ids whose factory answers V_E_NOTIMPL
    std::set<std::string> images{"background_grid.png", "road.png", "roadhalo.png", "roadhat.png", "roadhalohat.png"};
    std::vector<std::string> loadedImages;
    std::atomic<int> made{0};
    std::atomic<int> destroyed{0};
    std::atomic<unsigned int> gridColour{0xFF0000FFu};  // opaque red
    std::atomic<int> redrawInDraw{0};                  // next draws call Update(39, 1000, 0)
    std::atomic<int> quiet{0};                         // no journal (benchmarks)
    std::atomic<int> drawSleepMs{0};                   // each draw sleeps this long
    std::atomic<int> sleepingDraws{0};                 // draws asleep now
    // Data engine
    std::atomic<int> engineInitResult{1};
    std::atomic<int> engineInits{0};
    std::atomic<int> engineMade{0};
    std::atomic<int> engineReleased{0};
    int screenType = 0;
    CVSize viewSize;
    CVString cfgRoot;
    std::vector<int> commands;
    // Answers OnCommand (called unlocked) when set; 0 otherwise.
    std::function<int(int action, void* arg, void** out)> commandScript;
    std::string engineReleaseThread;
    std::atomic<int> lowMemory{0};
    // Style engine
    std::atomic<int> styleUpdates{0};
    CVString styleResPath;
    float styleScale = 0.0f;
    std::string imageDir;  // DecodeImageSize reads "<imageDir>/<name>" (PNG or GIF)
    std::map<std::string, std::string> templates;  // LoadXml: name to text
    // Hit tests: the answer and bundle of every layer with the tag (also the
    // indoor POI layer's precise test under "precise"); what the layers were
    // asked, as "pick:<tag>:x,y", "pick4:<tag>:x,y", "precise:x,y",
    // "mouse:<tag>:a,b,c", "focus:<tag>:a,b".
    struct Hit {
        int answer = 0;
        CVBundle bundle;
    };
    std::map<std::string, Hit> hits;
    std::vector<std::string> picks;
    std::map<std::string, int> popups;  // IsPressedOnPopup answers by tag
    // The indoor layer's focused upper outlines, a world rectangle
    // [x0, x1] x [y0, y1]; the AR route's direction.
    double outline[4] = {0, 0, -1, -1};
    float arDirection[3] = {0, 0, 0};
};

inline State& S() {
    static State* s = new State();
    return *s;
}

inline void Log(const std::string& e) {
    if (S().quiet.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> l(S().lock);
    S().journal.push_back(e);
}

inline std::vector<std::string> TakeJournal() {
    std::lock_guard<std::mutex> l(S().lock);
    std::vector<std::string> out;
    out.swap(S().journal);
    return out;
}

// The centre (y down) and pixel count of the opaque blue pixels a marker
// drew into a frame; false when there are none.
inline bool FindMarker(const host::Image& frame, float& x, float& y, int& count) {
    long sx = 0, sy = 0;
    count = 0;
    for (int row = 0; row < frame.height; ++row) {
        for (int col = 0; col < frame.width; ++col) {
            const uint32_t px = frame.At(col, row);
            if (host::Red(px) < 40 && host::Green(px) < 40 && host::Blue(px) > 215) {
                sx += col;
                sy += row;
                ++count;
            }
        }
    }
    if (count == 0) return false;
    x = static_cast<float>(sx) / count + 0.5f;
    y = static_cast<float>(sy) / count + 0.5f;
    return true;
}

inline std::string ThreadName() {
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

template <class Base>
class FakeLayerT : public Base {
public:
    FakeLayerT() { S().made++; }
    ~FakeLayerT() override { S().destroyed++; }
    VHRESULT QueryInterface(const CVString&, void** out) override {
        if (!out) return V_E_NOTIMPL;
        this->AddRef();
        *out = static_cast<CBaseLayer*>(this);
        return V_S_OK;
    }
    void Draw(CMapStatus& s, DRAW_TYPE type) override {
        if (!S().quiet.load(std::memory_order_relaxed)) Log("draw:" + name + ":" + std::to_string(static_cast<int>(type)));
        DrawMarker(s);
        if (S().redrawInDraw.load() && this->GetMapControl()) this->GetMapControl()->Update(39, 1000, 0);
        if (const int ms = S().drawSleepMs.load()) {
            S().sleepingDraws++;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            S().sleepingDraws--;
        }
    }
    // The marker's screen point under the view's current camera, seen from
    // the centre (cx, cy).
    bool Project(double x, double y, double cx, double cy, float& sx, float& sy) {
        IVMapbaseInterface* map = this->GetMapControl();
        std::shared_ptr<_tavmo_vi::RenderCamera> cam = map ? map->GetCurrentCamera() : nullptr;
        return cam && cam->world2Screen(static_cast<float>(x - cx), static_cast<float>(y - cy), 0.0f, sx, sy);
    }
    void DrawMarker(const CMapStatus& s) {
        std::lock_guard<std::mutex> g(markerLock);
        drawn = false;
        if (!marker) return;
        centreX = s.centerX;
        centreY = s.centerY;
        float sx = 0, sy = 0;
        if (!Project(markerX, markerY, centreX, centreY, sx, sy)) return;
        GLint view[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, view);
        GLfloat clear[4] = {0, 0, 0, 0};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(std::lround(sx)) - 4, view[3] - static_cast<GLint>(std::lround(sy)) - 4, 8, 8);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        if (!scissor) glDisable(GL_SCISSOR_TEST);
        drawn = true;
        drawnX = sx;
        drawnY = sy;
    }
    bool HitsMarker(const CVPoint& p) {
        double mx, my, cx, cy;
        {
            std::lock_guard<std::mutex> g(markerLock);
            if (!marker || !drawn) return false;
            mx = markerX;
            my = markerY;
            cx = centreX;
            cy = centreY;
        }
        float px = 0, py = 0, ox = 0, oy = 0;
        if (!Project(p.x, p.y, cx, cy, px, py) || !Project(mx, my, cx, cy, ox, oy)) return false;
        return std::fabs(px - ox) <= 4.0f && std::fabs(py - oy) <= 4.0f;
    }

    void DrawBefore() override {
        if (!S().quiet.load(std::memory_order_relaxed)) Log("before:" + name);
    }
    void DrawAfter() override {
        if (!S().quiet.load(std::memory_order_relaxed)) Log("after:" + name);
    }
    int Req(CMapStatus& s) override {
        std::lock_guard<std::mutex> g(reqLock);
        reqs++;
        lastReq = s;
        return 1;
    }
    using CBaseLayer::Req;
    CMapStatus LastReq() {
        std::lock_guard<std::mutex> g(reqLock);
        return lastReq;
    }
    void SetFocus(unsigned int a, int b, CVBundle&) override {
        Picked("focus:" + Tag() + ":" + std::to_string(a) + "," + std::to_string(b));
    }
    int GetNearlyObjID(CVBundle& result, CVPoint& p, unsigned int) override {
        if (HitsMarker(p)) {
            Picked("pick:" + Tag() + ":" + std::to_string(p.x) + "," + std::to_string(p.y));
            // One ranked candidate, as a marker layer answers.
            result = CVBundle();
            result.SetString(CVString("who"), CVString("marker"));
            CVBundle item;
            item.SetInt(CVString("dis"), 1);
            item.SetInt(CVString("ty"), 1);
            CVArray<CVBundle> set;
            set.Add(item);
            result.SetBundleArray(CVString("dataset"), set);
            return 1;
        }
        return Answer("pick:", result, p);
    }
    int GetNearlyObjID(CVBundle& result, CVPoint& p, unsigned int, CVPoint&) override {
        return Answer("pick4:", result, p);
    }
    void MouseEvent(int a, int b, int c) override {
        Picked("mouse:" + Tag() + ":" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
    }
    int IsPressedOnPopup(CMapStatus&, CVPoint&) override {
        std::lock_guard<std::mutex> g(S().lock);
        auto it = S().popups.find(Tag());
        return it == S().popups.end() ? 0 : it->second;
    }
    std::string Tag() {
        const CVString t = this->GetTag();
        std::string out;
        for (int i = 0; i < t.GetLength(); ++i) out += static_cast<char>(t.GetAt(i));
        return out;
    }
    static void Picked(const std::string& e) {
        if (S().quiet.load(std::memory_order_relaxed)) return;
        std::lock_guard<std::mutex> g(S().lock);
        S().picks.push_back(e);
    }
    int Answer(const char* kind, CVBundle& result, CVPoint& p) {
        const std::string tag = Tag();
        Picked(kind + tag + ":" + std::to_string(p.x) + "," + std::to_string(p.y));
        std::lock_guard<std::mutex> g(S().lock);
        auto it = S().hits.find(std::string(kind) == "pick4:" ? "compass4" : tag);
        if (it == S().hits.end() || !it->second.answer) return 0;
        result = it->second.bundle;
        return it->second.answer;
    }
    // Draws an 8 x 8 square of opaque blue centred on the world point (x, y)
    // in every later frame, through the view's camera; a pick whose world
    // point projects into the square answers {"who": "marker"} with one
    // "dataset" candidate.
    void ShowMarker(double x, double y) {
        std::lock_guard<std::mutex> g(markerLock);
        marker = true;
        markerX = x;
        markerY = y;
    }
    void HideMarker() {
        std::lock_guard<std::mutex> g(markerLock);
        marker = false;
    }
    // The marker's centre in the last frame (screen pixels, y down); false
    // when it was not drawn.
    bool MarkerPixel(float& x, float& y) {
        std::lock_guard<std::mutex> g(markerLock);
        x = drawnX;
        y = drawnY;
        return drawn;
    }

    void ClearLayer() override { clears++; }
    void OnBackGround() override { backgrounds++; }
    void RecycleMemory(int level) override { (level ? deepRecycles : lightRecycles)++; }

    std::string name;
    std::mutex markerLock;
    bool marker = false, drawn = false;
    double markerX = 0, markerY = 0;
    double centreX = 0, centreY = 0;  // of the last frame
    float drawnX = 0, drawnY = 0;
    std::atomic<int> clears{0};
    std::atomic<int> backgrounds{0};
    std::atomic<int> reqs{0};
    std::atomic<int> lightRecycles{0};
    std::atomic<int> deepRecycles{0};
    std::mutex reqLock;
    CMapStatus lastReq;
};

class FakeLayer : public FakeLayerT<CBaseLayer> {};

class FakeGridLayer : public FakeLayerT<IVBasemaplayerInterface> {
public:
    // Every frame counts as one with map content.
    void Draw(CMapStatus& s, DRAW_TYPE type) override {
        FakeLayerT<IVBasemaplayerInterface>::Draw(s, type);
        int none = -1;
        g_bTimeTestFirstFrameDraw.compare_exchange_strong(none, 0);
    }
    unsigned int GetBackgroundColor(CMapStatus&) override { return S().gridColour.load(); }
    void AddExtLayer(CBaseLayer* l) override {
        std::lock_guard<std::mutex> g(S().lock);
        S().extLayers.push_back(l);
    }
    void RemoveExtLayer(CBaseLayer* l) override {
        std::lock_guard<std::mutex> g(S().lock);
        for (auto it = S().extLayers.begin(); it != S().extLayers.end(); ++it)
            if (*it == l) {
                S().extLayers.erase(it);
                break;
            }
    }
};

class FakePoiMarkLayer : public FakeLayerT<IVBasemappoilayerInterface> {
public:
    void AddPoiMarkExtLayer(PoiMarkExtElement& e) override {
        std::lock_guard<std::mutex> g(S().lock);
        S().maskLayers.push_back(e.layer);
    }
    void RemovePoiMarkExtLayer(CBaseLayer* l) override {
        std::lock_guard<std::mutex> g(S().lock);
        for (auto it = S().maskLayers.begin(); it != S().maskLayers.end(); ++it)
            if (*it == l) {
                S().maskLayers.erase(it);
                break;
            }
    }
    void SetDestMapStatus(const CMapStatus& s, int flag) override {
        std::lock_guard<std::mutex> g(destLock);
        dests.push_back({s, flag});
    }
    // What SetDestMapStatus was told, oldest first; emptied.
    std::vector<std::pair<CMapStatus, int>> TakeDests() {
        std::lock_guard<std::mutex> g(destLock);
        std::vector<std::pair<CMapStatus, int>> out;
        out.swap(dests);
        return out;
    }

    std::mutex destLock;
    std::vector<std::pair<CMapStatus, int>> dests;
};

// The base indoor layer with a scripted focused upper outline.
class FakeIndoorLayer : public FakeLayerT<IVBasemapIndoorLayerInterface> {
public:
    int IsPointInFocusIDRUpOutlines(_VDPoint& p) override {
        std::lock_guard<std::mutex> g(S().lock);
        const double* o = S().outline;
        return p.x >= o[0] && p.x <= o[2] && p.y >= o[1] && p.y <= o[3] ? 1 : 0;
    }
    void GetCurrentBidAndFloor(CVString&, CVString&) override {}
};

// The indoor POI layer with a scripted precise hit test.
class FakeIndoorPoiLayer : public FakeLayerT<IVBasemapPoiIndoorLayerInterface> {
public:
    int GetNearlyObjIDPrecisely(CVBundle& result, _VDPoint& p, unsigned int) override {
        Picked("precise:" + std::to_string(static_cast<long long>(p.x)) + "," +
               std::to_string(static_cast<long long>(p.y)));
        std::lock_guard<std::mutex> g(S().lock);
        auto it = S().hits.find("precise");
        if (it == S().hits.end() || !it->second.answer) return 0;
        result = it->second.bundle;
        return it->second.answer;
    }
};

// Extension layers that are also AR walking routes.
class FakeWalkArLayer : public FakeLayerT<CLayerDefaults>, public IVWalkArRouteLayerInterface {
public:
    void GetWalkARRouteDirection(float& a, float& b, float& c) override {
        std::lock_guard<std::mutex> g(S().lock);
        a = S().arDirection[0];
        b = S().arDirection[1];
        c = S().arDirection[2];
    }
};

class FakeMapDataEngine final : public IVMapDataengineInterface {
public:
    FakeMapDataEngine() { S().engineMade++; }
    VHRESULT QueryInterface(const CVString&, void** out) override {
        if (!out) return V_E_NOTIMPL;
        AddRef();
        *out = static_cast<IVMapDataengineInterface*>(this);
        return V_S_OK;
    }
    int AddRef() override { return ++ref; }
    int Release() override {
        const int n = --ref;
        if (n == 0) {
            {
                std::lock_guard<std::mutex> g(S().lock);
                S().engineReleaseThread = ThreadName();
            }
            S().engineReleased++;
            _tavmo_vi::VDelete(this);
        }
        return n;
    }
    int Init(CVString cfg, CVString, CVString, CVString, CVString, CVString, const CVString&, const CVSize& view,
             int screenType, int, int, int, int) override {
        std::lock_guard<std::mutex> g(S().lock);
        S().engineInits++;
        S().cfgRoot = cfg;
        S().viewSize = view;
        S().screenType = screenType;
        return S().engineInitResult.load();
    }
    int OnCommand(EZVDBAction action, void* arg, void** out) override {
        std::function<int(int, void*, void**)> script;
        {
            std::lock_guard<std::mutex> g(S().lock);
            S().commands.push_back(static_cast<int>(action));
            script = S().commandScript;
        }
        return script ? script(static_cast<int>(action), arg, out) : 0;
    }
    void SetLowMemoryMode(int m) override { S().lowMemory = m; }
    std::atomic<int> ref{0};
};

class FakeStyleEngine final : public IVStyleInterface {
public:
    FakeStyleEngine() { S().made++; }
    ~FakeStyleEngine() { S().destroyed++; }
    VHRESULT QueryInterface(const CVString&, void** out) override {
        if (!out) return V_E_NOTIMPL;
        AddRef();
        *out = static_cast<IVStyleInterface*>(this);
        return V_S_OK;
    }
    int AddRef() override { return ++ref; }
    int Release() override {
        const int n = --ref;
        if (n == 0) _tavmo_vi::VDelete(this);
        return n;
    }
    void InitResParam(const CVString& res, const CVString&, int, unsigned int, float scale) override {
        std::lock_guard<std::mutex> g(S().lock);
        S().styleResPath = res;
        S().styleScale = scale;
    }
    bool UpdateMapStyle(int) override {
        S().styleUpdates++;
        return true;
    }
    int IsStyleInited() override { return 1; }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    // A copy of the template's text (NUL-terminated, freed with CVMem::Deallocate).
    int LoadXml(const CVString& name, unsigned char** out, EMAPSCENE) override {
        if (!out) return 0;
        std::string key;
        for (int i = 0; i < name.GetLength(); ++i) key += static_cast<char>(name.GetAt(i));
        std::lock_guard<std::mutex> g(S().lock);
        auto it = S().templates.find(key);
        if (it == S().templates.end()) return 0;
        auto* text = static_cast<unsigned char*>(CVMem::Allocate(it->second.size() + 1, __FILE__, __LINE__));
        if (!text) return 0;
        std::memcpy(text, it->second.c_str(), it->second.size() + 1);
        *out = text;
        return 1;
    }
    bool DecodeImageSize(const CVString& name, int& width, int& height, EMAPSCENE) override {
        std::string path;
        {
            std::lock_guard<std::mutex> g(S().lock);
            if (S().imageDir.empty() || name.IsEmpty()) return false;
            path = S().imageDir + "/";
        }
        for (int i = 0; i < name.GetLength(); ++i) {
            if (name.GetAt(i) == '/') return false;
            path += static_cast<char>(name.GetAt(i));
        }
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        unsigned char head[64];
        const size_t n = std::fread(head, 1, sizeof(head), f);
        std::fclose(f);
        return _tavmo_vi::ImageDecoderWH::DecodeImageSize(head, static_cast<int>(n), width, height);
    }
    // A 4x4 grey image for each name in the set.
    int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        std::string utf8;
        for (int i = 0; i < name.GetLength(); ++i) utf8 += static_cast<char>(name.GetAt(i));
        std::lock_guard<std::mutex> g(S().lock);
        S().loadedImages.push_back(utf8);
        if (!S().images.count(utf8)) return 0;
        image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 4, 4);
        image->AllocPixels();
        std::memset(image->GetPixels(), 0x80, 4 * 4 * 4);
        return 1;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    std::atomic<int> ref{0};
};

// The factory of one class id: fails while the id is in S().failing, answers
// not-implemented while it is in S().notBuilt.
template <class T>
VHRESULT Make(const char* clsid, const char* iid, const char* name, const CVString& askedIid, void** out) {
    if (!out || askedIid.Compare(CVString(iid)) != 0) return V_E_NOTIMPL;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (S().failing.count(clsid)) return V_E_FAIL;
        if (S().notBuilt.count(clsid)) return V_E_NOTIMPL;
    }
    T* t = _tavmo_vi::VNew<T>(1, __FILE__, __LINE__);
    if (!t) return V_E_NOTIMPL;
    if constexpr (std::is_base_of<CBaseLayer, T>::value) t->name = name;
    (void)name;
    return t->QueryInterface(CVString(iid), out);
}

#define MAPFAKES_FACTORY(Fn, T, clsid, iid, name) \
    inline VHRESULT Fn(const CVString& asked, void** out) { return Make<T>(clsid, iid, name, asked, out); }

MAPFAKES_FACTORY(GridFactory, FakeGridLayer, "tavmo_map_vbaselayer_0", "tavmo_map_vbaselayer_control", "basemap")
MAPFAKES_FACTORY(IndoorFactory, FakeLayer, "tavmo_map_vbaseindoorlayer_0", "tavmo_map_vbaseindoorlayer_control",
                 "baseindoor")
MAPFAKES_FACTORY(TrafficFactory, FakeLayer, "tavmo_map_vtrafficlayer_0", "tavmo_map_vtrafficlayer_control", "traffic")
MAPFAKES_FACTORY(HeatmapFactory, FakeLayer, "tavmo_map_vheatmaplayer_0", "tavmo_map_vheatmaplayer_control", "heatmap")
MAPFAKES_FACTORY(BarFactory, FakeLayer, "tavmo_map_vbarlayer_0", "tavmo_map_vbarlayer_control", "infobar")
MAPFAKES_FACTORY(PoiFactory, FakePoiMarkLayer, "tavmo_map_vbasepoilayer_0", "tavmo_map_vbasepoilayer_control",
                 "basepoi")
MAPFAKES_FACTORY(IndoorPoiFactory, FakeLayer, "tavmo_map_vbaseindoorpoilayer_0",
                 "tavmo_map_vbaseindoorpoilayer_control", "indoorpoi")
MAPFAKES_FACTORY(ExtensionFactory, FakeLayer, "tavmo_map_vextensionlayer_0", "tavmo_map_vextensionlayer_control",
                 "extension")
MAPFAKES_FACTORY(DynamicFactory, FakeLayer, "tavmo_map_vdynamicmaplayer_0", "tavmo_map_vdynamicmaplayer_control",
                 "dynamic")
MAPFAKES_FACTORY(ScriptedIndoorFactory, FakeIndoorLayer, "tavmo_map_vbaseindoorlayer_0",
                 "tavmo_map_vbaseindoorlayer_control", "baseindoor")
MAPFAKES_FACTORY(ScriptedIndoorPoiFactory, FakeIndoorPoiLayer, "tavmo_map_vbaseindoorpoilayer_0",
                 "tavmo_map_vbaseindoorpoilayer_control", "indoorpoi")
MAPFAKES_FACTORY(WalkArExtensionFactory, FakeWalkArLayer, "tavmo_map_vextensionlayer_0",
                 "tavmo_map_vextensionlayer_control", "extension")
MAPFAKES_FACTORY(DataEngineFactory, FakeMapDataEngine, "tavmo_map_vmapdata_0", "tavmo_map_vmapdata_engine", "")
MAPFAKES_FACTORY(StyleFactory, FakeStyleEngine, "tavmo_map_style_0", "tavmo_map_style_engine", "")

// Registers every fake into the running registry (ids already registered
// keep their factory).
inline void RegisterInto() {
    const struct {
        const char* clsid;
        VComFactoryFn fn;
    } rows[] = {
        {"tavmo_map_vbaselayer_0", &GridFactory},
        {"tavmo_map_vbaseindoorlayer_0", &IndoorFactory},
        {"tavmo_map_vtrafficlayer_0", &TrafficFactory},
        {"tavmo_map_vheatmaplayer_0", &HeatmapFactory},
        {"tavmo_map_vbarlayer_0", &BarFactory},
        {"tavmo_map_vbasepoilayer_0", &PoiFactory},
        {"tavmo_map_vbaseindoorpoilayer_0", &IndoorPoiFactory},
        {"tavmo_map_vextensionlayer_0", &ExtensionFactory},
        {"tavmo_map_vdynamicmaplayer_0", &DynamicFactory},
        {"tavmo_map_vmapdata_0", &DataEngineFactory},
        {"tavmo_map_style_0", &StyleFactory},
    };
    for (const auto& r : rows) CVComServer::ComRegist(CVString(r.clsid), r.fn);
}

// Starts the registry when needed and registers the fakes.
inline void Register() {
    CVComServer::InitComServer();
    RegisterInto();
}

// Registers the fakes and the controller's factory, starts the message bus
// and the map scheduler, and makes a controller through the registry with a
// size x size view. Null when a step fails.
inline CVMapControl* MakeView(int size) {
    Register();
    CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
    if (!_tavmo_vi::vi_map::CVMsg::GlobalInit()) return nullptr;
    CVMapSchedule* s = CVMapSchedule::GetInstance();
    for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId), CVString(CVMapControl::kInterfaceId), &out) !=
        V_S_OK)
        return nullptr;
    auto* control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
    CVBundle b, view;
    view.SetInt(CVString("cx"), size);
    view.SetInt(CVString("cy"), size);
    b.SetBundle(CVString("viewsize"), view);
    if (control->Init(b) != 1) return nullptr;
    return control;
}

}  // namespace mapfakes
