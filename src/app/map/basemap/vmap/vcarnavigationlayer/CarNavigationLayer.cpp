#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/style/StyleInterface.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

bool StartsWith(const CVString& text, const char* prefix) {
    const CVString p(prefix);
    if (text.GetLength() < p.GetLength()) return false;
    for (int i = 0; i < p.GetLength(); ++i)
        if (text.GetAt(i) != p.GetAt(i)) return false;
    return true;
}

}  // namespace

VHRESULT IVCarNavigationFactory::CreateInstance(const CVString& iid, void** out) {
    auto* layer = VNew<CZCarNavigationLayer>(1, __FILE__, __LINE__);
    if (!layer) {
        if (out) *out = nullptr;
        return V_E_NOTIMPL;
    }
    if (StartsWith(iid, CZCarNavigationLayer::kMinimapPrefix)) layer->SetMinimap(1);
    const VHRESULT st = layer->QueryInstance(iid, out);
    if (st != V_S_OK) {
        VDelete(layer);
        if (out) *out = nullptr;
    }
    return st;
}

// ---- data buffer ----

CZCarNavigationData::~CZCarNavigationData() { Release(); }

int CZCarNavigationData::SetData(int routeIndex, CVBundle& reply, CMapStatus& status, CVArray<_VPoint, _VPoint&>*,
                                 int redAbove) {
    currentRouteIndex = routeIndex;
    GetNaviCarPositionData(reply);
    CBaseLayer* owner = m_pOwnerLayer;
    // A refill gives back what the last fill took.
    ReleaseTextures();
    guidanceDataset.Clear();
    ClearGuidanceGeometry();
    GetNaviGuidanceLineData(reply);
    CalculateLine(status);
    IVStyleInterface* style = owner ? owner->GetStyle() : nullptr;
    if (!style) {
        CreateCarLogoSpeedNumTextureRes(redAbove);
        return 0;
    }
    const int ids[3] = {397, status.naviStatus.styleIndex() != 0 ? 770 : 772, 403};
    for (int id : ids) {
        auto* icon = static_cast<tagMapDisStyle*>(style->GetPointDrawParam(id));
        if (!icon || (icon->nKind != 0 && icon->nKind != 5)) continue;
        const CVString& key = static_cast<tagMapDisIconStyle*>(icon)->strImage;
        if (key.IsEmpty()) continue;
        if (owner->AddTextrueToGroup(key, icon, nullptr, owner->GetSceneMode())) m_textureKeys.push_back(key);
    }
    CreateCarLogoSpeedNumTextureRes(redAbove);
    return 0;
}

void CZCarNavigationData::CreateCarLogoSpeedNumTextureRes(int redAbove) {
    CBaseLayer* owner = m_pOwnerLayer;
    if (!owner || !speedKeys) return;
    // Checked before the conversion: NaN and huge values become 0.
    const int v = (speed >= 0.0 && speed <= 1000.0) ? static_cast<int>(speed) : 0;
    static tagMapDisFontStyle red = CarSpeedFont(0xff4138fdUL);
    static tagMapDisFontStyle blue = CarSpeedFont(0xfffc8438UL);
    const bool over = v > redAbove;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", v);
    char name[48];
    std::snprintf(name, sizeof(name), "carspeed_%s_%s", text, over ? "red" : "blue");
    const CVString key(name);
    // One reference per listed key: taken only when the list gains it.
    if (!speedKeys->Holds(key)) {
        const CVString number(text);
        if (!owner->AddTextrueToGroup(key, over ? &red : &blue, &number, static_cast<EMAPSCENE>(0))) return;
    }
    CVString evicted;
    if (speedKeys->Touch(key, &evicted)) owner->ReleaseTextrueFromGroup(evicted);
}

