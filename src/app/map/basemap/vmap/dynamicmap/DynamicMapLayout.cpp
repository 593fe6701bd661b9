// The mark layout of the dynamic map: placement of one label in the shared
// masker, forced icons, cluster objects and the pass over all marks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapData.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapLayer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

// The POI layers' centring of a point on its icon (DynamicMapAlign.cpp).
void DynamicMapAdjustCenter(_VPointF2& pt, _EIconAlignType align, const ImageTextrueRes* res, float scale);

namespace {

constexpr unsigned kForcedPriority = 1000000;

long long TruncLL(double v) {
    if (!(v > -9.0e18)) return INT64_MIN;
    if (!(v < 9.0e18)) return INT64_MAX;
    return static_cast<long long>(v);
}

bool Unmasked(float level, int type) { return level < 13.0f && (type == 13 || type == 27); }

int Spacing(const tagMapDisIconStyle* icon) { return icon && icon->nValue7 >= 0 ? icon->nValue7 : 0; }

CVString WithSide(const CVString& key, int side) {
    CVString tail;
    tail.Format("-%d", side);
    return key + tail;
}

template <class T>
T* Style(IVStyleInterface* styles, unsigned id, int level, EMAPDISSTYLE kind, EMAPSCENE scene) {
    return styles ? static_cast<T*>(styles->GetResParam(id, static_cast<unsigned>(level), kind, scene)) : nullptr;
}

}  // namespace

// ---- record copies

namespace {

// The record's fields into a mark object or a cluster member (the same names).
template <class T>
void RecordInto(const sDMapPoiMarkData& m, T& o) {
    o.x = m.m_dX;
    o.y = m.m_dY;
    o.buildingId = m.m_strUid;
    o.sortRank = m.m_nRank;
    o.text = m.m_strName;
    o.itemCode = m.m_nExtValue;
    o.markType = m.m_nType;
    o.minLevel = static_cast<uint8_t>(m.m_byFromLevel);
    o.maxLevel = static_cast<uint8_t>(m.m_byToLevel);
    o.styleId = m.m_nStyleId;
    o.tagStyleId = m.m_nTagStyleId;
    o.hasTagIcon = m.m_nDetailValue;
    o.tagText = m.m_strNote;
    o.textDirections.RemoveAll();
    for (int i = 0; i < m.m_arrTxtDirection.GetSize(); ++i) {
        PoiMarkTxtDirection d = m.m_arrTxtDirection[i];
        o.textDirections.Add(d);
    }
    o.sceneMessages.RemoveAll();
    for (int i = 0; i < m.m_arrScene.GetSize(); ++i) {
        PoiSceneMessage s = m.m_arrScene[i];
        o.sceneMessages.Add(s);
    }
    o.extraKey = m.m_strCode;
    o.ownerValue1 = m.m_nStat1;
    o.ownerValue2 = m.m_nStat2;
    o.expireTime = static_cast<int>(m.m_nAuxId);
    o.specialAlpha = m.m_nAuxValue;
    o.iconAlign = static_cast<decltype(o.iconAlign)>(m.m_nIconAlignType);
    o.focusStyleId = m.m_nStyleParam;
    o.moveStartTick = static_cast<decltype(o.moveStartTick)>(m.m_nAnimStartTick);
    o.moveMode = m.m_nAnimState;
    o.moveTargetX = m.m_nAnimTargetX;
    o.moveTargetY = m.m_nAnimTargetY;
    o.ownerValue3 = m.m_nSplitLevel;
    o.ownerFlag1 = m.m_bFlag18;
    o.ownerFlag2 = m.m_bFlag8;
    o.ownerFlag3 = m.m_bStyled;
    o.keepIconOnTextCollision = m.m_bForceShowIcon;
    o.indoorSpecial = m.m_bFlag14;
    o.ownerFlag4 = m.m_bFlag20Low;
    o.focusScale = m.m_bFlag20High;
    o.imageKey = m.m_strImageUrl;
}

}  // namespace

void CDynamicMapData::RecordToObj(const sDMapPoiMarkData& m, CPoiMarkObj& o) { RecordInto(m, o); }

