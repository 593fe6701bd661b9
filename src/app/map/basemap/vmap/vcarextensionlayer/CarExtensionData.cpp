#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"

#include <cmath>
#include <limits>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

constexpr const char* kLogTag = "carext";
// Longest reply text kept (UTF-16 units); longer ones drop their entry.
constexpr int kMaxTextUnits = 1024;

tagMapDisFontStyle MakeFont(int size, unsigned long colour, unsigned long halo, int haloWidth, int fontStyle) {
    tagMapDisFontStyle f;
    f.nKind = MAPDIS_FONT;
    f.nSize = static_cast<uint8_t>(size);
    f.nStyle = static_cast<uint8_t>(fontStyle);
    f.nHaloWidth = static_cast<uint8_t>(haloWidth);
    f.clrText = colour;
    f.clrHalo = halo;
    f.clrBackground = 0;
    return f;
}

tagMapDisFontStyle ArcFont(int size, unsigned long colour) { return MakeFont(size, colour, colour, 0, 3); }

// An int reply value: absent is 0; a number not finite or outside int range fails.
bool ReadInt(const CVBundle& b, const char* key, int& out) {
    const CVString k(key);
    if (!b.ContainsKey(k)) {
        out = 0;
        return true;
    }
    if (b.GetType(k) != CVBundle::kNumber) {
        out = b.GetInt(k);
        return true;
    }
    const double v = b.GetDouble(k);
    if (!std::isfinite(v) || v < static_cast<double>(std::numeric_limits<int>::min()) ||
        v > static_cast<double>(std::numeric_limits<int>::max()))
        return false;
    out = static_cast<int>(v);
    return true;
}

bool ReadText(const CVBundle& b, const char* key, CVString& out) {
    const CVString* s = b.GetString(CVString(key));
    if (!s) return true;
    if (s->GetLength() > kMaxTextUnits) return false;
    out = *s;
    return true;
}

tagMapDisIconStyle* PointStyle(IVStyleInterface* style, int id) {
    auto* s = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(id));
    return s && !s->strImage.IsEmpty() ? s : nullptr;
}

}  // namespace

CCarExtensionData::CCarExtensionData() {
    m_nameFont[0] = ArcFont(30, 0xff333333);
    m_nameFont[1] = ArcFont(30, 0xffffffff);
    m_costFont[0] = ArcFont(26, 0xff666666);
    m_costFont[1] = ArcFont(26, 0xffc6b1aa);
    m_tagFont[0] = ArcFont(20, 0xffffffff);
    m_tagFont[1] = ArcFont(20, 0xffffffff);
    m_openStatusFonts[1] = ArcFont(26, 0xff1993dd);
    m_openStatusFonts[2] = ArcFont(26, 0xff3419f1);
    m_openStatusFonts[11] = ArcFont(26, 0xffc6b1aa);
    m_openStatusFonts[12] = ArcFont(26, 0xffc6b1aa);
    m_labelStyles = {{0, 27}, {1, 25}, {2, 27}, {10, 28}, {11, 26}, {12, 28}};
}

CCarExtensionData::~CCarExtensionData() { Release(); }

void CCarExtensionData::GiveBack(const CVString& key) {
    if (m_pOwnerLayer && !key.IsEmpty()) m_pOwnerLayer->ReleaseTextrueFromGroup(key);
}

ImageTextrueRes* CCarExtensionData::Hold(const CVString& key, tagMapDisStyle* style, const CVString* text) {
    if (key.IsEmpty()) return nullptr;
    ImageTextrueRes* res = m_pOwnerLayer->AddTextrueToGroup(key, style, text, static_cast<EMAPSCENE>(0));
    if (res) m_heldKeys.push_back(key);
    return res;
}

void CCarExtensionData::ReleaseArcs() {
    for (auto& a : m_arcs) {
        const PKGArcDrawInfo& d = a.second;
        for (const CVString* k : {&d.icon1Key, &d.icon2Key, &d.icon3Key, &d.nameKey, &d.costKey, &d.tagKey})
            GiveBack(*k);
    }
    m_arcs.clear();
    for (auto& l : m_arcLabels) VDelete(l.second);
    m_arcLabels.clear();
}

void CCarExtensionData::Release() {
    // Exactly the references the point elements took (icons, minimap icons,
    // focus icons and texts), so a key another holder shares keeps its count.
    for (const CVString& k : m_heldKeys) GiveBack(k);
    m_heldKeys.clear();
    for (int i = 0; i < m_elements.GetSize(); ++i) m_elements[i].m_geoPt.Clean();
    m_elements.RemoveAll();
    ReleaseLines();
    m_dataset.Clear();
    m_fLineLevel = 0.0f;
    if (m_pOwnerLayer) {
        if (CollisionControl* cc = m_pOwnerLayer->GetCollisionControl()) cc->Release(m_pOwnerLayer->GetCollisionOwner());
    }
    ReleaseArcs();
    GiveBack(m_fastArrival.textureKey);
    m_fastArrival.textureKey = CVString();
    m_fastArrival.styleId = -1;
    m_fastArrival.elementIndex = -1;
    m_fastArrival.x = m_fastArrival.y = 0;
    m_nDefaultFocus = -1;
}

