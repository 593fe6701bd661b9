#include "app/map/style/StyleSence.h"

#include <cstdlib>
#include <cstring>

#include "app/map/style/StyleExtension.h"
#include "app/map/style/StyleRepair.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {

const CVString s_mapStyleStyFileNameExt(".sty");
const CVString s_mapStyleResFileNameExt(".rs");
const CVString s_mapStyleResFileNameExt_New(".rs_new");
const CVString s_mapStyleResFileNameExt_Svc(".rs_svc");
const CVString s_mapStyleResExtendName("diff");
const CVString s_mapStyleDaySkyImage("daysky.png");
const CVString s_mapStyleRoadHaloHatImage("roadhalohat.png");
const CVString s_mapStyleBackgroundGridImage("background_grid.png");
const CVString s_mapStyleSkyImage("sky.png");

namespace {

MapStyleSenceOption g_senceOptions[MapStyleSence::Count] = {
    {1, 1, 25, "map", "map"},
    {1, 1, 0, "reduct", "reduct"},
    {1, 1, 1, "car", "car"},
    {1, 1, 1, "bus", "bus"},
    {1, 1, 1, "cycle", "cycle"},
    {1, 0, 0, "footmap", "footmap"},
    {1, 1, 1, "traffic", "traffic"},
    {1, 0, 25, "baseindoormap", "ResPackIndoorMap"},
    {1, 1, 25, "day", "map"},
    {1, 1, 8, "night", "night"},
    {1, 1, 8, "mapviewallday", "mapviewallday"},
    {1, 1, 8, "mapviewallnight", "mapviewallnight"},
    {1, 1, 8, "navdaymapits", "navdaymapits"},
    {1, 1, 8, "navnightmapits", "navnightmapits"},
    {1, 1, 8, "navdayviewallits", "navdayviewallits"},
    {1, 1, 8, "navnightviewallits", "navnightviewallits"},
    {1, 1, 8, "navipoday", "navipoday"},
    {1, 1, 8, "navipolockday", "navipolockday"},
    {1, 1, 8, "smallscreennav", "smallscreennav"},
    {1, 1, 8, "smallscreenoverview", "smallscreenoverview"},
    {1, 1, 2, "cartraffic", "cartraffic"},
    {1, 1, 25, "Universal", "Universal"},
    {1, 1, 25, "map", "map"},
    {1, 1, 6, "commute", "commute"},
    {1, 1, 0, "feedmap", "feedmap"},
};

constexpr int kMaxStyleFile = 256 << 20;  // larger style files are refused
constexpr int kMaxElements = 65535;       // elements read of one body field
constexpr int kLogDrawIds = 4;

typedef _pb_vevedu_vectorstyle_PointStyle PointStyle;
typedef _pb_vevedu_vectorstyle_PointTextStyle PointTextStyle;
typedef _pb_vevedu_vectorstyle_ArrowStyle ArrowStyle;
typedef _pb_vevedu_vectorstyle_LineStyle LineStyle;
typedef _pb_vevedu_vectorstyle_PolygonStyle PolygonStyle;
typedef _pb_vevedu_vectorstyle_Polygon3dStyle Polygon3dStyle;

tagCOLOR4F ColourOf(uint32_t c) {
    return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 24) & 0xFF) / 255.0f};
}

// The text of a decoded string slot; longer texts are cut at a UTF-8 boundary.
CVString StyleText(const pb_callback_t& slot) {
    const char* text = static_cast<const char*>(slot.arg);
    if (!text) return CVString();
    int length = static_cast<int>(strnlen(text, CVStyleSence::kMaxStyleText + 1));
    if (length > CVStyleSence::kMaxStyleText) {
        length = CVStyleSence::kMaxStyleText;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
        CVLog::Log(kLogDrawIds, "style text cut to %d bytes", length);
    }
    return CVString(text, length);
}

// Appends ".png" for format 0 and ".gif" for 1 (on its low byte) to a name that is not empty.
void AddSuffix(CVString& name, int32_t format) {
    if (name.IsEmpty()) return;
    const uint8_t kind = static_cast<uint8_t>(format);
    if (kind == 0) {
        name += ".png";
    } else if (kind == 1) {
        name += ".gif";
    }
}