void CDynamicMapData::ObjToRecord(const CPoiMarkObj& o, sDMapPoiMarkData& m) {
    m.m_dX = o.x;
    m.m_dY = o.y;
    m.m_strUid = o.buildingId;
    m.m_nRank = o.sortRank;
    m.m_strName = o.text;
    m.m_nExtValue = o.itemCode;
    m.m_nType = o.markType;
    m.m_byFromLevel = static_cast<int8_t>(o.minLevel);
    m.m_byToLevel = static_cast<int8_t>(o.maxLevel);
    m.m_nStyleId = o.styleId;
    m.m_nTagStyleId = o.tagStyleId;
    m.m_nDetailValue = o.hasTagIcon;
    m.m_strNote = o.tagText;
    m.m_strCode = o.extraKey;
    m.m_nStat1 = o.ownerValue1;
    m.m_nStat2 = o.ownerValue2;
    m.m_nAuxId = static_cast<uint32_t>(o.expireTime);
    m.m_nAuxValue = o.specialAlpha;
    m.m_nIconAlignType = static_cast<int>(o.iconAlign);
    m.m_nStyleParam = o.focusStyleId;
    m.m_nAnimStartTick = o.moveStartTick;
    m.m_nAnimState = o.moveMode;
    m.m_nAnimTargetX = o.moveTargetX;
    m.m_nAnimTargetY = o.moveTargetY;
    m.m_nSplitLevel = o.ownerValue3;
    m.m_bFlag18 = o.ownerFlag1;
    m.m_bFlag8 = o.ownerFlag2;
    m.m_bStyled = o.ownerFlag3;
    m.m_bForceShowIcon = o.keepIconOnTextCollision;
    m.m_bFlag14 = o.indoorSpecial;
    m.m_bFlag20Low = o.ownerFlag4;
    m.m_bFlag20High = o.focusScale;
    m.m_strImageUrl = o.imageKey;
}

// ---- objects

int CDynamicMapData::DownloadImage(const CVString& url) const {
    if (url.IsEmpty()) return 0;
    auto* layer = dynamic_cast<CDynamicMapLayer*>(m_pOwnerLayer);
    return layer ? layer->DownloadImage(url) : 0;
}

void CDynamicMapData::ReleasePOIMark(CPoiMarkObj* obj) {
    if (!obj) return;
    if (CBaseLayer* layer = obj->m_pLayer) {
        // The variants whose own destructors keep these references.
        if (auto* num = dynamic_cast<CPoiCenterNumObj*>(obj)) {
            if (!num->tagTextKey.IsEmpty()) layer->ReleaseTextrueFromGroup(num->tagTextKey);
        } else if (auto* cluster = dynamic_cast<CPoiCollectObj*>(obj)) {
            if (!cluster->tagTextKey.IsEmpty()) layer->ReleaseTextrueFromGroup(cluster->tagTextKey);
            for (int i = 0; i < cluster->members.GetSize(); ++i) {
                sCollectPoiMark* m = cluster->members[i];
                if (!m->iconKey.IsEmpty()) layer->ReleaseTextrueFromGroup(m->iconKey);
                if (!m->textKey.IsEmpty()) layer->ReleaseTextrueFromGroup(m->textKey);
            }
        }
    }
    VDelete(obj);
}

void CDynamicMapData::FreeLayout() {
    for (auto& e : m_mapMarkObj) ReleasePOIMark(e.second);
    m_mapMarkObj.clear();
    for (int i = 0; i < m_arrCollectObj.GetSize(); ++i) ReleasePOIMark(m_arrCollectObj[i]);
    m_arrCollectObj.RemoveAll();
}

void CDynamicMapData::CheckInsertMap(CDMapMarkObjMap& map, sSortedMapKey& key, CPoiMarkObj*& obj) {
    auto it = map.find(key);
    if (it != map.end()) {
        ReleasePOIMark(it->second);
        map.erase(it);
    }
    map.emplace(key, obj);
}

int CDynamicMapData::PkDefeat(CLableMasker*, const CVString& key, int priority) {
    if (m_nSwitchState == SWITCH_SHOWN) return 0;
    sSortedMapKey k;
    k.strKey = key;
    k.nRank = priority;
    auto it = m_mapMarkObj.find(k);
    if (it == m_mapMarkObj.end()) return 0;
    CPoiMarkObj* obj = it->second;
    if (obj && obj->keepIconOnTextCollision) {
        obj->textHidden = true;
        obj->textPos = 5;
    } else {
        ReleasePOIMark(obj);
        m_mapMarkObj.erase(it);
    }
    return 1;
}

float CDynamicMapData::PoiHeight(CBaseLayer* owner, CMapStatus& status, CVString& uid, _VDPoint& pt) {
    if (!owner) return 0;
    CMapControlLink::Pin pin = owner->PinMapControl();
    if (!pin) return 0;
    const unsigned long id = pin->GetLayerIDByTag(CVString("poiindoormarklayer"));
    if (id == 0 || id == static_cast<unsigned long>(-1)) return 0;
    auto* indoor = dynamic_cast<IVBasemapPoiIndoorLayerInterface*>(reinterpret_cast<CBaseLayer*>(id));
    return indoor ? indoor->GetPOIHeight(status.level, uid, pt) : 0.0f;
}

// ---- screen helpers

_tavmo_vi::RenderCamera* CDynamicMapData::Camera() const {
    if (!m_pOwnerLayer) return nullptr;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pOwnerLayer->GetRenderEngine();
    return engine ? engine->m_camera.get() : nullptr;
}

float CDynamicMapData::ScreenScale(_tavmo_vi::RenderCamera* camera, const _VPointF2& at,
                                   const CMapStatus& status) const {
    _VPoint p;
    p.x = RoundHalfAway(at.x);
    p.y = RoundHalfAway(at.y);
    return camera->getDpiScale() * camera->get2DScale(p, status.overlooking);
}

