#include "app/map/style/StyleTheme.h"

#include "app/map/style/StyleManager.h"
#include "app/map/style/StyleRepair.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {

namespace {

constexpr tagCOLOR4F kDefaultBackground = {1.0f, 1.0f, 1.0f, 0.0f};

CVString ThemeDir(const CVString& root, int themeId) {
    CVString dir;
    dir.Format("%smode_%d/", root, themeId);
    return dir;
}

}  // namespace

// The scene loads of a theme: its id and its manager's repair list.
int CVStyleSence::Load(CVStyleTheme* theme, const CVString& dir, float scale, int density) {
    CVStyleManager* manager = theme ? theme->GetManager() : nullptr;
    return Load(theme ? theme->GetThemeId() : 0, manager ? &manager->GetRepair() : nullptr, dir, scale, density);
}

int CVStyleSence::InitResPack(CVStyleTheme* theme, const CVString& dir) {
    CVStyleManager* manager = theme ? theme->GetManager() : nullptr;
    return InitResPack(theme ? theme->GetThemeId() : 0, manager ? &manager->GetRepair() : nullptr, dir);
}

CVStyleTheme::CVStyleTheme() {
    for (int t = 0; t < MapStyleSence::Count; ++t) {
        m_arrSences[t].store(nullptr, std::memory_order_relaxed);
        m_arrLoadFailed[t].store(0, std::memory_order_relaxed);
    }
    m_mutex.Create(static_cast<const char*>(nullptr), 1);
}

CVStyleTheme::~CVStyleTheme() { UnInit(); }

int CVStyleTheme::Init(CVStyleManager* manager, int themeId) {
    UnInit();
    m_pManager = manager;
    m_nThemeId = themeId;
    for (int t = 0; t < MapStyleSence::Count; ++t) m_arrLoadFailed[t].store(0, std::memory_order_release);
    const CVString root = manager ? manager->GetStyleDir() : CVString();
    m_strThemeDir = ThemeDir(root, themeId);
    return IsExists(root, themeId);
}

void CVStyleTheme::UnInit() {
    CVMutexLock lock(m_mutex);
    for (int t = 0; t < MapStyleSence::Count; ++t) {
        CVStyleSence* sence = m_arrSences[t].exchange(nullptr, std::memory_order_acq_rel);
        if (sence) VDelete(sence);
        m_arrLoadFailed[t].store(0, std::memory_order_release);
    }
}

int CVStyleTheme::IsExists(const CVString& rootDir, int themeId) {
    return CVFile::IsDirectoryExist(ThemeDir(rootDir, themeId)) ? 1 : 0;
}

int CVStyleTheme::LoadSence(MapStyleSence::Type type) {
    if (type < 0 || type >= MapStyleSence::Count) return 0;
    if (m_arrLoadFailed[type].load(std::memory_order_acquire)) return 0;
    CVMutexLock lock(m_mutex);
    if (Sence(type)) return 1;
    if (m_arrLoadFailed[type].load(std::memory_order_acquire)) return 0;
    CVStyleSence* sence = VNew<CVStyleSence>(1, __FILE__, __LINE__, type);
    if (!sence) return 0;
    CVString dir = m_strThemeDir;
    if (m_pManager) {
        if (type == MapStyleSence::IndoorMap && m_nThemeId == 1) dir = m_pManager->GetIndoorDir();
        if (type == MapStyleSence::Universal) dir = m_pManager->GetStyleDir();
    }
    const float scale = m_pManager ? m_pManager->GetScale() : 1.0f;
    const int density = m_pManager ? m_pManager->GetDensity() : 0;
    if (sence->InitResPack(this, dir) && sence->Load(this, dir, scale, density)) {
        m_arrSences[type].store(sence, std::memory_order_release);
        return 1;
    }
    m_arrLoadFailed[type].store(1, std::memory_order_release);
    VDelete(sence);
    return 0;
}

CVStyleSence* CVStyleTheme::OfflineSence(MapStyleSence::Type type) {
    if (type < 0 || type >= MapStyleSence::Count) return nullptr;
    CVStyleSence* sence = m_arrSences[type].exchange(nullptr, std::memory_order_acq_rel);
    m_arrLoadFailed[type].store(0, std::memory_order_release);
    return sence;
}

