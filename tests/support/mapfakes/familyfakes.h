// A style engine, a data engine and a layer of each family, registered under
// the real class ids before the shared fakes; each records its calls with
// the calling thread's name.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/style/StyleInterface.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VMem.h"

namespace familyfakes {

inline std::string Utf8(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

// One recorded call: "<what>" and the thread that made it.
struct Call {
    std::string what;
    std::string thread;
};

struct Record {
    std::mutex lock;
    std::vector<Call> calls;
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> l(lock);
        calls.push_back({what, mapfakes::ThreadName()});
    }
    std::vector<Call> Take() {
        std::lock_guard<std::mutex> l(lock);
        std::vector<Call> out;
        out.swap(calls);
        return out;
    }
};

// What the fakes do and record.
struct World {
    Record style;  // "SetTheme(n)", "SetMapSence(n)", "SetCustomStyleEnable(n)"
    Record data;   // "119:<theme>", "1101:<url>", "803:<type>:<uid>", "1504:...", "1505:<filter>", "<n>"
    Record layers; // per layer: "<name>:<operation>..."
    std::atomic<int> refusedTheme{99};
    std::atomic<int> customChanged{1};
    std::atomic<int> customEnabled{0};
    std::atomic<unsigned int> gridRGBA{0xFF0000FFu};  // r, g, b, a from the lowest byte
    std::atomic<int> drawSleepMs{0};
    std::atomic<int> inDraw{0};
    std::atomic<int> commandResult{7};
};

inline World& L() {
    static World* w = new World();
    return *w;
}

// The counted component shape of an engine fake T of interface I.
template <class T, class I>
class Counted : public I {
public:
    VHRESULT QueryInterface(const CVString&, void** out) override {
        if (!out) return V_E_NOTIMPL;
        AddRef();
        *out = static_cast<I*>(this);
        return V_S_OK;
    }
    int AddRef() override { return ++ref; }
    int Release() override {
        const int n = --ref;
        if (n == 0) _tavmo_vi::VDelete(static_cast<T*>(this));
        return n;
    }
    std::atomic<int> ref{0};
};

class LookStyle final : public Counted<LookStyle, IVStyleInterface> {
public:
    int SetTheme(int theme) override {
        L().style.Add("SetTheme(" + std::to_string(theme) + ")");
        return theme == L().refusedTheme.load() ? 0 : 1;
    }
    void SetMapSence(EMAPSCENE scene) override { L().style.Add("SetMapSence(" + std::to_string(scene) + ")"); }
    int InitCustomStyle(const CVString&, const CVString&, int& changed) override {
        changed = L().customChanged.load();
        return 1;
    }
    void SetCustomStyleEnable(int v) override {
        L().style.Add("SetCustomStyleEnable(" + std::to_string(v) + ")");
        L().customEnabled = v;
    }
    int GetCustomStyleEnable() const override { return L().customEnabled.load(); }
    int IsStyleInited() override { return 1; }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    // A 4x4 image of each base texture: the grid in gridRGBA, the others grey.
    int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        const std::string n = Utf8(name);
        static const char* const kNames[] = {"background_grid.png", "road.png", "roadhalo.png", "roadhat.png",
                                             "roadhalohat.png"};
        bool known = false;
        for (const char* k : kNames) known = known || n == k;
        if (!known) return 0;
        image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 4, 4);
        image->AllocPixels();
        unsigned char* px = image->GetPixels();
        const unsigned int rgba = n == "background_grid.png" ? L().gridRGBA.load() : 0xFF808080u;
        for (int i = 0; i < 16; ++i) std::memcpy(px + 4 * i, &rgba, 4);
        return 1;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
};