bool CCarExtensionData::ReadEntry(CMapStatus& status, const CVBundle& entry, int count, PKGArcSources& sources,
                                  CGeoElement& element) {
    Attribute& a = element.m_attr;
    int dir = 0, in = 0, ty = 0, nst = 0, fst = 0, of = 0, align = 0, dfk = 0;
    const bool numbers = ReadInt(entry, "dir", dir) && ReadInt(entry, "in", in) && ReadInt(entry, "ty", ty) &&
                         ReadInt(entry, "nst", nst) && ReadInt(entry, "fst", fst) && ReadInt(entry, "of", of) &&
                         ReadInt(entry, "align", align) && ReadInt(entry, "dfk", dfk);
    if (!numbers) {
        CVLog::LogTag(kLogWarn, kLogTag, "dataset entry dropped: a number is not finite or outside int range");
        return false;
    }
    const CVBundle* info = entry.GetBundle(CVString("pkgarcinfo"));
    CVString tx, ud;
    bool texts = ReadText(entry, "tx", tx) && ReadText(entry, "ud", ud);
    if (texts && info) {
        CVString s;
        for (const char* k : {"pkgarcname", "pkgarccost", "pkgbusiness", "pkgarctag"}) texts = texts && ReadText(*info, k, s);
    }
    if (!texts) {
        CVLog::LogTag(kLogWarn, kLogTag, "dataset entry dropped: a text is longer than %d units", kMaxTextUnits);
        return false;
    }
    const CVString* geo = entry.GetString(CVString("geo"));
    if (!geo || !CComplexPt::JsonToComplexPt(*geo, element.m_geoPt)) {
        element.m_geoPt.Clean();
        ++m_nUnreadGeo;
    }
    a.m_nDirection = dir;
    a.m_nIn = in;
    a.m_nType = ty;
    a.m_nNormalStyle = nst;
    a.m_nFocusStyle = fst;
    a.m_strText = tx;
    a.m_strUserData = ud;
    if (info) ParsePKGArcInfo(status, info, sources, element);
    a.m_nOf = of;
    if (const CVBundle* ext = entry.GetBundle(CVString("extparam"))) a.m_extParam = *ext;
    if (entry.ContainsKey(CVString("align"))) a.m_nAlign = align;
    if (entry.ContainsKey(CVString("dfk")) && dfk >= 0 && dfk < count) m_nDefaultFocus = dfk;
    a.m_nReserved1 = (ty == 1 || ty == 2 || ty == 1240) ? 1 : 0;
    return true;
}

void CCarExtensionData::SetData(CVBundle& reply, CMapStatus& status, const PKGArcList& shownArcs,
                                const PKGLabelList& shownLabels, int minimap) {
    CBaseLayer* layer = m_pOwnerLayer;
    if (!layer || !layer->GetStyle() || !layer->GetRenderEngine()) return;
    m_nDefaultFocus = -1;
    for (int i = 0; i < m_elements.GetSize(); ++i) m_elements[i].m_geoPt.Clean();
    m_elements.RemoveAll();
    const CVString madianKey("madian");
    const bool madian = reply.ContainsKey(madianKey) && reply.GetBool(madianKey);
    PKGArcSources sources;
    if (const CVArray<CVBundle>* dataset = reply.GetBundleArray(CVString("dataset"))) {
        const int count = dataset->GetSize();
        if (count > kMaxEntries)
            CVLog::LogTag(kLogWarn, kLogTag, "reply of %d entries: the first %d kept", count, kMaxEntries);
        const int kept = count > kMaxEntries ? kMaxEntries : count;
        m_nUnreadGeo = 0;
        for (int i = 0; i < kept; ++i) {
            CGeoElement element;
            if (ReadEntry(status, (*dataset)[i], count, sources, element)) m_elements.Add(element);
        }
        // Dropped entries shift the elements: a focus past them names none.
        if (m_nDefaultFocus >= m_elements.GetSize()) m_nDefaultFocus = -1;
        if (m_nUnreadGeo > 0)
            CVLog::LogTag(kLogWarn, kLogTag, "%d dataset entries: \"geo\" not read, no geometry", m_nUnreadGeo);
    }
    if (status.naviStatus.naviState() == 1 && layer->GetTag() == CVString("carpkg"))
        SelectArcs(status, shownArcs, shownLabels, sources);
    CalculateLine(status);
    for (int i = 0; i < m_dataset.m_elements.GetSize(); ++i) {
        CGeoElement3D& e = m_dataset.m_elements[i];
        if (e.m_geoPt3D.GetType() == 1) RegisterPointTextures(status, e, i + 1, minimap, madian);
    }
}