void CZCarNavigationData::GetNaviCarPositionData(CVBundle& reply) {
    const CVBundle* car = reply.GetBundle(CVString("carbundle"));
    if (!car) return;
    // m/s to km/h, formed in double and kept as a float.
    speed = static_cast<float>(static_cast<double>(car->GetFloat(CVString("originvel"))) * 3.6);
    gps = car->GetBool(CVString("gps")) ? 1 : 0;
    // Without a limit the car keeps "no limit" (an absent key read as 0
    // would turn every speed red).
    if (car->GetType(CVString("speed_limit")) != 0) speedLimit = car->GetFloat(CVString("speed_limit"));
    speedHide = car->GetBool(CVString("speed_hide")) ? 1 : 0;
    compassHide = car->GetBool(CVString("compass_hide")) ? 1 : 0;
    carHide = car->GetBool(CVString("car_hide")) ? 1 : 0;
    vdrMode = car->GetBool(CVString("vdr_mode")) ? 1 : 0;
    useIpoCar = car->GetBool(CVString("use_ipo_car")) ? 1 : 0;
}

bool SpeedTextureKeys::Holds(const CVString& key) const {
    std::lock_guard<std::mutex> l(m_mutex);
    return std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end();
}

bool SpeedTextureKeys::Touch(const CVString& key, CVString* evicted) {
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = std::find(m_keys.begin(), m_keys.end(), key);
    bool dropped = false;
    if (it != m_keys.end()) {
        m_keys.erase(it);
    } else if (static_cast<int>(m_keys.size()) >= kCapacity) {
        *evicted = m_keys.back();
        m_keys.pop_back();
        dropped = true;
    }
    m_keys.insert(m_keys.begin(), key);
    return dropped;
}

std::vector<CVString> SpeedTextureKeys::Take() {
    std::lock_guard<std::mutex> l(m_mutex);
    std::vector<CVString> out;
    out.swap(m_keys);
    return out;
}

std::vector<CVString> SpeedTextureKeys::Keys() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_keys;
}

void CZCarNavigationData::ReleaseTextures() {
    if (m_pOwnerLayer) {
        for (const CVString& key : m_textureKeys) m_pOwnerLayer->ReleaseTextrueFromGroup(key);
        if (!carToStartKey.IsEmpty()) m_pOwnerLayer->ReleaseTextrueFromGroup(carToStartKey);
    }
    m_textureKeys.clear();
    carToStartKey.Empty();
}

void CZCarNavigationData::Release() {
    ReleaseTextures();
    if (speedKeys && m_pOwnerLayer)
        for (const CVString& key : speedKeys->Take()) m_pOwnerLayer->ReleaseTextrueFromGroup(key);
    routes.clear();
    routeVersion = 0;
    drawEndReported = 0;
    currentRouteIndex = -1;
    highlightRouteIndex = -1;
    fastRouteIndex = -1;
    freeCarPosition[0] = freeCarPosition[1] = freeCarPosition[2] = 0.0;
    guideArrow.reset();
    guidanceDataset.Clear();
    ClearGuidanceGeometry();
}

// ---- layer ----

CZCarNavigationLayer::CZCarNavigationLayer() {
    m_dataA.m_pOwnerLayer = this;
    m_dataB.m_pOwnerLayer = this;
    m_dataA.speedKeys = &m_speedKeys;
    m_dataB.speedKeys = &m_speedKeys;
    InitRouteStyleIDMap();
    m_dataControl.InitDataControl(&m_dataA, &m_dataB, nullptr);
    m_originMutex.Create("LayerOriginDataMutex", 1);
    m_cacheMutex.Create("RoutesCacheMutex", 1);
    m_guideArrowMutex.Create("GuideArrowMutex", 1);
    m_ambulanceMutex.Create("AmbulanceDataMutex", 1);
    m_shapeIndicesMutex.Create("CurrentShapeIndices", 1);
    m_car = VNew<CNaviCarDrawObj>(1, __FILE__, __LINE__);
    if (m_car) m_car->SetOwnerLayer(this);
}

CZCarNavigationLayer::~CZCarNavigationLayer() {
    ClearLayer();
    ClearResCache();
    if (m_car) VDelete(m_car);
    m_car = nullptr;
    // The GL thread no longer draws this layer: the shown buffer goes too.
    m_dataA.Release();
    m_dataB.Release();
}