void AddPng(CVString& name) {
    if (!name.IsEmpty()) name += ".png";
}

// Hundredths as (high 16 bits * 65536 + low 16 bits) / 100, in float.
float Hundredths(uint32_t v) {
    return (static_cast<float>(v >> 16) * 65536.0f + static_cast<float>(v & 0xFFFF)) / 100.0f;
}

template <class T>
T* NewRecord(EMAPDISSTYLE kind) {
    T* record = VNew<T>(1, __FILE__, __LINE__);
    if (record) record->nKind = static_cast<uint8_t>(kind);
    return record;
}

tagMapDisStyle* MakePoint(const PointStyle& s, float scale, int sence) {
    CVString animation = StyleText(s.animation);
    const float ratio = s.has_scale ? Hundredths(s.scale) : 1.0f;
    if (!animation.IsEmpty()) {
        auto* gif = NewRecord<tagMapDisGifStyle>(MAPDIS_GIF);
        if (!gif) return nullptr;
        gif->nSence = static_cast<uint8_t>(sence);
        gif->strImage = animation;
        gif->strImage += ".gif";
        gif->fScale = scale;
        gif->fRatio = ratio;
        return gif;
    }
    auto* icon = NewRecord<tagMapDisIconStyle>(MAPDIS_ICON);
    if (!icon) return nullptr;
    icon->nSence = static_cast<uint8_t>(sence);
    icon->strImage = StyleText(s.image);
    AddSuffix(icon->strImage, s.image_format);
    const bool image = !icon->strImage.IsEmpty();
    if (s.has_nine_grid && image) {
        icon->bNinePatch = static_cast<uint8_t>(s.nine_grid_stretch & 1);
        icon->nNine1 = static_cast<uint8_t>(s.nine_grid.left);
        icon->nNine2 = static_cast<uint8_t>(s.nine_grid.top);
        icon->nNine3 = static_cast<uint8_t>(s.nine_grid.right);
        icon->nNine4 = static_cast<uint8_t>(s.nine_grid.bottom);
    }
    icon->fScale = scale;
    icon->fRatio = ratio;
    icon->nValue7 = static_cast<int32_t>(s.value7);
    icon->nValue10 = image ? s.value10 : 0;
    icon->nOne = 1;
    icon->nValue11 = image ? static_cast<int32_t>(s.value11) : 0;
    return icon;
}

tagMapDisStyle* MakeArrow(const ArrowStyle& s) {
    auto* icon = NewRecord<tagMapDisIconStyle>(MAPDIS_ARROW);
    if (!icon) return nullptr;
    icon->strImage = StyleText(s.image);
    AddSuffix(icon->strImage, s.image_format);
    icon->nArrowValue = static_cast<int32_t>(s.value2);
    icon->fRatio = 0.0f;
    icon->nOne = 1;
    return icon;
}

tagMapDisStyle* MakeLine(const LineStyle& s) {
    auto* line = NewRecord<tagMapDisLineStyle>(MAPDIS_LINE);
    if (!line) return nullptr;
    line->nFlagsA = static_cast<uint8_t>((s.flag8 & 1) | ((s.flag9 & 1) << 1) | ((s.flag10 & 1) << 2) |
                                         ((s.flag11 & 1) << 3) | ((s.flag12 & 1) << 4));
    line->nWidth = static_cast<uint8_t>(s.value5);
    line->nValue4 = static_cast<uint8_t>(s.value4);
    line->nValue20 = static_cast<uint8_t>(s.value20);
    line->nFlagsB = static_cast<uint8_t>((s.flag7 & 1) | ((s.flag6 & 1) << 1) | ((s.flag17 & 1) << 2) |
                                         ((s.flag18 & 1) << 3) | ((s.flag19 & 1) << 4));
    line->clrLine = s.color;
    line->nValue2 = s.value2;
    line->nValue21 = s.value21;
    line->strImage = StyleText(s.image2);
    AddSuffix(line->strImage, s.image2_format);
    line->strImage2 = StyleText(s.image);
    AddSuffix(line->strImage2, s.image_format);
    return line;
}

