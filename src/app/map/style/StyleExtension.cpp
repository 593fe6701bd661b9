// The extension and universal tables, and the CVStyleSence members that fill
// and query them.
#include "app/map/style/StyleExtension.h"

#include <climits>
#include <cstring>

#include "app/map/style/StyleSence.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

const char* const _POINTSTYLE_PATH_ = "point.sty";
const char* const _LINESTYLE_PATH_ = "line.sty";
const char* const _SURFACESTYLE_PATH_ = "surface.sty";
const char* const _TEXTSTYLE_PATH_ = "text.sty";
const char* const _IMGRES_PATH_ = "imgres.cfg";
const char* const _LABELDES_PATH_ = "label.sty";
const char* const _FONTSTYLE_PATH_ = "font.sty";
const char* const _SCENEDES_PATH_ = "scenedes.sty";
const char* const _MODELDES_PATH_ = "model.sty";
const char* const _PATTERNDES_PATH_ = "pattern.sty";

namespace {

template <class T>
void DeleteAll(CVMapPtrToPtr& map) {
    POSITION pos = map.GetStartPosition();
    while (pos) {
        void* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        VDelete(static_cast<T*>(value));
    }
    map.RemoveAll();
}

// Stores record under id, deleting a record stored there before.
template <class T>
void Store(CVMapPtrToPtr& map, int32_t id, T* record) {
    void* old = nullptr;
    if (map.Lookup(StyleIdKey(id), old)) VDelete(static_cast<T*>(old));
    if (!map.SetAt(StyleIdKey(id), record)) {
        map.RemoveKey(StyleIdKey(id));
        VDelete(record);
    }
}

template <class T>
T* Find(const CVMapPtrToPtr& map, int32_t id) {
    void* value = nullptr;
    return map.Lookup(StyleIdKey(id), value) ? static_cast<T*>(value) : nullptr;
}

const cJSON* Item(const cJSON* object, const char* key) { return cJSON_GetObjectItem(object, key); }

// The integer of a present key into field; absent keys leave it.
template <class T>
void Int(const cJSON* object, const char* key, T& field) {
    if (const cJSON* item = Item(object, key)) field = static_cast<T>(item->valueint);
}

// Text of a key: whole, or without its first character for the file keys.
CVString Text(const cJSON* object, const char* key, bool dropFirst) {
    const cJSON* item = Item(object, key);
    if (!item || !cJSON_IsString(item) || !item->valuestring) return CVString();
    const char* text = item->valuestring;
    if (dropFirst && *text) ++text;
    return CVString(text);
}

tagMapDisIconStyle* NewIcon(const CVString& image) {
    auto* icon = VNew<tagMapDisIconStyle>(1, __FILE__, __LINE__);
    if (!icon) return nullptr;
    icon->nKind = MAPDIS_ICON;
    icon->nOne = 1;
    icon->strImage = image;
    return icon;
}

void DeleteModel(tagMapModelDes* model) {
    if (!model) return;
    CVMem::Deallocate(model->pObjData);
    CVMem::Deallocate(model->pMtlData);
    VDelete(model);
}

}  // namespace

CVExtensionStyleData::CVExtensionStyleData()
    : mapIcons(10), mapLabels(10), mapFonts(10), mapScenes(10), mapModels(10), mapPatterns(10) {}

CVExtensionStyleData::~CVExtensionStyleData() {
    DeleteAll<tagMapDisIconStyle>(mapIcons);
    DeleteAll<tagLabelDes>(mapLabels);
    DeleteAll<tagMapDisFontStyle>(mapFonts);
    DeleteAll<tagSceneDes>(mapScenes);
    POSITION pos = mapModels.GetStartPosition();
    while (pos) {
        void* key = nullptr;
        void* value = nullptr;
        mapModels.GetNextAssoc(pos, key, value);
        DeleteModel(static_cast<tagMapModelDes*>(value));
    }
    mapModels.RemoveAll();
}