int CVStyleTheme::IsKeyResource(const CVString& name) {
    return name == s_mapStyleDaySkyImage || name == s_mapStyleRoadHaloHatImage ||
                   name == s_mapStyleBackgroundGridImage || name == s_mapStyleSkyImage
               ? 1
               : 0;
}

MapStyleSence::Type CVStyleTheme::Next(MapStyleSence::Type type) {
    return static_cast<MapStyleSence::Type>(GetMapStyleSenceOption(type)->nBasicSence);
}

void CVStyleTheme::RepairKeyResource(MapStyleSence::Type type, const CVString& name, const char* what) {
    if (type != MapStyleSence::Map || m_nThemeId != 1 || !IsKeyResource(name)) return;
    CVString text(what);
    text += name;
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", &text);
    if (!m_pManager) return;
    CVString pack;
    pack.Format("mode_%d/%s.rs", m_nThemeId, GetMapStyleSenceOption(MapStyleSence::Map)->strPackName);
    m_pManager->GetRepair().RepairFile(1, 0, pack);
}

int CVStyleTheme::LoadXml(const CVString& name, MapStyleSence::Type type, unsigned char** out) {
    for (; type >= 0 && type < MapStyleSence::Count; type = Next(type)) {
        if (CheckLoad(type) && Sence(type)->LoadXml(name, out)) return 1;
        RepairKeyResource(type, name, "load resource xml failed. xml = ");
    }
    return 0;
}

int CVStyleTheme::DecodeImageSize(const CVString& name, int& width, int& height, MapStyleSence::Type type) {
    for (; type >= 0 && type < MapStyleSence::Count; type = Next(type)) {
        if (CheckLoad(type)) {
            const int result = Sence(type)->DecodeImageSize(name, width, height);
            if (result) return result;
        }
        RepairKeyResource(type, name, "load resource image failed [for decode w & h]. image = ");
    }
    return 0;
}

int CVStyleTheme::LoadImage(const CVString& name, MapStyleSence::Type type, std::shared_ptr<VImage>& image) {
    for (; type >= 0 && type < MapStyleSence::Count; type = Next(type)) {
        if (CheckLoad(type) && Sence(type)->LoadImage(name, image)) return 1;
        RepairKeyResource(type, name, "load resource image failed. image = ");
    }
    return 0;
}

int CVStyleTheme::LoadGIFImage(tagMapDisGifStyle* style, MapStyleSence::Type type) {
    for (; type >= 0 && type < MapStyleSence::Count; type = Next(type)) {
        if (CheckLoad(type) && Sence(type)->LoadGIFImage(style) == 1) return 1;
    }
    return 0;
}

std::shared_ptr<GIF_Loader> CVStyleTheme::GetGifLoader(const CVString& name, MapStyleSence::Type type) {
    for (; type >= 0 && type < MapStyleSence::Count; type = Next(type)) {
        if (CheckLoad(type)) return Sence(type)->GetGifLoader(name);
    }
    return std::shared_ptr<GIF_Loader>();
}

void CVStyleTheme::ReleaseUnusedGIF(MapStyleSence::Type type) {
    for (; type >= 0 && type < MapStyleSence::Count; type = Next(type)) {
        if (CheckLoad(type)) Sence(type)->ReleaseUnusedGIF();
    }
}

int CVStyleTheme::LoadData(const CVString& name, MapStyleSence::Type type, std::vector<unsigned char>& out) {
    for (; type >= 0 && type < MapStyleSence::Count; type = Next(type)) {
        if (CheckLoad(type)) {
            const int result = Sence(type)->LoadData(name, out);
            if (result) return result;
        }
    }
    return 0;
}