bool CDynamicMapData::OnScreen(_tavmo_vi::RenderCamera* camera, const CMapStatus& status, const CLableMasker* masker,
                               double x, double y, float z, _VPointF2& out) const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    const double dx = x - status.centerX, dy = y - status.centerY;
    if (!(std::fabs(dx) < 1e30) || !(std::fabs(dy) < 1e30)) return false;
    float sx = 0, sy = 0;
    if (!camera->world2Screen(static_cast<float>(dx), static_cast<float>(dy), z, sx, sy)) return false;
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > 1e8f || std::fabs(sy) > 1e8f) return false;
    const int margin = masker ? static_cast<int>(masker->m_nOffset) : 0;
    CVRect screen = status.screenRect;
    screen.right += margin;
    screen.bottom += margin;
    if (!screen.PtInRect(RoundHalfAway(sx) + margin / 2, RoundHalfAway(sy) + margin / 2)) return false;
    out.x = sx;
    out.y = sy;
    return true;
}

// ---- placement

void CDynamicMapData::AdjustPOICenter(_VPointF2& pt, _EIconAlignType align, ImageTextrueRes* res, float scale) {
    DynamicMapAdjustCenter(pt, align, res, scale);
}

int CDynamicMapData::Mask(_VPointF2* pts, unsigned int count, CMapStatus& status, CLableMasker* masker, int pad,
                          const CVString& key, unsigned int extra, int overlap, unsigned int priority, int evict,
                          EPOIPOS side, int keep) {
    if (!pts || count == 0 || !masker) return 0;
    float minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (unsigned i = 1; i < count; ++i) {
        minX = std::min(minX, pts[i].x);
        maxX = std::max(maxX, pts[i].x);
        minY = std::min(minY, pts[i].y);
        maxY = std::max(maxY, pts[i].y);
    }
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) return 0;
    if (std::fabs(minX) > 1e8f || std::fabs(maxX) > 1e8f || std::fabs(minY) > 1e8f || std::fabs(maxY) > 1e8f)
        return 0;
    CVRect r(static_cast<int>(std::floor(minX)), static_cast<int>(std::floor(minY)),
             static_cast<int>(std::ceil(maxX)), static_cast<int>(std::ceil(maxY)));
    const int a = std::abs(std::max(-100000, std::min(100000, pad)));
    int grow[4];  // left, top, right, bottom
    switch (static_cast<int>(side)) {
        case 0: grow[0] = a, grow[1] = -3, grow[2] = a, grow[3] = a; break;
        case 1: grow[0] = -3, grow[1] = a, grow[2] = a, grow[3] = a; break;
        case 2: grow[0] = a, grow[1] = a, grow[2] = a, grow[3] = -3; break;
        case 3: grow[0] = a, grow[1] = a, grow[2] = -3, grow[3] = a; break;
        case 5: grow[0] = grow[1] = grow[2] = grow[3] = a; break;
        default: return 0;
    }
    r.left -= grow[0];
    r.top -= grow[1];
    r.right += grow[2];
    r.bottom += grow[3];
    const int margin = static_cast<int>(masker->m_nOffset);
    CVRect screen = status.screenRect;
    screen.right += margin;
    screen.bottom += margin;
    r.left += margin / 2;
    r.right += margin / 2;
    r.top += margin / 2;
    r.bottom += margin / 2;
    CVRect clipped(std::max(r.left, screen.left), std::max(r.top, screen.top), std::min(r.right, screen.right),
                   std::min(r.bottom, screen.bottom));
    if (!(clipped.left < clipped.right && clipped.top < clipped.bottom)) return 0;
    unsigned flags = CLableMasker::MASK_NO_MARGIN;
    if (overlap == 0) flags |= CLableMasker::MASK_STRICT;
    if (keep && m_bRebuilt == 0) flags |= CLableMasker::MASK_SKIP_NO_MARGIN;
    if (evict) flags |= CLableMasker::MASK_FORCE;
    return masker->Emplace(key, clipped, priority, keep ? 0 : 1, this, flags, extra);
}