uint32_t CVExtensionStyleData::MakeColour(int r, int g, int b, double opacity) {
    const double alpha = opacity * 255.0;
    // Out of the int range (or not a number) counts as 0.
    const int a = alpha > static_cast<double>(INT_MIN) && alpha < static_cast<double>(INT_MAX) ? static_cast<int>(alpha) : 0;
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
           (static_cast<uint32_t>(a) << 24);
}

CVUniversalStyleData::CVUniversalStyleData() : mapIcons(10), mapBgIcons(10), mapFonts(10) {}

CVUniversalStyleData::~CVUniversalStyleData() {
    DeleteAll<tagMapDisIconStyle>(mapIcons);
    DeleteAll<tagMapDisIconStyle>(mapBgIcons);
    DeleteAll<tagMapDisFontStyle>(mapFonts);
}

uint32_t ParseStyleColor(const char* text) {
    if (!text || !*text) return 0;
    uint32_t value = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    const size_t length = std::strlen(text);
    if (length == 6) return ((value >> 16) & 0xFF) | (value & 0xFF00) | ((value & 0xFF) << 16) | 0xFF000000u;
    if (length == 8)
        return (value >> 24) | (((value >> 16) & 0xFF) << 8) | (((value >> 8) & 0xFF) << 16) | ((value & 0xFF) << 24);
    return 0;
}

// --- CVStyleSence: loading ---------------------------------------------------------------

uint32_t CVStyleSence::ParseColor(const char* text) { return ParseStyleColor(text); }

cJSON* CVStyleSence::ReadPackJson(const char* file) {
    const CVString name(file);
    const int length = m_resPack.GetFileLength(name);
    if (length <= 0 || length > m_resPack.GetPackLength()) return nullptr;
    char* text = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(length) + 1, __FILE__, __LINE__));
    if (!text) return nullptr;
    cJSON* root = nullptr;
    if (m_resPack.ReadFileContent(name, reinterpret_cast<unsigned char*>(text), length)) {
        text[length] = '\0';
        root = cJSON_Parse(text, 1);
    }
    CVMem::Deallocate(text);
    return root;
}

int CVStyleSence::LoadExtensionStyle(CVExtensionStyleData* data) {
    if (!data) return 0;
    if (!m_bResLoaded) return 1;

    cJSON* root = ReadPackJson(_POINTSTYLE_PATH_);
    if (!root) return 0;
    tagPointStyle point = {0, 0, 0, 0};
    for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
        Int(c, "id", point.nId);
        Int(c, "srcID", point.nSrcId);
        Int(c, "width", point.nWidth);
        Int(c, "height", point.nHeight);
        data->arrPoints.Add(point);
    }
    cJSON_Delete(root);

    root = ReadPackJson(_LINESTYLE_PATH_);
    if (!root) return 0;
    tagLineStyle line = {0, 0, 0, 0, 0.0f, 0, 0, 0};
    int r = 0, g = 0, b = 0;
    for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
        Int(c, "id", line.nId);
        Int(c, "r", r);
        Int(c, "g", g);
        Int(c, "b", b);
        Int(c, "weight", line.nWeight);
        Int(c, "endcap", line.nEndCap);
        if (const cJSON* o = Item(c, "opacity")) line.fOpacity = static_cast<float>(o->valuedouble);
        line.clrLine = CVExtensionStyleData::MakeColour(r, g, b, line.fOpacity);
        Int(c, "startArrow", line.nStartArrow);
        Int(c, "endArrow", line.nEndArrow);
        Int(c, "dashstyle", line.nDashStyle);
        data->arrLines.Add(line);
    }
    cJSON_Delete(root);

    root = ReadPackJson(_IMGRES_PATH_);
    if (!root) return 0;
    int32_t id = 0;
    for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
        Int(c, "id", id);
        if (tagMapDisIconStyle* icon = NewIcon(Text(c, "src", true))) Store(data->mapIcons, id, icon);
    }
    cJSON_Delete(root);

    if ((root = ReadPackJson(_SURFACESTYLE_PATH_)) != nullptr) {
        tagSurfaceStyle surface;
        r = g = b = 0;
        for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
            Int(c, "id", surface.nId);
            Int(c, "srcID", surface.nSrcId);
            Int(c, "r", r);
            Int(c, "g", g);
            Int(c, "b", b);
            if (const cJSON* o = Item(c, "opacity")) surface.fOpacity = static_cast<float>(o->valuedouble);
            surface.clrFill = CVExtensionStyleData::MakeColour(r, g, b, surface.fOpacity);
            Int(c, "cover", surface.nCover);
            if (Item(c, "img")) surface.strImg = Text(c, "img", false);
            data->arrSurfaces.Add(surface);
        }
        cJSON_Delete(root);
    }

    LoadSceneExtentionStyle(data);
    LoadModelExtentionStyle(data);
    LoadLabelExtentionStyle(data);
    LoadFontExtentionStyle(data);
    LoadPatternExtentionStyle(data);
    return 1;
}