VHRESULT CZCarNavigationLayer::QueryInstance(const CVString& iid, void** out) {
    if (!out) return V_E_NOTIMPL;
    if (iid.Compare(CVString(kInterfaceId)) != 0 && iid.Compare(CVString(kMinimapInterfaceId)) != 0) {
        *out = nullptr;
        return V_E_NOTIMPL;
    }
    *out = static_cast<CBaseLayer*>(this);
    AddRef();
    return V_S_OK;
}

VHRESULT CZCarNavigationLayer::QueryInterface(const CVString& iid, void** out) { return QueryInstance(iid, out); }

void CZCarNavigationLayer::Show(int shown) {
    CBaseLayer::Show(shown);
    if (!shown) m_routeAnimationStartTime.store(0, std::memory_order_release);
}

void CZCarNavigationLayer::SetDataCallBackFunc(VLayerDataCallback callback) {
    m_callback.store(callback, std::memory_order_release);
}

int CZCarNavigationLayer::PointInRect(const CVRect& r, const _VPoint& p) {
    return (r.left <= p.x && p.x <= r.right && r.bottom <= p.y && p.y <= r.top) ? 1 : 0;
}

int CZCarNavigationLayer::Unhighlight(int styleId) const {
    if (!m_grayPassed.load(std::memory_order_acquire)) return styleId;
    if (styleId == 660 || styleId == 1042) return 803;
    if (styleId == 1126) return 1130;
    return 651;
}

int CZCarNavigationLayer::Req(CMapStatus& status) {
    VLayerDataCallback callback = m_callback.load(std::memory_order_acquire);
    if (!IsNeedLoad(status) || !callback) return 0;
    m_reqLevel = status.level;
    CVBundle bundle;
    bundle.SetInt(CVString("version"), RouteVersion());
    bundle.SetInt(CVString("jamVersion"), m_jamVersion);
    // The host's callback runs with none of the layer's locks held.
    if (!callback(bundle, reinterpret_cast<unsigned long>(this), m_callbackOut)) {
        SetNeedLoadState(LOAD_UPDATE);
        return 0;
    }
    const bool newVersion = bundle.GetInt(CVString("version")) != RouteVersion();
    const int count = bundle.GetInt(CVString("count"));
    if (newVersion && (count < 0 || count > kMaxRoutes)) {
        CVLog::Log(kLogWarn, "carnavi: reply refused, %d routes (at most %d)\n", count, kMaxRoutes);
        SetNeedLoadState(LOAD_UPDATE);
        return 0;
    }
    bool rebuilt = false;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* fill = static_cast<CZCarNavigationData*>(m_dataControl.GetBufferData(DATA_READY));
        if (!fill) return 0;
        SetNeedLoadState(LOAD_NONE);
        m_preFinish = bundle.GetBool(CVString("pre_finish")) ? 1 : 0;
        m_preOrder = bundle.GetBool(CVString("preorder")) ? 1 : 0;
        fill->fastRouteIndex = bundle.GetInt(CVString("route_fast_idx"));
        m_xray.store(bundle.GetBool(CVString("xray")) ? 1 : 0, std::memory_order_release);
        m_xrayAlpha.store(static_cast<float>(bundle.GetDouble(CVString("alpha"))), std::memory_order_release);
        m_xrayOffsetFactor.store(static_cast<float>(bundle.GetDouble(CVString("factor"))), std::memory_order_release);
        m_xrayOffsetUnits.store(static_cast<float>(bundle.GetDouble(CVString("units"))), std::memory_order_release);
        m_showStartEnd.store(bundle.GetBool(CVString("start_end")) ? 1 : 0, std::memory_order_release);
        m_grayPassed.store(bundle.GetBool(CVString("bgray")) ? 1 : 0, std::memory_order_release);

        rebuilt = ParseMRouteData(status, bundle) == 1;
        ParseMJamIndexData(status, bundle);
        if (status.naviStatus.smallMap() == 0) CalculateGuideArrow(status);
        fill->guideArrow = GuideArrow();

        fill->currentRouteIndex = CurrentRouteIndex();
        fill->highlightRouteIndex = HighlightRouteIndex();
        if (fill->routeVersion != RouteVersion()) fill->drawEndReported = 0;
        fill->routeVersion = RouteVersion();
        UpdateMCurrentShapeIndices(bundle);

        m_freeMode.store(bundle.GetBool(CVString("free_flag")) ? 1 : 0, std::memory_order_release);
        fill->freeCarPosition[0] = fill->freeCarPosition[1] = fill->freeCarPosition[2] = 0.0;
        const int current = CurrentRouteIndex();
        if (FreeMode() && current >= 0 && current < 3) {
            CVMutexLock origin(m_originMutex);
            const CVArray<_VPoint, _VPoint&>& starts = m_routeStartPoints[current];
            if (starts.GetSize() > 0) {
                fill->freeCarPosition[0] = starts[0].x;
                fill->freeCarPosition[1] = starts[0].y;
            }
        }

        float level = status.level;
        if (CMapControlLink::Pin map = PinMapControl()) level = map->GetMapStatus(1).level;
        const int key = NaviFastMath::LevelKey(level);
        bool cached;
        {
            CVMutexLock cache(m_cacheMutex);
            cached = m_routesCache.count(key) != 0;
        }
        if (!cached)
            CalculateMRoute(key, _VPointF3{static_cast<float>(status.centerX), static_cast<float>(status.centerY),
                                           static_cast<float>(status.centerZ)});
        if (ParseAmbulanceData(status, bundle)) ProjectAmbulancePoint(CurrentCachedRoute());
        ParseRCFCarData(status, bundle);
        fill->SetData(current, bundle, status, m_routeStartPoints, m_speedRedAbove);
        m_dataControl.SwapBuffers();
    }
    if (rebuilt) {
        PublishRouteShapes(false);
        if (m_postAnimationEnd.exchange(0)) PostAnimationEnd();
    }
    return 1;
}