int CDynamicMapData::POIMask(_VPointF2& anchor, EPOIPOS& pos, ImageTextrueRes* icon, ImageTextrueRes* text,
                             ImageTextrueRes* tag, CMapStatus& status, CLableMasker* masker, int spacing,
                             const CVString& key, unsigned int extra, unsigned int priority, int fixed, int forceIcon,
                             _EIconAlignType& align, int keep, float scale) {
    if (!m_pOwnerLayer) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pOwnerLayer->GetRenderEngine();
    _tavmo_vi::RenderCamera* camera = engine ? engine->m_camera.get() : nullptr;
    if (!camera || (!icon && !text)) return 0;
    const float K = ScreenScale(camera, anchor, status);
    AdjustPOICenter(anchor, align, icon, K * scale);
    const float x = anchor.x, y = anchor.y;
    const float W = icon ? static_cast<float>(icon->width) * K * scale : 0.0f;
    const float H = icon ? static_cast<float>(icon->height) * K * scale : 0.0f;
    const float L = H / 2;
    float N = text ? static_cast<float>(text->width) * K : 0.0f;
    float M = text ? static_cast<float>(text->height) * K : 0.0f;
    if (tag) {
        N = std::max(N, static_cast<float>(static_cast<int>(static_cast<float>(tag->width) * K)));
        M += static_cast<float>(tag->height) * K;
    }
    const float padF = K * static_cast<float>(spacing);
    const int pad = std::isfinite(padF) && std::fabs(padF) < 1e6f ? static_cast<int>(padF) : 0;
    _VPointF2 iconPts[2] = {{x - W / 2, y - H / 2}, {x + W / 2, y + H / 2}};
    auto mask = [&](_VPointF2* pts, unsigned n, int overlap, int side, int k) {
        return Mask(pts, n, status, masker, pad, key, extra, overlap, priority, 0, static_cast<EPOIPOS>(side), k);
    };
    if (!text) return forceIcon ? 1 : mask(iconPts, 2, 1, 5, keep);
    if (!icon) {
        _VPointF2 t[2] = {{x - N / 2, y - M / 2}, {x + N / 2, y + M / 2}};
        return mask(t, 2, 1, 5, keep);
    }
    auto textRect = [&](int side, _VPointF2* out) {
        switch (side) {
            case 0: out[0] = {x - N / 2, y + L}, out[1] = {x + N / 2, y + L + M}; break;
            case 1: out[0] = {x + L, y - M / 2}, out[1] = {x + L + N, y + M / 2}; break;
            case 2: out[0] = {x - N / 2, y - L - M}, out[1] = {x + N / 2, y - L}; break;
            default: out[0] = {x - L - N, y - M / 2}, out[1] = {x - L, y + M / 2}; break;
        }
    };
    // One attempt at side: the text alone for a force-shown icon, else icon and text.
    auto attempt = [&](int side, int overlap, int k) {
        _VPointF2 pts[4] = {iconPts[0], iconPts[1], {}, {}};
        textRect(side, pts + 2);
        return forceIcon ? mask(pts + 2, 2, overlap, side, k) : mask(pts, 4, overlap, 5, k);
    };
    const int current = static_cast<int>(pos);
    if (current == 4) {
        if (!tag) return mask(iconPts, 2, 1, 5, keep);
        _VPointF2 pts[4] = {iconPts[0], iconPts[1], {x - N / 2, y + L},
                            {x + N / 2, y + L + static_cast<float>(tag->height) * K}};
        return forceIcon ? mask(pts + 2, 2, 1, 0, keep) : mask(pts, 4, 1, 5, keep);
    }
    if (current >= 0 && current <= 3) {
        if (attempt(current, 1, keep)) return 1;
        if (fixed) return 0;
    } else if (current != 5) {
        return 0;
    }
    static const int kSides[3] = {1, 3, 0};
    for (int overlap = 0; overlap <= 1; ++overlap)
        for (int side : kSides)
            if (attempt(side, overlap, 0)) {
                pos = static_cast<EPOIPOS>(side);
                return 1;
            }
    return 0;
}

int CDynamicMapData::IconForceMask(CMapStatus& status, CLableMasker* masker, CVString& focusUid,
                                   sDMapPoiMarkData* mark) {
    CBaseLayer* layer = m_pOwnerLayer;
    if (!layer || !mark || !m_pManager) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    _tavmo_vi::RenderCamera* camera = engine ? engine->m_camera.get() : nullptr;
    if (!camera) return 0;
    const int L = RoundHalfAway(status.level);
    if (L < mark->m_byFromLevel || L > mark->m_byToLevel) return 0;
    if ((mark->m_nType == 0 || mark->m_nType == 5) && m_pManager->m_nShowForce && !mark->m_bFlag8) return 0;
    bool focused = false;
    if (mark->m_strUid.IsEmpty()) {
        if (!mark->m_bForceShowIcon) return 0;
    } else {
        focused = m_pManager->m_nScene == DMAP_SCENE_NAVI && mark->m_strUid.Compare(focusUid) == 0;
        if (!mark->m_bForceShowIcon && !focused) return 0;
    }
    _VPointF2 pt;
    if (!OnScreen(camera, status, masker, mark->m_dX, mark->m_dY, 0.0f, pt)) return 0;
    const unsigned styleId = focused ? (mark->m_nStyleParam ? static_cast<unsigned>(mark->m_nStyleParam)
                                                            : g_FocusIconStyleID)
                                     : static_cast<unsigned>(mark->m_nStyleId);
    const EMAPSCENE scene = layer->GetSceneMode();
    auto* style = Style<tagMapDisIconStyle>(layer->GetStyle(), styleId, L, MAPDIS_ICON, scene);
    if (!style) return 0;
    const CVString key = style->GetKey(nullptr);
    ImageTextrueRes* tex = layer->AddTextrueToGroup(key, style, nullptr, scene);
    if (!tex) return 1;
    const float K = ScreenScale(camera, pt, status);
    AdjustPOICenter(pt, static_cast<_EIconAlignType>(mark->m_nIconAlignType), tex, K);
    const float w = static_cast<float>(tex->width) * K, h = static_cast<float>(tex->height) * K;
    _VPointF2 rect[2] = {{pt.x - w / 2, pt.y - h / 2}, {pt.x + w / 2, pt.y + h / 2}};
    if (!Unmasked(status.level, mark->m_nType))
        Mask(rect, 2, status, masker, 0, CVString(), static_cast<unsigned>(mark->m_nStyleId), 1, kForcedPriority, 1,
             static_cast<EPOIPOS>(5), 0);
    layer->ReleaseTextrueFromGroup(key);
    return 1;
}