int CVStyleSence::LoadExtensionStyle() {
    CVExtensionStyleData* data = VNew<CVExtensionStyleData>(1, __FILE__, __LINE__);
    if (!data) {
        Unload();
        return 0;
    }
    VDelete(m_pExtension);
    m_pExtension = data;
    if (LoadExtensionStyle(data)) return 1;
    VDelete(m_pExtension);
    m_pExtension = nullptr;
    return 0;
}

int CVStyleSence::LoadSceneExtentionStyle(CVExtensionStyleData* data) {
    if (!data) return 0;
    cJSON* root = ReadPackJson(_SCENEDES_PATH_);
    if (!root) return 1;
    for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
        auto* scene = VNew<tagSceneDes>(1, __FILE__, __LINE__);
        if (!scene) continue;
        Int(c, "id", scene->nId);
        scene->strSceneName = Text(c, "sceneName", false);
        for (const cJSON* v = cJSON_GetFirstChild(Item(c, "blackList")); v; v = cJSON_GetNext(v))
            scene->vecBlackList.Add(static_cast<uint32_t>(v->valueint));
        for (const cJSON* v = cJSON_GetFirstChild(Item(c, "whiteList")); v; v = cJSON_GetNext(v))
            scene->vecWhiteList.Add(static_cast<uint32_t>(v->valueint));
        Store(data->mapScenes, scene->nId, scene);
    }
    cJSON_Delete(root);
    return 1;
}

int CVStyleSence::LoadModelExtentionStyle(CVExtensionStyleData* data) {
    if (!data) return 0;
    cJSON* root = ReadPackJson(_MODELDES_PATH_);
    if (!root) return 1;
    for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
        auto* model = VNew<tagMapModelDes>(1, __FILE__, __LINE__);
        if (!model) continue;
        Int(c, "id", model->nId);
        model->strObj = Text(c, "obj", true);
        model->strMtl = Text(c, "mtl", true);
        // Read now, while the tables are built by one thread.
        ReadModelFile(model->strObj, model->pObjData, model->nObjLen);
        ReadModelFile(model->strMtl, model->pMtlData, model->nMtlLen);
        void* old = nullptr;
        if (data->mapModels.Lookup(StyleIdKey(model->nId), old)) DeleteModel(static_cast<tagMapModelDes*>(old));
        if (!data->mapModels.SetAt(StyleIdKey(model->nId), model)) {
            data->mapModels.RemoveKey(StyleIdKey(model->nId));
            DeleteModel(model);
        }
    }
    cJSON_Delete(root);
    return 1;
}