tagMapDisStyle* MakeSurface(const PolygonStyle& s) {
    auto* surface = NewRecord<tagMapDisSurfaceStyle>(MAPDIS_SURFACE);
    if (!surface) return nullptr;
    surface->nValue4 = static_cast<uint8_t>(s.value4);
    surface->nImageType = static_cast<uint8_t>(s.image_format);
    surface->nValue2 = s.value2;
    surface->nValue3 = s.value3;
    surface->strImage = StyleText(s.image);
    AddSuffix(surface->strImage, s.image_format);
    if (s.has_texture) {
        surface->strTexture = StyleText(s.texture.image);
        AddPng(surface->strTexture);
    }
    surface->nWaterValue = s.has_water && s.water.has_value3 ? static_cast<int16_t>(s.water.value3) : int16_t(-1);
    if (s.has_water) {
        surface->strWaterImage = StyleText(s.water.image);
        AddPng(surface->strWaterImage);
    }
    surface->nHaloValue = s.has_halo ? s.halo.value1 : 0;
    surface->nValue10 = s.has_value10 ? static_cast<int32_t>(s.value10) : 0;
    surface->fRatio = s.has_value11 ? Hundredths(s.value11) : 0.0f;
    return surface;
}

tagMapDisStyle* MakeSurface3D(const Polygon3dStyle& s) {
    auto* surface = NewRecord<tagMapDisSurface3DStyle>(MAPDIS_SURFACE3D);
    if (!surface) return nullptr;
    surface->nValue4 = static_cast<uint8_t>(s.value4);
    surface->nValue5 = static_cast<uint8_t>(s.value5);
    surface->nValue2 = static_cast<int16_t>(s.value2);
    surface->fRatio = Hundredths(s.value3);
    surface->nValue6 = static_cast<int32_t>(s.value6);
    surface->nValue7 = static_cast<int32_t>(s.value7);
    surface->nValue8 = static_cast<int32_t>(s.value8);
    surface->strImage = StyleText(s.image);
    AddPng(surface->strImage);
    surface->strImage2 = StyleText(s.image2);
    AddPng(surface->strImage2);
    return surface;
}

tagMapDisStyle* MakeFont(const PointTextStyle& s) {
    auto* font = NewRecord<tagMapDisFontStyle>(MAPDIS_FONT);
    if (!font) return nullptr;
    font->nSize = static_cast<uint8_t>(s.value5);
    font->nWeight = static_cast<uint8_t>(s.value7);
    font->nStyle = static_cast<uint8_t>(s.value8);
    font->nHaloWidth = static_cast<uint8_t>(s.value6);
    font->clrText = s.value2;
    font->clrHalo = s.value3;
    font->clrBackground = s.value4;
    font->nValue9 = static_cast<int32_t>(s.value9);
    return font;
}

}  // namespace

MapStyleSenceOption* GetMapStyleSenceOption(MapStyleSence::Type type) {
    const int t = static_cast<int>(type);
    if (t < 0 || t >= MapStyleSence::Count) {
        CVLog::Log(kLogWarn, "style: scene type %d is outside the scene table", t);
        return nullptr;
    }
    return &g_senceOptions[t];
}

CVStyleSence::CVStyleSence(MapStyleSence::Type type) : m_eType(type), m_mapGifLoaders(10) {
    m_gifLock.Create();
    m_imageCacheMutex.Create();
}

CVStyleSence::~CVStyleSence() {
    Unload();
    m_gifLock.Lock();
    m_mapGifLoaders.clear();
    m_gifLock.Unlock();
    m_imageCacheMutex.Lock();
    CacheList entries;
    entries.swap(m_lstImageCache);
    m_cacheIndex.clear();
    m_imageCacheMutex.Unlock();
}

int CVStyleSence::GetBasicSence() const { return GetMapStyleSenceOption(m_eType)->nBasicSence; }

void CVStyleSence::ReportFailure(int themeId, CVStyleRepair* repair, const char* what, const CVString& name) {
    CVString text(what);
    text += name;
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", &text);
    if (repair) repair->RepairFile(themeId, m_eType, name);
}