CZCarNavigationData* CZCarNavigationLayer::ShownData() {
    return static_cast<CZCarNavigationData*>(m_dataControl.GetBufferData(DATA_SHOWN));
}

int CZCarNavigationLayer::GetDrawNavigationData(CMapStatus& status) {
    if (!IsShown()) return 0;
    int flag = 0;
    m_drawData = static_cast<CZCarNavigationData*>(m_dataControl.GetShowData(status, flag));
    return m_drawData ? 1 : 0;
}

bool CZCarNavigationLayer::TrafficShown() {
    IVMapbaseInterface* map = GetMapControl();
    if (!map) return false;
    const unsigned long id = map->GetLayerIDByTag(CVString("traffic"));
    if (id == 0 || id == static_cast<unsigned long>(-1)) return false;
    return reinterpret_cast<CBaseLayer*>(id)->IsShown() != 0;
}

void CZCarNavigationLayer::Draw(CMapStatus& status, DRAW_TYPE pass) {
    if (!IsShown()) {
        ReleaseImageRes();
        if (!IsShown()) return;
    }
    // A cleared layer's shown buffer goes before a new one can switch in.
    if (m_releaseShown.exchange(0, std::memory_order_acq_rel))
        if (CZCarNavigationData* shown = ShownData()) shown->Release();
    if (!GetDrawNavigationData(status)) return;
    if (!GetRenderEngine()) {
        m_drawData = nullptr;
        return;
    }
    if (!m_renderReady) InitRenderResources();

    const int key = NaviFastMath::LevelKey(status.level);
    if (m_drawData->routeVersion == RouteVersion() || m_drawData->routes.empty()) {
        CVMutexLock cache(m_cacheMutex);
        auto it = m_routesCache.lower_bound(key);
        if (it != m_routesCache.end()) m_drawData->routes = it->second;
    }
    m_lastDrawTypes.assign(1, 0);
    if (XRay() && NaviFastMath::RoundHalfAway(status.level) >= 18.0 && !TrafficShown()) m_lastDrawTypes = {1, 2};
    // Pass 3: the routes that are not selected; pass 1: the selected one on top.
    const bool arrowMode = status.naviStatus.naviState() == 1;
    if (pass == 3) {
        DrawRoute(m_drawData, status, 0, m_lastDrawTypes);
        if (arrowMode) DrawGuideArrowShadows(status, m_drawData->guideArrow, m_lastDrawTypes);
    }
    if (pass == 1) {
        if (m_car) {
            m_car->RunCarAnimation(status);
            if (m_lastDrawTypes.size() > 1) {
                const int current = m_drawData->currentRouteIndex;
                const VVector<int> indices = ShapeIndices(current);
                if (current >= 0 && current < static_cast<int>(m_drawData->routes.size()) && !indices.empty())
                    m_car->InterpolateCarHeight(m_drawData->routes[static_cast<size_t>(current)], indices);
            }
        }
        if (arrowMode) {
            CalculateGuideArrowSurfaces(status, m_drawData->guideArrow);
            DrawGuideArrow(status, m_drawData->guideArrow, m_lastDrawTypes);
        }
        DrawRoute(m_drawData, status, 1, m_lastDrawTypes);
    }
    if (pass == 2) {
        if (arrowMode && m_showStartEnd.load(std::memory_order_acquire)) DrawStartToEndPointLine(status);
        if (arrowMode && FreeMode() && status.naviStatus.words[3] == 0) DrawCarToRouteStartLine(status);
        DrawAmbulance(status);
        DrawPrecisionHalo(status);
        DrawRCFCar(status);
    }
    if (pass == 2 && m_car && !m_forecastCarValid.load(std::memory_order_acquire)) {
        m_car->SetDrawTypes(m_carDrawTypes);
        m_car->SetXRay(m_xrayAlpha.load(), m_xrayOffsetFactor.load(), m_xrayOffsetUnits.load());
        m_car->Draw(m_drawData, status);
    }
    if (!m_drawData->routes.empty() && m_drawData->drawEndReported == 0 && !AnimationRunning())
        m_drawData->drawEndReported = 1;
    m_drawData = nullptr;
}