void CVStyleSence::ReadModelFile(const CVString& name, unsigned char*& bytes, int32_t& length) {
    int size = 0;
    CResPackFile* pack = FindResource(name, size);
    if (!pack || size > pack->GetPackLength()) return;
    auto* buffer = static_cast<unsigned char*>(CVMem::Allocate(static_cast<size_t>(size), __FILE__, __LINE__));
    if (!buffer) return;
    if (!pack->ReadFileContent(name, buffer, size)) {
        CVMem::Deallocate(buffer);
        return;
    }
    bytes = buffer;
    length = size;
}

int CVStyleSence::LoadLabelExtentionStyle(CVExtensionStyleData* data) {
    if (!data) return 0;
    cJSON* root = ReadPackJson(_LABELDES_PATH_);
    if (!root) return 1;
    for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
        auto* label = VNew<tagLabelDes>(1, __FILE__, __LINE__);
        if (!label) continue;
        Int(c, "id", label->nId);
        Int(c, "point_id", label->nPointId);
        Int(c, "arrow_dir", label->nArrowDir);
        Int(c, "ox", label->nOx);
        Int(c, "oy", label->nOy);
        Int(c, "left", label->nLeft);
        Int(c, "top", label->nTop);
        Int(c, "right", label->nRight);
        Int(c, "bottom", label->nBottom);
        Store(data->mapLabels, label->nId, label);
    }
    cJSON_Delete(root);
    return 1;
}

int CVStyleSence::LoadFontExtentionStyle(CVExtensionStyleData* data) {
    if (!data) return 0;
    cJSON* root = ReadPackJson(_FONTSTYLE_PATH_);
    if (!root) return 1;
    auto number = [](const cJSON* c, const char* key, uint8_t& field) {
        const cJSON* item = Item(c, key);
        if (item && cJSON_IsNumber(item)) field = static_cast<uint8_t>(item->valueint);
    };
    auto colour = [](const cJSON* c, const char* key, uint32_t& field) {
        const cJSON* item = Item(c, key);
        if (item && cJSON_IsString(item)) field = ParseStyleColor(item->valuestring);
    };
    for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
        auto* font = VNew<tagMapDisFontStyle>(1, __FILE__, __LINE__);
        if (!font) continue;
        font->nKind = MAPDIS_FONT;
        Int(c, "id", font->nId);
        number(c, "size", font->nSize);
        number(c, "weight", font->nWeight);
        number(c, "style", font->nStyle);
        number(c, "halowidth", font->nHaloWidth);
        uint32_t text = 0, background = 0, halo = 0;
        colour(c, "color", text);
        colour(c, "bgcolor", background);
        colour(c, "halocolor", halo);
        font->clrText = text;
        font->clrBackground = background;
        font->clrHalo = halo;
        Store(data->mapFonts, font->nId, font);
    }
    cJSON_Delete(root);
    return 1;
}

int CVStyleSence::LoadPatternExtentionStyle(CVExtensionStyleData* data) {
    if (!data) return 0;
    cJSON* root = ReadPackJson(_PATTERNDES_PATH_);
    if (!root) return 1;
    const cJSON* patterns = Item(root, "patterns");
    if (cJSON_IsObject(root) && Item(root, "version") && cJSON_IsArray(patterns)) {
        for (const cJSON* c = cJSON_GetFirstChild(patterns); c; c = cJSON_GetNext(c)) {
            if (!cJSON_IsObject(c)) continue;
            const cJSON* id = Item(c, "id");
            const cJSON* text = Item(c, "pattern");
            const cJSON* version = Item(c, "version");
            if (!cJSON_IsNumber(id) || !cJSON_IsString(text) || !text->valuestring) continue;
            if (version && cJSON_IsNumber(version) && version->valuedouble > 1) continue;
            data->mapPatterns[id->valueint] = text->valuestring;
        }
    }
    cJSON_Delete(root);
    return 1;
}