int CVStyleSence::Load(int themeId, CVStyleRepair* repair, const CVString& dir, float scale, int density) {
    Unload();
    // The universal scene holds only its universal tables.
    if (m_eType == MapStyleSence::Universal) {
        m_pUniversal = VNew<CVUniversalStyleData>(1, __FILE__, __LINE__);
        if (!m_pUniversal) {
            Unload();
            return 0;
        }
        if (!LoadUniversalStyle(m_pUniversal)) {
            VDelete(m_pUniversal);
            m_pUniversal = nullptr;
        }
        return 1;
    }
    const MapStyleSenceOption* option = GetMapStyleSenceOption(m_eType);
    CVString path = dir;
    path += option->strStyleName;
    path += s_mapStyleStyFileNameExt;
    const bool required = themeId == 1 && m_eType == MapStyleSence::Map;
    if (!required && option->bOptional != 0 && !CVFile::IsFileExist(path)) {
        m_bStyleLoaded = 0;
        return 1;
    }
    if (!LoadMapStyle(path, scale, density)) {
        Unload();
        m_bStyleLoaded = 0;
        CVString name;
        name.Format("mode_%d/%s.sty", themeId, option->strStyleName);
        ReportFailure(themeId, repair, "load style failed. style = ", name);
        return 0;
    }
    m_bStyleLoaded = 1;
    const uint8_t theme = static_cast<uint8_t>(themeId);
    m_mapDrawIds.ForEach([theme](uint32_t, tagMapDisStyle* record) { record->nTheme = theme; });
    if (m_eType == MapStyleSence::Map || m_eType == MapStyleSence::Day) {
        m_pExtension = VNew<CVExtensionStyleData>(1, __FILE__, __LINE__);
        if (!m_pExtension) {
            Unload();
            return 0;
        }
        if (!LoadExtensionStyle(m_pExtension)) {
            VDelete(m_pExtension);
            m_pExtension = nullptr;
        }
    }
    return 1;
}

int CVStyleSence::Load(const CVString& stylePath, const CVString& packPath, float scale, int density) {
    Unload();
    if (!CVFile::IsFileExist(stylePath)) {
        m_bStyleLoaded = 0;
        return 1;
    }
    if (!LoadMapStyle(stylePath, scale, density)) {
        Unload();
        m_bStyleLoaded = 0;
        return 0;
    }
    m_bStyleLoaded = 1;
    m_bResLoaded = 0;
    if (packPath.IsEmpty()) return 1;
    if (LoadRes(packPath, CVString(), CVString(), m_resPack)) m_bResLoaded = 1;
    return 1;
}

int CVStyleSence::InitResPack(int themeId, CVStyleRepair* repair, const CVString& dir) {
    const MapStyleSenceOption* option = GetMapStyleSenceOption(m_eType);
    CVString base = dir;
    base += option->strPackName;
    CVString cur = base + s_mapStyleResFileNameExt;
    if (LoadRes(cur, base + s_mapStyleResFileNameExt_New, base + s_mapStyleResFileNameExt_Svc, m_resPack)) {
        m_bResLoaded = 1;
        CVString diff = base + s_mapStyleResExtendName;
        LoadRes(diff + s_mapStyleResFileNameExt, diff + s_mapStyleResFileNameExt_New,
                diff + s_mapStyleResFileNameExt_Svc, m_resPackDiff);
        return 1;
    }
    if (m_eType == MapStyleSence::Universal) {
        vi_map::CVMsg::PostMessage(CVStyleRepair::kStyleMessage, 110, 0, nullptr);
        return 0;
    }
    const bool required = themeId == 1 && m_eType == MapStyleSence::Map;
    if (!required && option->bOptional != 0 && !CVFile::IsFileExist(cur)) {
        m_bResLoaded = 0;
        return 1;
    }
    CVString name;
    name.Format("mode_%d/%s.rs", themeId, option->strPackName);
    ReportFailure(themeId, repair, "load resourse failed. res = ", name);
    m_bResLoaded = 0;
    return 0;
}

int CVStyleSence::LoadRes(const CVString& cur, const CVString& next, const CVString&, CResPackFile& pack) {
    CVFile probe;
    if (!next.IsEmpty() && probe.Open(next, CVFile::modeRead)) {
        probe.Close();
        CResPackFile current;
        CResPackFile waiting;
        // Only a pack that loaded has a version to compare with.
        const bool currentLoaded = current.LoadResPackFile(cur) == CResPackFile::kLoaded;
        if (waiting.LoadResPackFile(next) != CResPackFile::kLoaded) {
            CVFile::Remove(next);
        } else if (currentLoaded && waiting.GetResVersion() < current.GetResVersion()) {
            CVFile::Remove(next);
        } else {
            // The rename replaces cur atomically: cur is never missing.
            CVFile::Rename(next, cur);
        }
    }
    return pack.LoadResPackFile(cur) == CResPackFile::kLoaded ? 1 : 0;
}

