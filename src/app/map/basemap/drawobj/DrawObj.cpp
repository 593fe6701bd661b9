#include "app/map/basemap/drawobj/DrawObj.h"

#include <cmath>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"

#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

constexpr float kFadeMs = 500.0f;
constexpr unsigned int kFadeHeadStartMs = 200;

}  // namespace

CDrawObj::CDrawObj()
    : m_pLayer(nullptr),
      m_fOrder(0.0f),
      m_nGroupKey(-1),
      m_ptOrigin{0.0, 0.0},
      m_nLevel(0),
      m_bDepthTest(0),
      m_bNoDepthWrite(0),
      m_nAnimMode(0),
      m_nFadeStartTick(0),
      m_fAlpha(0.0f),
      m_bDeferred(false),
      m_nUserFlag(0) {}

CDrawObj::~CDrawObj() {
    Release();
    for (int i = 0; i < m_arrPartLists.GetSize(); ++i) VDelete(m_arrPartLists[i]);
    m_arrPartLists.RemoveAll();
}

void CDrawObj::Calculate(CZVDBGeoLayer*, unsigned int, EMAPSTYLEMODE, EMAPSCENE) {}

uint64_t CDrawObj::TileDataKey(const CZVDBID& id) {
    const CVRect& b = id.m_rcBound;
    const int bottom = b.top < b.bottom ? b.top : b.bottom;
    // Offset so that negative coordinates sort below positive ones.
    const auto biased = [](int v) { return static_cast<uint64_t>(static_cast<uint32_t>(v) ^ 0x80000000u); };
    return biased(bottom) << 32 | biased(b.left);
}

void CDrawObj::Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) {
    m_ptOrigin = origin;
    m_pLayer = layer;
    m_nLevel = level;
    m_fOrder = order;
}

void CDrawObj::FormatVBOKey(CZVDBID*, int) {}

void CDrawObj::UpateAnimation() {
    if (!(m_fAlpha < 1.0f)) return;
    const unsigned int now = V_GetTickCount();
    if (m_fAlpha == 0.0f) m_nFadeStartTick = V_GetTickCount() - kFadeHeadStartMs;
    const unsigned int elapsed = now - m_nFadeStartTick;
    if (elapsed > static_cast<unsigned int>(kFadeMs)) {
        m_fAlpha = 1.0f;
        return;
    }
    if (m_pLayer) {
        if (IVMapbaseInterface* map = m_pLayer->GetMapControl()) map->Update(39, 102, 0);
    }
    m_fAlpha = static_cast<float>(elapsed) / kFadeMs;
}

int CDrawObj::GetSceneTracer(int defaultMask, const std::vector<SceneTracer>* tracers) const {
    if (!tracers || tracers->empty() || !m_pLayer) return defaultMask;
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!style) return defaultMask;
    const int attr = style->GetMapSceneAttr();
    for (const SceneTracer& t : *tracers) {
        if (t.nSceneAttr == attr) return t.nMask;
    }
    return defaultMask;
}

double CDrawObj::WrapOriginX(double originX, double centreX) {
    if (originX < -10018514.0 && centreX > 10018660.0) return originX + 20037028.0 + 20037320.0;
    if (originX > 10018660.0 && centreX < -10018514.0) return -20037028.0 - (20037320.0 - originX);
    return originX;
}

void CDrawObj::GetModelMatrix(const CMapStatus& status, _tavmo_vi::RenderMatrix& matrix) const {
    const double s = std::pow(2.0, 18.0 - status.level);
    const double x = WrapOriginX(m_ptOrigin.x, status.centerX);
    matrix.loadIdentity();
    matrix.setTranslatef(static_cast<float>((x - status.centerX) / s), static_cast<float>((m_ptOrigin.y - status.centerY) / s),
                         0.0f);
    const float k = static_cast<float>(std::pow(2.0, static_cast<double>(status.level) - static_cast<double>(m_nLevel)));
    matrix.setScalef(k, k, k);
}

bool CDrawObj::IsLevelVisible(int mask, int showLevel, int level) {
    const unsigned int bit = static_cast<unsigned int>(showLevel - level + 7) & 31u;
    return ((static_cast<unsigned int>(mask) & 0xFFu) >> bit & 1u) != 0;
}

void CDrawObj::FormatShortKey(CVString& key, const CZVDBID& id, float order, const char* suffix) {
    const CVRect& b = id.m_rcBound;
    key.Format("%d_%d_%d_%d_%d_%d_%d", static_cast<int>(id.m_cDataLevel), id.m_nIdKind, b.left, b.right, b.top,
               b.bottom, static_cast<int>(order));
    key += suffix;
}

void CDrawObj::FormatLongKey(CVString& key, const CZVDBID& id, int level, float order, const char* suffix) {
    const CVRect& b = id.m_rcBound;
    key.Format("%d_%d_%d_%d_%d_%d_%d_%d_%d_%d", static_cast<int>(id.m_cDrawLevel), static_cast<int>(id.m_cViewLevel),
               static_cast<int>(id.m_cDataLevel), level, id.m_nIdKind, b.left, b.right, b.top, b.bottom,
               static_cast<int>(order));
    key += suffix;
}

const CZVDBGeoObj* FirstGeoObject(CZVDBGeoObjSet& set) {
    for (const std::shared_ptr<CZVDBGeoObj>& obj : set.GetData()) {
        if (obj) return obj.get();
    }
    return nullptr;
}

void CDrawObj::DropVertexData(const CVString& key, CVertexDataBase*& data) {
    if (!data) return;
    if (key.IsEmpty()) {
        delete data;
    } else if (m_pLayer) {
        m_pLayer->ReleaseVertexData(key);
    }
    data = nullptr;
}

}  // namespace _tavmo_framework