int CVStyleSence::LoadUniversalStyle(CVUniversalStyleData* data) {
    if (!data) return 0;
    if (!m_bResLoaded) return 1;
    cJSON* root = ReadPackJson(_POINTSTYLE_PATH_);
    if (!root) return 0;
    int32_t id = 0;
    for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
        Int(c, "id", id);
        if (id < 1) continue;
        tagPointStyle entry = {id, 0, 0, 0};
        data->arrIds.Add(entry);
        if (tagMapDisIconStyle* icon = NewIcon(Text(c, "src", true))) Store(data->mapIcons, id, icon);
        if (Item(c, "bgsrc")) {
            if (tagMapDisIconStyle* icon = NewIcon(Text(c, "bgsrc", true))) Store(data->mapBgIcons, id, icon);
        }
        const cJSON* size = Item(c, "fontsize");
        if (size && cJSON_IsNumber(size)) {
            auto* font = VNew<tagMapDisFontStyle>(1, __FILE__, __LINE__);
            if (!font) continue;
            font->nKind = MAPDIS_FONT;
            font->nSize = static_cast<uint8_t>(size->valueint);
            const cJSON* colour = Item(c, "fontcolor");
            font->clrText = colour && cJSON_IsString(colour) ? ParseStyleColor(colour->valuestring) : 0;
            Store(data->mapFonts, id, font);
        }
    }
    cJSON_Delete(root);
    return 1;
}

// --- CVStyleSence: lookups ----------------------------------------------------------------

void* CVStyleSence::GetPointDrawParam(int index) {
    if (!m_pExtension || index < 1 || index > m_pExtension->arrPoints.GetSize()) return nullptr;
    return Find<tagMapDisIconStyle>(m_pExtension->mapIcons, m_pExtension->arrPoints[index - 1].nSrcId);
}

void* CVStyleSence::GetLineDrawParam(int index) {
    if (!m_pExtension || index < 60 || index - 60 >= m_pExtension->arrLines.GetSize()) return nullptr;
    return &m_pExtension->arrLines[index - 60];
}

void* CVStyleSence::GetSurfaceDrawParam(int index) {
    if (!m_pExtension || index < 60 || index - 60 >= m_pExtension->arrSurfaces.GetSize()) return nullptr;
    return &m_pExtension->arrSurfaces[index - 60];
}

void* CVStyleSence::GetTextDrawParam(int index) {
    if (!m_pExtension || index < 30 || index - 30 >= m_pExtension->arrTexts.GetSize()) return nullptr;
    return &m_pExtension->arrTexts[index - 30];
}

void* CVStyleSence::GetLabelDesParam(int id) {
    return m_pExtension ? Find<tagLabelDes>(m_pExtension->mapLabels, id) : nullptr;
}

void* CVStyleSence::GetFontDrawParam(int id) {
    return m_pExtension ? Find<tagMapDisFontStyle>(m_pExtension->mapFonts, id) : nullptr;
}

void* CVStyleSence::GetSceneDesParam(int id) {
    return m_pExtension ? Find<tagSceneDes>(m_pExtension->mapScenes, id) : nullptr;
}

void* CVStyleSence::GetModelDesParam(int id) {
    tagMapModelDes* model = m_pExtension ? Find<tagMapModelDes>(m_pExtension->mapModels, id) : nullptr;
    return model && model->pObjData && model->pMtlData ? model : nullptr;
}

std::string CVStyleSence::GetPatternDesParam(int id) {
    if (!m_pExtension) return std::string();
    auto it = m_pExtension->mapPatterns.find(id);
    return it != m_pExtension->mapPatterns.end() ? it->second : std::string();
}

void* CVStyleSence::GetUniversalPointDrawParam(int id, int background) {
    if (!m_pUniversal || id < 0) return nullptr;
    return Find<tagMapDisIconStyle>(background ? m_pUniversal->mapBgIcons : m_pUniversal->mapIcons, id);
}

void* CVStyleSence::GetUniversalFontDrawParam(int id) {
    return m_pUniversal ? Find<tagMapDisFontStyle>(m_pUniversal->mapFonts, id) : nullptr;
}

}  // namespace _tavmo_vi