class LookData final : public Counted<LookData, IVMapDataengineInterface> {
public:
    int Init(CVString, CVString, CVString, CVString, CVString, CVString, const CVString&, const CVSize&, int, int,
             int, int, int) override {
        return 1;
    }
    int OnCommand(EZVDBAction action, void* in, void** out) override {
        const int n = static_cast<int>(action);
        std::string what = std::to_string(n);
        if (n == 119 && in) what += ":" + std::to_string(*static_cast<int*>(in));
        if (n == 1101 && in) what += ":" + Utf8(*static_cast<CVString*>(in));
        if (n == 803 && in) {
            // The type through in, the uid through out (as the heat-map store reads them).
            what += ":" + std::to_string(*static_cast<int*>(in));
            what += ":" + (out && *out ? Utf8(*static_cast<CVString*>(*out)) : std::string());
            out = nullptr;
        }
        if ((n == 1504 || n == 1505) && in) {
            auto* c = static_cast<VUniversalLayerCommand*>(in);
            what += ":" + Utf8(c->text);
            if (n == 1504)
                for (int v : {c->collision, c->aggregated, c->styleId, c->levelFrom, c->levelTo, c->radius})
                    what += ":" + std::to_string(v);
        }
        if (out) what += ":out";
        L().data.Add(what);
        return L().commandResult.load();
    }
};

// A layer of family Base recording its calls as "<name>:<call>".
template <class Base>
class LookLayer : public Base {
public:
    VHRESULT QueryInterface(const CVString&, void** out) override {
        if (!out) return V_E_NOTIMPL;
        this->AddRef();
        *out = static_cast<CBaseLayer*>(this);
        return V_S_OK;
    }
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus&) override { return 1; }
    using Base::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using Base::GetNearlyObjID;
    void ClearLayer() override { Rec("ClearLayer"); }
    void SetSceneMode(EMAPSCENE scene) override {
        CBaseLayer::SetSceneMode(scene);
        Rec("SetSceneMode(" + std::to_string(scene) + ")");
    }
    void Rec(const std::string& what) { L().layers.Add(name + ":" + what); }
    std::string name;
};