void CZCarNavigationLayer::ClearLayer() {
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (auto* fill = static_cast<CZCarNavigationData*>(m_dataControl.GetBufferData(DATA_READY))) fill->Release();
        m_releaseShown.store(1, std::memory_order_release);
        ResetRouteModel();
        {
            CVMutexLock origin(m_originMutex);
            m_jamVersion = 0;
            m_routeMD5List.clear();
            m_routeJamList.clear();
            for (auto& s : m_routeStartPoints) s.RemoveAll();
            for (auto& b : m_routeBlockBoxes) b.clear();
        }
        {
            CVMutexLock cache(m_cacheMutex);
            m_routesCache.clear();
        }
        {
            CVMutexLock indices(m_shapeIndicesMutex);
            m_currentShapeIndices.clear();
        }
        {
            CVMutexLock ambulance(m_ambulanceMutex);
            m_ambulance = AmbulanceState();
        }
        m_routeAnimationStartTime.store(0, std::memory_order_release);
    }
    ClearResCache();
    PublishRouteShapes(true);
    Updata();
}

void CZCarNavigationLayer::InitRenderResources() {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || m_renderReady) return;
    struct Row {
        eKShaderType shader;
        CompareFunction depth;
        StencilOperation pass;
        uint32_t mask;
        CullMode cull;
    };
    const CompareFunction kAlways = eCompareAlways, kGreater = eCompareGreater, kLessEqual = eCompareLessEqual;
    const eKShaderType kTex = eKShaderPositionTexturePureColor, kTexAlpha = eKShaderPositionTexturePureColorAlphaTest;
    const Row rows[kRenderSetCount] = {
        {kTex, kAlways, eStencilReplace, 0x40, eCullNone},      {kTex, kGreater, eStencilReplace, 0x40, eCullNone},
        {kTex, kLessEqual, eStencilReplace, 0x40, eCullNone},   {kTex, kAlways, eStencilReplace, 0x60, eCullBack},
        {kTex, kGreater, eStencilReplace, 0x60, eCullBack},     {kTex, kLessEqual, eStencilReplace, 0x60, eCullBack},
        {kTex, kAlways, eStencilReplace, 0x20, eCullBack},      {kTex, kGreater, eStencilReplace, 0x20, eCullBack},
        {kTex, kLessEqual, eStencilReplace, 0x20, eCullBack},   {kTexAlpha, kAlways, eStencilReplace, 0x40, eCullNone},
        {kTexAlpha, kGreater, eStencilReplace, 0x40, eCullNone}, {kTexAlpha, kLessEqual, eStencilReplace, 0x40, eCullNone},
        {kTex, kAlways, eStencilKeep, 0x80, eCullNone},
    };
    for (int i = 0; i < kRenderSetCount; ++i) {
        RenderPiplineDescriptor p;
        p.shaderType = rows[i].shader;
        p.colorAttachment.blendingEnabled = true;
        DepthStencilDescriptor d;
        d.depthCompareFunction = rows[i].depth;
        d.depthWriteEnabled = true;
        d.stencilEnabled = true;
        d.stencilCompareFunction = eCompareNotEqual;
        d.stencilFailureOperation = eStencilKeep;
        d.depthFailureOperation = eStencilKeep;
        d.depthStencilPassOperation = rows[i].pass;
        d.readMask = d.writeMask = rows[i].mask;
        m_states[i].pipeline = engine->createRenderPipelineWithDescriptor(p);
        m_states[i].depthStencil = engine->createDepthStencilWithDescriptor(d);
        m_states[i].polygonOffsetFactor = m_states[i].polygonOffsetUnits = 0.0f;
        m_states[i].cullMode = rows[i].cull;
    }
    m_nodePositions = engine->createBufferWithLength(48, eStorageModeMemory);
    m_nodeTexCoords = engine->createBufferWithLength(32, eStorageModeMemory);
    m_mvpUniform = engine->createUniformBufferWithSize(64);
    m_colourUniform = engine->createUniformBufferWithSize(16);
    m_nodeUniform = engine->createUniformBufferWithSize(32);
    SamplerDescriptor sd;
    sd.wrapS = eWrapClampToEdge;
    sd.wrapT = eWrapRepeat;
    m_routeSampler = engine->createSamplerWithDescriptor(sd);
    sd.wrapT = eWrapClampToEdge;
    m_nodeSampler = engine->createSamplerWithDescriptor(sd);
    m_renderReady = 1;
}