int CVStyleSence::LoadMapStyle(const CVString& path, float scale, int) {
    unsigned char* data = nullptr;
    int length = 0;
    {
        CVFile file;
        if (!file.Open(path, CVFile::modeRead)) return 0;
        const long long size = file.GetLength();
        if (size <= 0 || size > kMaxStyleFile) return 0;
        length = static_cast<int>(size);
        data = static_cast<unsigned char*>(CVMem::Allocate(static_cast<size_t>(length), __FILE__, __LINE__));
        if (!data) return 0;
        if (file.Read(data, static_cast<unsigned int>(length)) != static_cast<unsigned int>(length)) {
            CVMem::Deallocate(data);
            return 0;
        }
    }

    _pb_vevedu_vectorstyle_SceneMessage scene;
    std::memset(&scene, 0, sizeof(scene));
    const bool decoded = nanopb_decode_vectorstyle_scenemessage(data, length, &scene);
    CVMem::Deallocate(data);
    if (!decoded || !scene.has_head || !scene.has_body) {
        nanopb_release_vectorstyle_scenemessage(&scene);
        return 0;
    }

    const _pb_vevedu_vectorstyle_HeadMessage& head = scene.head;
    m_clrBackground = ColourOf(head.has_background ? head.background : 0);
    if (const auto* colours = static_cast<const tagVStyleDrawIds*>(head.level_background.arg)) {
        m_vecLevelColors.RemoveAll();
        const unsigned int* values = StyleDrawIdValues(colours);
        for (int i = 0; i < colours->count; ++i) {
            if (m_vecLevelColors.Add(ColourOf(values[i])) < 0) {
                nanopb_release_vectorstyle_scenemessage(&scene);
                return 0;
            }
        }
    }
    m_bInherit = head.has_enabled ? (head.enabled ? 1 : 0) : 1;
    if (head.name.arg) {
        m_strBasicStyle = StyleText(head.name);
        if (!m_strBasicStyle.IsEmpty()) m_bInherit = 1;
    }

    const bool ok = ReadLevels(scene) && ReadBody(scene, scale) && BuildHits();
    if (ok && m_mapDrawIds.GetCount() > 0)
        CVLog::Log(kLogDrawIds, "the map engine draw id count is %d", m_mapDrawIds.GetCount());
    nanopb_release_vectorstyle_scenemessage(&scene);
    return ok ? 1 : 0;
}

bool CVStyleSence::ReadLevels(_pb_vevedu_vectorstyle_SceneMessage& scene) {
    auto* levels = static_cast<CVPbStyleLevelArray*>(scene.level.arg);
    if (!levels) return true;
    FreeLevelMaps();
    m_arrLevelMaps.SetSize(0, levels->GetSize());
    for (int i = 0; i < levels->GetSize(); ++i) {
        auto* sentinel = static_cast<tagVStyleCellNode*>((*levels)[i].cell.arg);
        int cells = 0;
        if (sentinel) {
            for (const tagVStyleCellNode* n = sentinel->next; n != sentinel; n = n->next) ++cells;
        }
        LevelMap* map = VNew<LevelMap>(1, __FILE__, __LINE__);
        if (!map) return false;
        if (m_arrLevelMaps.Add(map) < 0) {
            VDelete(map);
            return false;
        }
        if (!sentinel) continue;
        if (!map->Reserve(static_cast<unsigned>(cells))) return false;
        for (tagVStyleCellNode* n = sentinel->next; n != sentinel; n = n->next) {
            auto* ids = static_cast<tagVStyleDrawIds*>(n->cell.draw_id.arg);
            if (!ids || ids->count == 0) continue;
            tagVStyleDrawIds** slot = map->Find(n->cell.style_id);
            if (!slot) return false;
            // The first list of a style id stays; later ones go with the message.
            if (*slot) continue;
            map->Set(slot, ids);
            n->cell.draw_id.arg = nullptr;
        }
    }
    return true;
}