class LookGrid : public LookLayer<IVBasemaplayerInterface> {
public:
    void CancelTask() override { Rec("CancelTask"); }
    void ShowSatelliteMap(int a, int b) override {
        Rec("ShowSatelliteMap(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
    void SetDEMEnable(int v) override { dem = v; }
    int GetDEMEnable() const override { return dem; }
    void SetDrawHouseHeightEnable(int v) override { house = v; }
    int GetDrawHouseHeightEnable() override { return house; }
    unsigned int GetBackgroundColor(CMapStatus&) override { return 0xFF000000u; }
    // Draws the controller's background-grid texture over (64, 64)-(192, 192).
    void Draw(CMapStatus&, DRAW_TYPE type) override {
        if (type != 0) return;
        L().inDraw = 1;
        if (const int ms = L().drawSleepMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        L().inDraw = 0;
        auto* c = dynamic_cast<CVMapControl*>(GetMapControl());
        auto renderer = GetTextureRenderer();
        std::shared_ptr<_tavmo_vi::RenderTexture> grid = c ? c->BaseTexture(0) : nullptr;
        if (!renderer || !grid) return;
        _VPointF3 v[4] = {{64, 64, 0}, {64, 192, 0}, {192, 192, 0}, {192, 64, 0}};
        _VPointF2 tc[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        const float m[16] = {2.0f / 256, 0, 0, 0, 0, 2.0f / 256, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        renderer->Draw(grid, v, tc, 4, m);
    }
    std::atomic<int> dem{0};
    std::atomic<int> house{1};
};

class LookPoi : public LookLayer<IVBasemappoilayerInterface> {
public:
    void ShowSatelliteMap(int a, int b) override {
        Rec("ShowSatelliteMap(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
    void SetRecommendPOIScene(RECOMMEND_POI_SCENE s) override { Rec("SetRecommendPOIScene(" + std::to_string(s) + ")"); }
    void ShowStreetMap(int s) override { Rec("ShowStreetMap(" + std::to_string(s) + ")"); }
    void EnablePOIAnimation(int v) override { Rec("EnablePOIAnimation(" + std::to_string(v) + ")"); }
    int GetPoiMarkData(CVBundle& b, CVRect&) override {
        Rec("GetPoiMarkData");
        b.SetInt(CVString("marks"), 2);
        return 1;
    }
};

class LookTraffic : public LookLayer<IVTrafficlayerInterface> {
public:
    int SetItsPreTime(int a, int b, int c) override {
        Rec("SetItsPreTime(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")");
        pre[0] = a;
        pre[1] = b;
        pre[2] = c;
        return 1;
    }
    void GetItsPreTime(int& a, int& b, int& c) override {
        a = pre[0];
        b = pre[1];
        c = pre[2];
    }
    void ForceWebReq() override { Rec("ForceWebReq"); }
    std::atomic<int> pre[3] = {{1}, {8}, {30}};
};

class LookHeatmap : public LookLayer<IVHeatmaplayerInterface> {};

class LookBar : public LookLayer<IVBarLayerInterface> {
public:
    int GetMapBarData(CVBundle& b) override {
        if (!barUid) return 0;
        b.SetString(CVString("uid"), CVString("bar-1"));
        return 1;
    }
    std::atomic<int> barUid{1};
};

class LookIndoor : public LookLayer<IVBasemapIndoorLayerInterface> {
public:
    int SwitchBaseIndoorMapFloor(CVString& floor, CVString) override {
        Rec("SwitchBaseIndoorMapFloor(" + Utf8(floor) + ")");
        return switchResult.load();
    }
    int GetFocusedBaseIndoorMapInfo(CVBundle& b) override {
        if (!focused) return 0;
        b.SetString(CVString("curfloor"), CVString("F2"));
        return 1;
    }
    void RunIndoorAnimate() override { Rec("RunIndoorAnimate"); }
    void GetCurrentBidAndFloor(CVString&, CVString&) override {}
    std::atomic<int> switchResult{0};
    std::atomic<int> focused{0};
};

class LookItem : public LookLayer<IVItemlayerInterface> {
public:
    int AddItemData(const CVBundle& b) override {
        Rec("AddItemData(" + Utf8(b.GetStringOr(CVString("id"))) + ")");
        lastBundle = &b;
        return 1;
    }
    int RemoveItemData(const CVBundle& b, int flag) override {
        Rec("RemoveItemData(" + Utf8(b.GetStringOr(CVString("id"))) + "," + std::to_string(flag) + ")");
        return 1;
    }
    int GetVisibleData(CVBundle& b) override {
        b.SetInt(CVString("visible"), 3);
        return 1;
    }
    std::atomic<const CVBundle*> lastBundle{nullptr};
};

class LookOverlay : public LookLayer<IVSDKLayerInterface> {
public:
    void AddOneItem(CVBundle const& b, CMapStatus& s) override {
        Rec("AddOneItem(" + Utf8(b.GetStringOr(CVString("id"))) + "," + std::to_string(static_cast<int>(s.level * 10)) +
            ")");
    }
    void RemoveOneItem(CVBundle const& b) override { Rec("RemoveOneItem(" + Utf8(b.GetStringOr(CVString("id"))) + ")"); }
    void UpdateOneItem(CVBundle const& b, CMapStatus&) override {
        Rec("UpdateOneItem(" + Utf8(b.GetStringOr(CVString("id"))) + ")");
    }
};

class LookTiles : public LookLayer<IVSDKTilelayerInterface> {
public:
    int InitSDKTileDataEngine(CVBundle& b) override {
        Rec("InitSDKTileDataEngine(" + Utf8(b.GetStringOr(CVString("tmpdataroot"))) + ")");
        return 5;
    }
    int UpdateSDKTilePara(CVBundle&) override {
        Rec("UpdateSDKTilePara");
        return 6;
    }
    int CleanSDKTileDataCache() override {
        Rec("CleanSDKTileDataCache");
        return 8;
    }
    void SetSDKTileData(CVBundle&) override { Rec("SetSDKTileData"); }
};

class LookLocation : public LookLayer<IVLocationlayerInterface> {
public:
    int SetLocationData(CVBundle&) override {
        Rec("SetLocationData");
        return 1;
    }
    int ClearLocationData() override {
        Rec("ClearLocationData");
        return 1;
    }
    int BeginLocationAnimation() override {
        Rec("BeginLocationAnimation");
        return 1;
    }
};

class LookPlain : public LookLayer<CBaseLayer> {};

template <class T>
VHRESULT MakeLayer(const char* iid, const char* name, const CVString& asked, void** out) {
    if (!out || asked.Compare(CVString(iid)) != 0) return V_E_NOTIMPL;
    T* t = _tavmo_vi::VNew<T>(1, __FILE__, __LINE__);
    if (!t) return V_E_NOTIMPL;
    t->name = name;
    return t->QueryInterface(asked, out);
}

template <class T>
VHRESULT MakeEngine(const char* iid, const CVString& asked, void** out) {
    if (!out || asked.Compare(CVString(iid)) != 0) return V_E_NOTIMPL;
    T* t = _tavmo_vi::VNew<T>(1, __FILE__, __LINE__);
    if (!t) return V_E_NOTIMPL;
    return t->QueryInterface(asked, out);
}

#define LOOK_LAYER(Fn, T, iid, name) \
    inline VHRESULT Fn(const CVString& asked, void** out) { return MakeLayer<T>(iid, name, asked, out); }

LOOK_LAYER(GridFactory, LookGrid, "tavmo_map_vbaselayer_control", "basemap")
LOOK_LAYER(PoiFactory, LookPoi, "tavmo_map_vbasepoilayer_control", "basepoi")
LOOK_LAYER(TrafficFactory, LookTraffic, "tavmo_map_vtrafficlayer_control", "traffic")
LOOK_LAYER(HeatmapFactory, LookHeatmap, "tavmo_map_vheatmaplayer_control", "heatmap")
LOOK_LAYER(BarFactory, LookBar, "tavmo_map_vbarlayer_control", "infobar")
LOOK_LAYER(IndoorFactory, LookIndoor, "tavmo_map_vbaseindoorlayer_control", "indoor")
LOOK_LAYER(IndoorPoiFactory, LookPlain, "tavmo_map_vbaseindoorpoilayer_control", "indoorpoi")
LOOK_LAYER(ItemFactory, LookItem, "tavmo_map_vitemlayer_control", "item")
LOOK_LAYER(OverlayFactory, LookOverlay, "tavmo_map_vsdklayer_control", "overlay")
LOOK_LAYER(TilesFactory, LookTiles, "tavmo_map_vsdktilelayer_control", "sdktile")
LOOK_LAYER(LocationFactory, LookLocation, "tavmo_map_vlocationlayer_control", "location")
LOOK_LAYER(WalkFactory, LookPlain, "tavmo_map_vwalknavilayer_control", "walknavi")

inline VHRESULT StyleFactory(const CVString& asked, void** out) {
    return MakeEngine<LookStyle>("tavmo_map_style_engine", asked, out);
}
inline VHRESULT DataFactory(const CVString& asked, void** out) {
    return MakeEngine<LookData>("tavmo_map_vmapdata_engine", asked, out);
}

// Registers these fakes first, then the shared ones for the other ids.
inline void Register() {
    CVComServer::InitComServer();
    const struct {
        const char* clsid;
        VComFactoryFn fn;
    } rows[] = {
        {"tavmo_map_vbaselayer_0", &GridFactory},
        {"tavmo_map_vbasepoilayer_0", &PoiFactory},
        {"tavmo_map_vtrafficlayer_0", &TrafficFactory},
        {"tavmo_map_vheatmaplayer_0", &HeatmapFactory},
        {"tavmo_map_vbarlayer_0", &BarFactory},
        {"tavmo_map_vbaseindoorlayer_0", &IndoorFactory},
        {"tavmo_map_vbaseindoorpoilayer_0", &IndoorPoiFactory},
        {"tavmo_map_vitemlayer_0", &ItemFactory},
        {"tavmo_map_vsdklayer_0", &OverlayFactory},
        {"tavmo_map_vsdktilelayer_0", &TilesFactory},
        {"tavmo_map_vlocationlayer_0", &LocationFactory},
        {"tavmo_map_vwalknavilayer_0", &WalkFactory},
        {"tavmo_map_style_0", &StyleFactory},
        {"tavmo_map_vmapdata_0", &DataFactory},
    };
    for (const auto& r : rows) CVComServer::ComRegist(CVString(r.clsid), r.fn);
    mapfakes::RegisterInto();
}

// The calls of one record whose text starts with prefix.
inline std::vector<Call> Matching(const std::vector<Call>& calls, const std::string& prefix) {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.what.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

inline std::vector<std::string> Whats(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.what);
    return out;
}

}  // namespace familyfakes