// ---- clusters

void CDynamicMapData::CaluateCollectMask(CDMapClusterArray& clusters, CMapStatus& status, CLableMasker* masker,
                                         CVString& focusUid) {
    CBaseLayer* layer = m_pOwnerLayer;
    if (!layer) return;
    for (int i = 0; i < clusters.GetSize(); ++i) IconForceMask(status, masker, focusUid, clusters[i]->m_pMark);
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    _tavmo_vi::RenderCamera* camera = engine ? engine->m_camera.get() : nullptr;
    if (!camera) return;
    IVStyleInterface* styles = layer->GetStyle();
    const EMAPSCENE scene = layer->GetSceneMode();
    const int L = RoundHalfAway(status.level);
    for (int i = 0; i < clusters.GetSize(); ++i) {
        sDMapCollectData* c = clusters[i];
        sDMapPoiMarkData* r = c->m_pMark;
        if (!r) continue;
        _VDPoint at{r->m_dX, r->m_dY};
        const float z = PoiHeight(layer, status, r->m_strUid, at);
        _VPointF2 anchor;
        if (!OnScreen(camera, status, masker, r->m_dX, r->m_dY, z, anchor)) continue;
        auto* handler = VNEW(CPoiMarkObjResHandler);
        auto* obj = VNew<CPoiCollectObj>(1, __FILE__, __LINE__, handler);
        if (!obj) {
            VDelete(handler);
            continue;
        }
        obj->Init(_VDPoint{0, 0}, layer, 18, 0.0f);
        RecordToObj(*r, *obj);
        obj->alpha = 1.0f;
        obj->textPos = 0;
        obj->textHidden = false;
        obj->level = L;
        CVString sortKey;
        int P = 0;
        ImageTextrueRes* iconTex = nullptr;
        ImageTextrueRes* nameTex = nullptr;
        const unsigned sid = static_cast<unsigned>(r->m_nStyleId);
        if (auto* icon = Style<tagMapDisIconStyle>(styles, sid, L, MAPDIS_ICON, scene)) {
            const CVString key = icon->GetKey(nullptr);
            sortKey.Format("dm_%d_%d_%d", TruncInt(r->m_dX), TruncInt(r->m_dY), r->m_nStyleId);
            sortKey += key;
            if ((iconTex = layer->AddTextrueToGroup(key, icon, nullptr, scene))) obj->iconKey = key;
            P = Spacing(icon);
        }
        if (!r->m_strName.IsEmpty()) {
            if (auto* font = Style<tagMapDisFontStyle>(styles, sid, L, MAPDIS_FONT, scene)) {
                const CVString key = font->GetKey(static_cast<const unsigned short*>(nullptr)) + r->m_strName;
                sortKey += r->m_strName;
                if ((nameTex = layer->AddTextrueToGroup(key, font, &r->m_strName, scene))) obj->textKey = key;
                P = std::max(P, font->nValue9);
            }
        }
        if (r->m_nTagStyleId && !r->m_strNote.IsEmpty()) {
            if (auto* font = Style<tagMapDisFontStyle>(styles, static_cast<unsigned>(r->m_nTagStyleId), L,
                                                       MAPDIS_FONT, scene)) {
                const CVString key = font->GetKey(static_cast<const unsigned short*>(nullptr)) + r->m_strNote;
                sortKey += r->m_strNote;
                if (layer->AddTextrueToGroup(key, font, &r->m_strNote, scene)) obj->tagTextKey = key;
            }
        }
        if (Unmasked(status.level, r->m_nType)) {
            obj->textHidden = true;
        } else {
            EPOIPOS pos = static_cast<EPOIPOS>(obj->textPos);
            _EIconAlignType align = obj->iconAlign;
            const int placed = POIMask(anchor, pos, iconTex, nameTex, nullptr, status, masker, P, sortKey, sid,
                                       static_cast<unsigned>(r->m_nRank), 1, obj->keepIconOnTextCollision, align,
                                       0, 1.0f);
            obj->textPos = pos;
            if (!placed) {
                if (iconTex && obj->keepIconOnTextCollision) {
                    obj->textHidden = true;
                } else {
                    ReleasePOIMark(obj);
                    continue;
                }
            }
        }
        auto member = [&](sDMapPoiMarkData* m, const CVString* name) {
            auto* cm = VNEW(sCollectPoiMark);
            if (!cm) return;
            const unsigned ms = static_cast<unsigned>(m->m_nStyleId);
            if (auto* icon = Style<tagMapDisIconStyle>(styles, ms, L, MAPDIS_ICON, scene)) {
                const CVString key = icon->GetKey(nullptr);
                if (layer->AddTextrueToGroup(key, icon, nullptr, scene)) cm->iconKey = key;
            }
            if (name && !name->IsEmpty()) {
                if (auto* font = Style<tagMapDisFontStyle>(styles, ms, L, MAPDIS_FONT, scene)) {
                    const CVString key = font->GetKey(static_cast<const unsigned short*>(nullptr)) + *name;
                    if (layer->AddTextrueToGroup(key, font, name, scene)) cm->textKey = key;
                }
            }
            RecordInto(*m, *cm);
            if (obj->members.Add(cm) < 0) VDelete(cm);
        };
        for (int k = 0; k < c->m_arrChildren.GetSize(); ++k) {
            sDMapPoiMarkData* rep = c->m_arrChildren[k]->m_pMark;
            if (rep) member(rep, r->m_strName.IsEmpty() ? nullptr : &rep->m_strName);
        }
        for (int k = 0; k < c->m_arrMarks.GetSize(); ++k) member(c->m_arrMarks[k], nullptr);
        if (m_arrCollectObj.Add(obj) < 0) ReleasePOIMark(obj);
    }
}