bool CVStyleSence::StoreRecord(unsigned int drawId, tagMapDisStyle* record) {
    if (!record) return false;
    tagMapDisStyle** slot = m_mapDrawIds.Find(drawId);
    if (!slot) {
        FreeRecord(record);
        return false;
    }
    FreeRecord(*slot);
    m_mapDrawIds.Set(slot, record);
    return true;
}

namespace {

// Calls make(element) for up to kMaxElements elements of a body list and
// stores each record under the element's draw id.
template <class T, class Make, class Store>
bool ReadList(const pb_callback_t& slot, Make make, Store store) {
    const auto* list = static_cast<const CVArray<T*, T*>*>(slot.arg);
    if (!list) return true;
    const int count = list->GetSize() < kMaxElements ? list->GetSize() : kMaxElements;
    for (int i = 0; i < count; ++i) {
        const T* element = (*list)[i];
        if (!element) continue;
        if (!store(static_cast<unsigned int>(element->draw_id), make(*element))) return false;
    }
    return true;
}

}  // namespace

bool CVStyleSence::ReadBody(_pb_vevedu_vectorstyle_SceneMessage& scene, float scale) {
    const _pb_vevedu_vectorstyle_BodyMessage& body = scene.body;
    const int sence = m_eType;
    auto store = [this](unsigned int drawId, tagMapDisStyle* record) { return StoreRecord(drawId, record); };
    return ReadList<PointStyle>(body.point, [&](const PointStyle& s) { return MakePoint(s, scale, sence); }, store) &&
           ReadList<LineStyle>(body.line, MakeLine, store) &&
           ReadList<PolygonStyle>(body.polygon, MakeSurface, store) &&
           ReadList<Polygon3dStyle>(body.polygon3d, MakeSurface3D, store) &&
           ReadList<PointTextStyle>(body.text, MakeFont, store) && ReadList<ArrowStyle>(body.arrow, MakeArrow, store);
}

void* CVStyleSence::GetDefaultOrReport(unsigned int level, EMAPDISSTYLE kind, int useDefault) {
    const unsigned int levels = static_cast<unsigned int>(m_hits.GetLevelCount());
    if (level == 0 || level > levels) {
        CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "style invalid sence = %d, level=%d, size=%d, style = %d",
                          static_cast<int>(m_eType), static_cast<int>(level), static_cast<int>(levels),
                          static_cast<int>(kind));
        return nullptr;
    }
    if (!useDefault || static_cast<int>(kind) > MAPDIS_ARROW || static_cast<int>(kind) < 0) return nullptr;
    return GetRecord(kDefaultDrawId - static_cast<unsigned int>(kind));
}

bool CVStyleSence::BuildHits() {
    const int levels = m_arrLevelMaps.GetSize();
    std::vector<int> cells(static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i) cells[static_cast<size_t>(i)] = m_arrLevelMaps[i] ? m_arrLevelMaps[i]->GetCount() : 0;
    if (!m_hits.Begin(levels, cells.data(), m_mapDrawIds.GetCount())) return false;
    // Records get indexes in order of first use.
    std::unordered_map<uint32_t, uint32_t> indexes;
    std::vector<uint32_t> entries;
    bool ok = true;
    for (int i = 0; i < levels && ok; ++i) {
        const LevelMap* map = m_arrLevelMaps[i];
        if (!map) continue;
        map->ForEach([&](uint32_t styleId, const tagVStyleDrawIds* ids) {
            if (!ok) return;
            entries.clear();
            const unsigned int* values = StyleDrawIdValues(ids);
            for (int k = 0; k < ids->count; ++k) {
                if (values[k] == kNoRecordId) {
                    entries.push_back(CVStyleHitTable::Stop());
                    break;
                }
                tagMapDisStyle* record = m_mapDrawIds.Lookup(values[k]);
                // Kinds from the marks up never name a record the scene makes.
                if (!record || record->nKind >= CVStyleHitTable::kStop) continue;
                const auto placed = indexes.emplace(values[k], static_cast<uint32_t>(indexes.size()));
                if (placed.second) m_hits.SetRecord(placed.first->second, record);
                entries.push_back(CVStyleHitTable::Entry(record->nKind, placed.first->second));
            }
            ok = m_hits.Add(static_cast<unsigned int>(i + 1), styleId, entries.data(), static_cast<int>(entries.size()));
        });
    }
    if (!ok) m_hits.Clear();
    return ok;
}