int CZCarNavigationLayer::GetNavigationLayerCarPosition(CMapStatus& status, _VPointF3& pos) {
    if (!m_car) return 0;
    status = m_car->CarStatus();
    pos = _VPointF3{static_cast<float>(status.centerX), static_cast<float>(status.centerY),
                    static_cast<float>(status.centerZ)};
    return 1;
}

int CZCarNavigationLayer::SetCarImageToMap(unsigned int width, unsigned int height, unsigned char* data,
                                           unsigned int length, unsigned int format) {
    return m_car ? m_car->SetCarImageToMap(width, height, data, length, format) : 0;
}

void CZCarNavigationLayer::ClearCarImage() {
    if (m_car) m_car->ClearCarImage();
}

void CZCarNavigationLayer::SetAnimationGlobalSwitch(int on) {
    if (m_car) m_car->SetAnimationGlobalSwitch(on);
}

void CZCarNavigationLayer::ClearResCache() {
    m_texCache.clear();
    if (m_car) m_car->ClearResCache();
}

CVArray<_VPoint, _VPoint&> CZCarNavigationLayer::StartPoints(int route) {
    CVArray<_VPoint, _VPoint&> out;
    if (route < 0 || route >= 3) return out;
    CVMutexLock origin(m_originMutex);
    out.Copy(m_routeStartPoints[route]);
    return out;
}

VVector<int> CZCarNavigationLayer::ShapeIndices(int route) {
    CVMutexLock indices(m_shapeIndicesMutex);
    if (route < 0 || route >= static_cast<int>(m_currentShapeIndices.size())) return {};
    return m_currentShapeIndices[static_cast<size_t>(route)];
}

std::vector<int> CZCarNavigationLayer::CachedKeys() {
    std::vector<int> keys;
    CVMutexLock cache(m_cacheMutex);
    for (const auto& e : m_routesCache) keys.push_back(e.first);
    return keys;
}

RouteList CZCarNavigationLayer::CachedRoutes(int key) {
    CVMutexLock cache(m_cacheMutex);
    auto it = m_routesCache.find(key);
    return it == m_routesCache.end() ? RouteList() : it->second;
}