void* CVStyleTheme::GetResParam(unsigned int styleId, unsigned int level, EMAPDISSTYLE kind,
                                MapStyleSence::Type type, MapStyleSence::Type& otherType, int& found,
                                int useDefault) {
    // A chain longer than the scene count is a loop through basic styles.
    for (int steps = 0; steps <= MapStyleSence::Count; ++steps) {
        if (type < 0 || type >= MapStyleSence::Count || found == 0) return nullptr;
        if (!CheckLoad(type)) {
            type = Next(type);
            continue;
        }
        CVStyleSence* sence = Sence(type);
        void* record = sence->GetResParam(styleId, level, kind, found, useDefault);
        // Records carry their theme's id from the scene's load.
        if (record) return record;
        if (!sence->IsInherit()) {
            found = 0;
            return nullptr;
        }
        if (sence->GetBasicStylePath().IsEmpty()) {
            type = Next(type);
            continue;
        }
        int theme = 0;
        MapStyleSence::Type parsed = MapStyleSence::Count;
        if (!sence->GetBasicStyle(theme, parsed)) return nullptr;
        if (theme == m_nThemeId) {
            if (parsed == type) {
                found = 0;
                return nullptr;
            }
            type = parsed;
            continue;
        }
        if (theme == 1) {
            otherType = parsed;
            return nullptr;
        }
        found = 0;
        return nullptr;
    }
    found = 0;
    return nullptr;
}

tagCOLOR4F CVStyleTheme::GetBackgroundColorByLevel(MapStyleSence::Type type, unsigned int level) {
    tagCOLOR4F colour = kDefaultBackground;
    for (; type >= 0 && type < MapStyleSence::Count; type = Next(type)) {
        if (!CheckLoad(type)) {
            if (type == MapStyleSence::Map) return kDefaultBackground;
            type = MapStyleSence::Map;
            if (CheckLoad(type) && Sence(type)->GetBackgroundColorByLevel(level, colour)) return colour;
            return kDefaultBackground;
        }
        if (Sence(type)->GetBackgroundColorByLevel(level, colour)) return colour;
    }
    return kDefaultBackground;
}

int CVStyleTheme::GetHemDataDefaultImage(unsigned char*& data, int& length) {
    if (!CheckLoad(MapStyleSence::Map)) return 0;
    return Sence(MapStyleSence::Map)->GetHemDataDefaultImage(data, length);
}

int CVStyleTheme::GetDomDataDefaultImage(unsigned char*& data, int& length) {
    if (!CheckLoad(MapStyleSence::Map)) return 0;
    return Sence(MapStyleSence::Map)->GetDomDataDefaultImage(data, length);
}

CVStyleSence* CVStyleTheme::ExtensionSence() {
    const MapStyleSence::Type type = m_nThemeId == 14 ? MapStyleSence::Day : MapStyleSence::Map;
    return CheckLoad(type) ? Sence(type) : nullptr;
}

void* CVStyleTheme::Extension(void* (CVStyleSence::*get)(int), int id) {
    CVStyleSence* s = ExtensionSence();
    return s ? (s->*get)(id) : nullptr;
}

void* CVStyleTheme::GetPointDrawParam(int index) { return Extension(&CVStyleSence::GetPointDrawParam, index); }

void* CVStyleTheme::GetLabelDesParam(int id) { return Extension(&CVStyleSence::GetLabelDesParam, id); }

void* CVStyleTheme::GetLineDrawParam(int index) { return Extension(&CVStyleSence::GetLineDrawParam, index); }

void* CVStyleTheme::GetSurfaceDrawParam(int index) { return Extension(&CVStyleSence::GetSurfaceDrawParam, index); }

void* CVStyleTheme::GetTextDrawParam(int index) { return Extension(&CVStyleSence::GetTextDrawParam, index); }

void* CVStyleTheme::GetFontDrawParam(int id) { return Extension(&CVStyleSence::GetFontDrawParam, id); }

void* CVStyleTheme::GetSceneDesParam(int id) { return Extension(&CVStyleSence::GetSceneDesParam, id); }

void* CVStyleTheme::GetModelDesParam(int id) { return Extension(&CVStyleSence::GetModelDesParam, id); }

std::string CVStyleTheme::GetPatternDesParam(int id) {
    CVStyleSence* s = ExtensionSence();
    return s ? s->GetPatternDesParam(id) : std::string();
}

void* CVStyleTheme::GetUniversalPointDrawParam(int id, int background) {
    if (!CheckLoad(MapStyleSence::Universal)) return nullptr;
    return Sence(MapStyleSence::Universal)->GetUniversalPointDrawParam(id, background);
}

void* CVStyleTheme::GetUniversalFontDrawParam(int id) {
    if (!CheckLoad(MapStyleSence::Universal)) return nullptr;
    return Sence(MapStyleSence::Universal)->GetUniversalFontDrawParam(id);
}

}  // namespace _tavmo_vi