const tagVStyleDrawIds* CVStyleSence::GetDrawIds(unsigned int level, unsigned int styleId) const {
    if (level == 0 || level > static_cast<unsigned int>(m_arrLevelMaps.GetSize())) return nullptr;
    const LevelMap* map = m_arrLevelMaps[static_cast<int>(level) - 1];
    return map ? map->Lookup(styleId) : nullptr;
}

tagMapDisStyle* CVStyleSence::GetRecord(unsigned int drawId) const {
    return m_mapDrawIds.Lookup(drawId);
}

int CVStyleSence::GetBackgroundColorByLevel(unsigned int level, tagCOLOR4F& colour) const {
    if (!m_bStyleLoaded) return 0;
    if (level >= 1 && level <= static_cast<unsigned int>(m_vecLevelColors.GetSize())) {
        colour = m_vecLevelColors[static_cast<int>(level) - 1];
    } else {
        colour = m_clrBackground;
    }
    return 1;
}

int CVStyleSence::GetBasicStyle(int& theme, MapStyleSence::Type& type) {
    if (m_strBasicStyle.GetLength() < 6) return 0;
    CVString rest = m_strBasicStyle.Mid(5);
    const int slash = rest.Find('/');
    if (slash <= 0) return 0;
    char number[65];
    const int bytes = CVCMMap::UnicodeToUtf8(rest.Left(slash), number, sizeof(number));
    number[bytes > 0 && bytes < static_cast<int>(sizeof(number)) ? bytes : 0] = '\0';
    CVString name = rest.Mid(slash + 1);
    name.MakeLower();
    const int dot = name.Find('.');
    if (dot >= 0) name = name.Left(dot);
    for (int i = 0; i < MapStyleSence::Count; ++i) {
        if (name == g_senceOptions[i].strStyleName) {
            theme = atoi(number);
            type = static_cast<MapStyleSence::Type>(i);
            return 1;
        }
    }
    return 0;
}

void CVStyleSence::FreeLevelMaps() {
    m_hits.Clear();
    for (int i = 0; i < m_arrLevelMaps.GetSize(); ++i) {
        LevelMap* map = m_arrLevelMaps[i];
        if (!map) continue;
        map->ForEach([](uint32_t, tagVStyleDrawIds* ids) { free(ids); });
        VDelete(map);
    }
    m_arrLevelMaps.RemoveAll();
}

void CVStyleSence::FreeRecord(tagMapDisStyle* record) {
    if (!record) return;
    switch (record->nKind) {
        case MAPDIS_ICON:
        case MAPDIS_ARROW:
            VDelete(static_cast<tagMapDisIconStyle*>(record));
            break;
        case MAPDIS_LINE:
            VDelete(static_cast<tagMapDisLineStyle*>(record));
            break;
        case MAPDIS_SURFACE:
            VDelete(static_cast<tagMapDisSurfaceStyle*>(record));
            break;
        case MAPDIS_SURFACE3D:
            VDelete(static_cast<tagMapDisSurface3DStyle*>(record));
            break;
        case MAPDIS_FONT:
            VDelete(static_cast<tagMapDisFontStyle*>(record));
            break;
        case MAPDIS_GIF:
            VDelete(static_cast<tagMapDisGifStyle*>(record));
            break;
        default:
            VDelete(record);
            break;
    }
}

void CVStyleSence::FreeRecords() {
    m_mapDrawIds.ForEach([](uint32_t, tagMapDisStyle* record) { FreeRecord(record); });
    m_mapDrawIds.RemoveAll();
}

void CVStyleSence::Unload() {
    FreeLevelMaps();
    FreeRecords();
    VDelete(m_pExtension);
    m_pExtension = nullptr;
    VDelete(m_pUniversal);
    m_pUniversal = nullptr;
    m_bStyleLoaded = 0;
}

}  // namespace _tavmo_vi