void CCarExtensionData::RegisterPointTextures(CMapStatus& status, CGeoElement3D& e, int n, int minimap, bool madian) {
    CBaseLayer* layer = m_pOwnerLayer;
    IVStyleInterface* style = layer->GetStyle();
    const Attribute& a = e.m_attr;
    tagMapDisIconStyle* normal = PointStyle(style, a.m_nNormalStyle);
    tagMapDisIconStyle* mini = nullptr;
    if (minimap) {
        const int id = a.m_nNormalStyle == 375 ? 658 : a.m_nNormalStyle == 370 ? 609 : 0;
        mini = PointStyle(style, id);
    }
    ImageTextrueRes* icon = nullptr;
    if (normal) {
        e.m_strNormalIconKey = normal->strImage;
        if (minimap && mini) {
            CVString key("minimap_");
            key += e.m_strNormalIconKey;
            Hold(key, mini, nullptr);
        } else {
            icon = Hold(e.m_strNormalIconKey, normal, nullptr);
        }
    }
    if (tagMapDisIconStyle* focus = PointStyle(style, a.m_nFocusStyle)) {
        e.m_strFocusIconKey = focus->strImage;
        Hold(e.m_strFocusIconKey, focus, nullptr);
    }
    CollisionControl* cc = layer->GetCollisionControl();
    const CVArray<_VPoint3>* part = e.m_geoPt3D.GetPart(0);
    if (status.naviStatus.naviState() != 2 && icon && cc && part && part->GetSize() > 0) {
        float sx = 0, sy = 0;
        if (ProjectOnScreen(status, (*part)[0].x, (*part)[0].y, sx, sy)) {
            const int hw = static_cast<int>(icon->width) / 2, hh = static_cast<int>(icon->height) / 2;
            cc->ForceMask(CVRect(static_cast<int>(sx - hw), static_cast<int>(sy - hh), static_cast<int>(sx + hw),
                                 static_cast<int>(sy)),
                          layer->GetCollisionOwner(), 1);
        }
    }
    auto addText = [&](const CVString& key, tagMapDisFontStyle* font) { Hold(key, font, &key); };
    if (a.m_nNormalStyle == 442) {
        tagMapDisFontStyle font = MakeFont(40, 0xff4c4c4c, 0xff4c4c4c, 2, 0);
        addText(a.m_strText, &font);
    }
    const int ty = a.m_nType;
    if (ty == 4 || ty == 5 || (ty == 3 && a.m_nFocusStyle == 265)) {
        const long long number = layer->GetTag() == CVString("poi") && madian ? static_cast<long long>(a.m_nIn) + 1 : n;
        e.m_strText.Format("%lld", number);
        e.m_strTextKey = e.m_strText;
        e.m_textStyle = MakeFont(20, 0xffffffff, 0xffffffff, 2, 0);
        addText(e.m_strTextKey, &e.m_textStyle);
    } else if (ty == 6008 || ty == 6012) {
        e.m_strText = a.m_strText;
        e.m_strTextKey = a.m_strText;
        const unsigned long c = ty == 6008 ? 0xff000000 : 0xffffffff;
        e.m_textStyle = MakeFont(20, c, c, 0, 0);
        addText(e.m_strTextKey, &e.m_textStyle);
    }
}

bool CCarExtensionData::ProjectOnScreen(CMapStatus& status, int x, int y, float& sx, float& sy) {
    CoordinateTranslator t(status, m_pOwnerLayer->GetRenderEngine());
    _VPointF2 out{0, 0};
    if (!t.WorldToScreen(out, _VPointF3{static_cast<float>(x), static_cast<float>(y), 0.0f})) return false;
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || std::fabs(out.x) > 1e9f || std::fabs(out.y) > 1e9f)
        return false;
    sx = out.x;
    sy = out.y;
    return status.screenRect.PtInRect(static_cast<int>(sx), static_cast<int>(sy));
}

int CCarExtensionData::LineBuildLevel(float level, int totalPoints) {
    int l = static_cast<int>(level < 0 ? level - 0.5f : level + 0.5f);
    if (l > 17 && totalPoints > 15000) l = 17;
    return l;
}

void CCarExtensionData::CalculateLine(CMapStatus& status) {
    if (!m_pOwnerLayer || !m_pOwnerLayer->GetStyle()) return;
    ReleaseLines();
    for (int i = 0; i < m_dataset.m_elements.GetSize(); ++i) m_dataset.m_elements[i].m_geoPt3D = CComplexPt3D();
    m_dataset.m_elements.SetSize(m_elements.GetSize());
    long long total = 0;
    for (int i = 0; i < m_elements.GetSize(); ++i) total += m_elements[i].m_geoPt.GetPointCount();
    const int level = LineBuildLevel(status.level, total > 15000 ? 15001 : static_cast<int>(total));
    for (int i = 0; i < m_elements.GetSize(); ++i) {
        const CGeoElement& g = m_elements[i];
        CGeoElement3D& e = m_dataset.m_elements[i];
        const int type = g.m_geoPt.GetType();
        if (type == 2 || type == 3) {
            CComplexPt3D simplified;
            e.m_attr = g.m_attr;
            if (smooth_dp(g.m_geoPt, level, simplified, 0)) e.m_geoPt3D = simplified;
        } else {
            e = g;
        }
    }
    BuildLineMeshes(status);
}

}  // namespace _tavmo_framework