// ---- the pass

int CDynamicMapData::CaluateMask(CDynamicMapData* prev, CMapStatus& status, CLableMasker* masker,
                                 CVString& focusUid, int updateType) {
    CBaseLayer* layer = m_pOwnerLayer;
    if (!layer || !m_pManager) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    _tavmo_vi::RenderCamera* camera = engine ? engine->m_camera.get() : nullptr;
    if (!camera) return 0;
    CDynamicDataManager& store = *m_pManager;
    CDMapMarkArray marks;
    store.GetAllData(store.m_nScene == DMAP_SCENE_NAVI ? CVString() : focusUid, marks);
    CDMapClusterArray clusters;
    const int keepOutside = prev && m_fLevel - prev->m_fLevel > 1.0f ? 0 : 1;
    CaluateCollectAnim(status, marks, clusters, keepOutside);
    for (int i = 0; i < marks.GetSize(); ++i) IconForceMask(status, masker, focusUid, marks[i]);
    CaluateCollectMask(clusters, status, masker, focusUid);
    const int L = RoundHalfAway(status.level);
    if (marks.GetSize() == 0) return 0;
    IVStyleInterface* styles = layer->GetStyle();
    const EMAPSCENE scene = layer->GetSceneMode();
    const unsigned now = V_GetTimeSecs();
    const int sceneAttr = styles ? styles->GetMapSceneAttr() : 0;
    const bool turnedOrTilted = !prev || std::fabs(prev->m_fRotation - m_fRotation) > 1e-6f || updateType != 0 ||
                                std::fabs(prev->m_fOverlooking - m_fOverlooking) > 1e-6f;
    for (int i = 0; i < marks.GetSize(); ++i) {
        const sDMapPoiMarkData* src = marks[i];
        // Step 7: visibility.
        if ((src->m_nType == 0 || src->m_nType == 5) && store.m_nShowForce && !src->m_bFlag8) continue;
        if (src->m_nAuxId != 0 && now > src->m_nAuxId) continue;
        if (L < src->m_byFromLevel || L > src->m_byToLevel) continue;
        // Step 8: the screen point.
        if (!std::isfinite(src->m_dX) || !std::isfinite(src->m_dY)) continue;
        sDMapPoiMarkData rec = *src;  // scene overrides change this copy only
        _VDPoint at{rec.m_dX, rec.m_dY};
        const float z = PoiHeight(layer, status, rec.m_strUid, at);
        _VPointF2 anchor;
        if (!OnScreen(camera, status, masker, rec.m_dX, rec.m_dY, z, anchor)) continue;
        // Step 9: the object.
        const bool tagKind = rec.m_nTagStyleId != 0 && !rec.m_strNote.IsEmpty();
        const bool numberKind = rec.m_nType == 29;
        auto* handler = VNEW(CPoiMarkObjResHandler);
        CPoiMarkObj* obj = nullptr;
        if (numberKind) {
            obj = VNew<CPoiCenterNumObj>(1, __FILE__, __LINE__, handler);
        } else if (tagKind) {
            obj = VNew<CPoiMarkTagObj>(1, __FILE__, __LINE__, handler);
        } else {
            obj = VNew<CPoiMarkObj>(1, __FILE__, __LINE__, handler);
        }
        if (!obj) {
            VDelete(handler);
            continue;
        }
        obj->Init(_VDPoint{0, 0}, layer, 18, 0.0f);
        const bool focused = !rec.m_strUid.IsEmpty() && rec.m_strUid.Compare(focusUid) == 0;
        obj->iconScale = focused && rec.m_bFlag20High ? 1.3f : 1.0f;
        int pos = rec.m_bFlag20Low ? 0 : 5;
        // Step 10: scene overrides.
        int textOnly = 0;
        for (int s = 0; s < rec.m_arrScene.GetSize(); ++s) {
            const PoiSceneMessage& m = rec.m_arrScene[s];
            if (m.sceneId != sceneAttr) continue;
            if (m.styleId >= 1) rec.m_nStyleId = m.styleId;
            if (!m.text.IsEmpty()) rec.m_strName = m.text;
            if (!m.tagText.IsEmpty()) rec.m_strNote = m.tagText;
            if (m.tagStyleId >= 1) rec.m_nTagStyleId = m.tagStyleId;
            if (m.textPos != -1) {
                pos = m.textPos;
                textOnly = 1;
            }
            break;
        }
        // Step 11.
        RecordToObj(rec, *obj);
        obj->alpha = 1.0f;
        if (focused && store.m_nScene == DMAP_SCENE_NAVI) obj->keepIconOnTextCollision = 1;
        obj->textHidden = false;
        obj->level = L;
        // Step 12: icon or GIF.
        const unsigned iconStyleId = focused ? (rec.m_nStyleParam ? static_cast<unsigned>(rec.m_nStyleParam)
                                                                  : g_FocusIconStyleID)
                                             : static_cast<unsigned>(rec.m_nStyleId);
        auto* icon = Style<tagMapDisIconStyle>(styles, iconStyleId, L, MAPDIS_ICON, scene);
        auto* gif = Style<tagMapDisGifStyle>(styles, iconStyleId, L, MAPDIS_GIF, scene);
        const bool gifOnly = gif && !icon;
        CVString prefix;
        prefix.Format("dm_%lld_%lld_%d", TruncLL(rec.m_dX * 1000), TruncLL(rec.m_dY * 1000), rec.m_nStyleId);
        CVString iconKey, sortKey;
        int P = 0;
        if (icon) {
            iconKey = icon->GetKey(nullptr);
            sortKey = prefix + iconKey;
            P = Spacing(icon);
        }
        if (gif) {
            iconKey = gif->GetKey();
            sortKey = prefix + iconKey;
        }
        // Step 13: texts.
        const unsigned sid = static_cast<unsigned>(rec.m_nStyleId);
        auto* font = Style<tagMapDisFontStyle>(styles, sid, L, MAPDIS_FONT, scene);
        CVString nameKey;
        if (rec.m_strName.IsEmpty()) {
            if (sortKey.IsEmpty() && font) sortKey = font->GetKey(static_cast<const unsigned short*>(nullptr));
        } else if (font) {
            nameKey = font->GetKey(static_cast<const unsigned short*>(nullptr)) + rec.m_strName;
            if (sortKey.IsEmpty()) sortKey = nameKey;
            P = std::max(P, font->nValue9);
        }
        tagMapDisFontStyle* tagFont = nullptr;
        tagMapDisIconStyle* tagIcon = nullptr;
        CVString tagKey, tagIconKey;
        if (rec.m_nTagStyleId != 0 && !rec.m_strNote.IsEmpty()) {
            const unsigned tid = static_cast<unsigned>(rec.m_nTagStyleId);
            if ((tagFont = Style<tagMapDisFontStyle>(styles, tid, L, MAPDIS_FONT, scene))) {
                tagKey = tagFont->GetKey(static_cast<const unsigned short*>(nullptr)) + rec.m_strNote;
                sortKey += rec.m_strNote;
                if (rec.m_nDetailValue != 0 &&
                    (tagIcon = Style<tagMapDisIconStyle>(styles, tid, L, MAPDIS_ICON, scene)))
                    tagIconKey = tagIcon->GetKey(nullptr);
            }
        }
        // Step 14: text direction of type 7.
        if (rec.m_nType == 7) {
            int found = -1;
            for (int d = 0; d < rec.m_arrTxtDirection.GetSize() && found < 0; ++d) {
                const PoiMarkTxtDirection& t = rec.m_arrTxtDirection[d];
                if (L >= t.minLevel && L <= t.maxLevel) found = t.textPos;
            }
            if (found < 0) {
                ReleasePOIMark(obj);
                continue;
            }
            pos = found;
        }
        // Step 15.
        if (!rec.m_strUid.IsEmpty()) sortKey += rec.m_strUid;
        DownloadImage(rec.m_strImageUrl);
        sSortedMapKey mapKey;
        mapKey.strKey = sortKey;
        mapKey.nRank = rec.m_nRank;
        const bool masked = !Unmasked(status.level, rec.m_nType);
        // Step 16: textures.
        const int before = pos;
        CPoiMarkObj* old = nullptr;
        if (prev && !prev->m_mapMarkObj.empty()) {
            auto it = prev->m_mapMarkObj.find(mapKey);
            if (it != prev->m_mapMarkObj.end()) old = it->second;
        }
        ImageTextrueRes* iconTex = nullptr;
        ImageTextrueRes* nameTex = nullptr;
        ImageTextrueRes* tagTextTex = nullptr;
        ImageTextrueRes* tagRes = nullptr;
        int keep = 0;
        if (!iconKey.IsEmpty()) {
            tagMapDisStyle* iconStyle = old ? nullptr : gifOnly ? static_cast<tagMapDisStyle*>(gif) : icon;
            if ((iconTex = layer->AddTextrueToGroup(iconKey, iconStyle, nullptr, scene))) obj->iconKey = iconKey;
        }
        obj->isGif = gifOnly;
        if (gifOnly && styles) obj->gifLoader = styles->GetGifLoader(gif->strImage, scene);
        const int oldPos = old ? (old->ownerFlag4 ? 0 : old->textPos) : 0;
        if (!rec.m_strName.IsEmpty() && (old || font) && !nameKey.IsEmpty()) {
            const CVString key = old && (oldPos == 1 || oldPos == 3) ? WithSide(nameKey, oldPos) : nameKey;
            if ((nameTex = layer->AddTextrueToGroup(key, font, &rec.m_strName, scene))) obj->textKey = key;
        }
        if (tagKind && !tagKey.IsEmpty()) tagTextTex = layer->AddTextrueToGroup(tagKey, tagFont, &rec.m_strNote, scene);
        if (auto* tagObj = dynamic_cast<CPoiMarkTagObj*>(obj)) {
            if (tagTextTex) tagObj->tagTextKey = tagKey;
            tagRes = tagTextTex;
            if (!tagIconKey.IsEmpty()) {
                if (ImageTextrueRes* t = layer->AddTextrueToGroup(tagIconKey, old ? nullptr : tagIcon, nullptr, scene)) {
                    tagObj->tagIconKey = tagIconKey;
                    tagObj->hasTagIcon = rec.m_nDetailValue;
                    if (rec.m_nDetailValue != 0) tagRes = t;
                }
            }
        } else if (auto* numObj = dynamic_cast<CPoiCenterNumObj*>(obj)) {
            if (tagTextTex) numObj->tagTextKey = tagKey;
            tagRes = tagTextTex;
        } else if (tagTextTex) {
            layer->ReleaseTextrueFromGroup(tagKey);
        }
        if (old) {
            if (old->level == L) pos = oldPos;
            keep = !turnedOrTilted && !rec.m_bFlag20Low;
            if (keep && std::fabs(status.overlooking) > 1e-6f) {
                float ox = 0, oy = 0, cx = 0, cy = 0;
                const bool a = camera->world2Screen(static_cast<float>(old->layoutCenterX - status.centerX),
                                                    static_cast<float>(old->layoutCenterY - status.centerY), 0.0f,
                                                    ox, oy);
                const bool b = camera->world2Screen(0.0f, 0.0f, 0.0f, cx, cy);
                keep = a && b && std::fabs(oy - cy) < 150.0f;
            }
        }
        if (numberKind) pos = 4;
        obj->textPos = pos;
        // Placement.
        int placed = 0;
        if (masked) {
            EPOIPOS p = static_cast<EPOIPOS>(pos);
            _EIconAlignType align = obj->iconAlign;
            placed = POIMask(anchor, p, iconTex, nameTex, tagRes, status, masker, P, sortKey, sid,
                             static_cast<unsigned>(rec.m_nRank), old ? rec.m_bFlag20Low : textOnly,
                             obj->keepIconOnTextCollision, align, old ? keep : 0, obj->iconScale);
            obj->textPos = p;
        }
        // Step 17: outcome.
        if (placed) {
            const bool kept = old && keep && obj->textPos == oldPos;
            obj->layoutCenterX = kept ? old->layoutCenterX : static_cast<float>(status.centerX);
            obj->layoutCenterY = kept ? old->layoutCenterY : static_cast<float>(status.centerY);
            const int now_pos = obj->textPos;
            if ((now_pos == 1 || now_pos == 3) && now_pos != before && !rec.m_strName.IsEmpty() && !nameKey.IsEmpty() &&
                (!old || rec.m_strName.Find(static_cast<unsigned short>('\\')) >= 0)) {
                const CVString key = WithSide(nameKey, now_pos);
                if (key.Compare(obj->textKey) != 0 && layer->AddTextrueToGroup(key, font, &rec.m_strName, scene)) {
                    if (!obj->textKey.IsEmpty()) layer->ReleaseTextrueFromGroup(obj->textKey);
                    obj->textKey = key;
                }
            }
            CheckInsertMap(m_mapMarkObj, mapKey, obj);
        } else if (iconTex && obj->keepIconOnTextCollision) {
            obj->textHidden = true;
            obj->layoutCenterX = obj->layoutCenterY = 0.0f;
            if (old) obj->textPos = 5;
            CheckInsertMap(m_mapMarkObj, mapKey, obj);
        } else {
            ReleasePOIMark(obj);
        }
    }
    return 1;
}

}  // namespace _tavmo_framework
