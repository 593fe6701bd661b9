// The MG overlay's items read from their JSON descriptions, the templates
// filled with the host's texts, and a reply turned into placed items.
#include "app/map/basemap/vmap/vcarmglayer/CarMGData.h"

#include <cmath>
#include <cstdio>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

using namespace _tavmo_vi;

namespace _tavmo_framework {

namespace {

constexpr const char* kMGLogTag = "carmg";

cJSON* Member(cJSON* json, const char* key) { return json ? cJSON_GetObjectItem(json, key) : nullptr; }

bool NumberMember(cJSON* json, const char* key, int& out) {
    cJSON* m = Member(json, key);
    if (!m || !cJSON_IsNumber(m)) return false;
    out = m->valueint;
    return true;
}

void AppendInt(std::string& s, long long v) { s += std::to_string(v); }

void AppendPoints(std::string& key, const std::vector<_VPoint3>& points) {
    for (const _VPoint3& p : points) {
        AppendInt(key, p.x);
        key += ',';
        AppendInt(key, p.y);
        key += ',';
        AppendInt(key, p.z);
        key += '|';
    }
}

// The head every key starts with: kind, id and focus flag.
std::string KeyHead(const CarMGData::MGData& item) {
    std::string key = std::to_string(item.m_type);
    key += '_';
    key += std::to_string(item.m_id);
    key += '_';
    key += std::to_string(item.m_focus);
    key += '_';
    return key;
}

std::string Utf8(const CVString& s) {
    const int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    const int written = CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

// A whole value of [lo, hi] truncated toward zero; false when not finite or outside.
bool Whole(double v, double lo, double hi, long long& out) {
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(v);
    if (t < lo || t > hi) return false;
    out = static_cast<long long>(t);
    return true;
}

CLabel* NewLabel(CBaseLayer& layer, int line) {
    return VNew<CLabel>(1, __FILE__, line, &layer, kLabelTypeDefault, nullptr, nullptr);
}

}  // namespace

// ---- items

CarMGData::MGData::MGData(CBaseLayer& layer, int type, int bzid, unsigned long long id, int focus, int reduce,
                          int routeIndex, int shapeIndex, int accDist, const std::string& ext,
                          const std::vector<_VPoint3>& points)
    : m_layer(layer),
      m_type(type),
      m_bzid(bzid),
      m_id(id),
      m_focus(focus),
      m_reduce(reduce),
      m_routeIndex(routeIndex),
      m_shapeIndex(shapeIndex),
      m_accDist(accDist),
      m_ext(ext),
      m_points(points) {}

CarMGData::MGData::~MGData() = default;

CarMGData::MGData* CarMGData::MGData::Create(CBaseLayer& layer, int bzid, unsigned long long id, int focus,
                                             int reduce, int routeIndex, int shapeIndex, int accDist,
                                             const std::string& ext, const std::vector<_VPoint3>& points,
                                             cJSON* json) {
    if (!json || !cJSON_IsObject(json)) return nullptr;
    int type = 0;
    if (!NumberMember(json, "type", type)) return nullptr;
    MGData* item = nullptr;
    switch (type) {
        case kPoi:
            item = VNew<MGPoiData>(1, __FILE__, 51, layer, type, bzid, id, focus, reduce, routeIndex, shapeIndex,
                                   accDist, ext, points);
            break;
        case kLabel:
            item = VNew<MGLabelData>(1, __FILE__, 55, layer, type, bzid, id, focus, reduce, routeIndex, shapeIndex,
                                     accDist, ext, points);
            break;
        case kLine:
            item = VNew<MGLineData>(1, __FILE__, 59, layer, type, bzid, id, focus, reduce, routeIndex, shapeIndex,
                                    accDist, ext, points);
            break;
        default: return nullptr;
    }
    if (item && !item->LoadFromJson(json)) {
        Destroy(item);
        return nullptr;
    }
    return item;
}

void CarMGData::MGData::Destroy(MGData* item) { VDelete(item); }

_VPoint3 CarMGData::MGData::Location() const { return m_points.empty() ? _VPoint3{0, 0, 0} : m_points.front(); }

CarMGData::MGPoiData::~MGPoiData() {
    if (!m_iconKey.IsEmpty()) m_layer.ReleaseTextrueFromGroup(m_iconKey);
    if (!m_textKey.IsEmpty()) m_layer.ReleaseTextrueFromGroup(m_textKey);
}

bool CarMGData::MGPoiData::LoadFromJson(cJSON* json) {
    if (!json || !cJSON_IsObject(json)) return false;
    NumberMember(json, "image", m_image);
    NumberMember(json, "image-align", m_imageAlign);
    if (cJSON* s = Member(json, "image-scale"); s && cJSON_IsNumber(s)) m_imageScale = static_cast<float>(s->valuedouble);
    if (cJSON* t = Member(json, "text"); t && cJSON_IsString(t) && t->valuestring) m_text = t->valuestring;
    if (cJSON* a = Member(json, "text-aligns"); a && cJSON_IsArray(a))
        for (cJSON* e = cJSON_GetFirstChild(a); e; e = cJSON_GetNext(e))
            if (cJSON_IsNumber(e)) m_textAligns.push_back(e->valueint);
    NumberMember(json, "font", m_font);
    m_key = KeyHead(*this);
    AppendInt(m_key, m_image);
    m_key += '_';
    AppendInt(m_key, m_font);
    m_key += "_(";
    m_key += m_text;
    m_key += ")_(";
    for (int a : m_textAligns) {
        AppendInt(m_key, a);
        m_key += '|';
    }
    m_key += ")_(";
    AppendPoints(m_key, m_points);
    m_key += ')';
    return true;
}

CarMGData::MGLineData::~MGLineData() {
    if (!m_textureKey.IsEmpty()) m_layer.ReleaseTextrueFromGroup(m_textureKey);
}

bool CarMGData::MGLineData::LoadFromJson(cJSON* json) {
    if (!json || !cJSON_IsObject(json)) return false;
    NumberMember(json, "line", m_line);
    NumberMember(json, "styline", m_styline);
    m_key = KeyHead(*this);
    AppendInt(m_key, m_line);
    m_key += '_';
    AppendInt(m_key, m_styline);
    return true;
}

CarMGData::MGLabelData::~MGLabelData() { VDelete(m_label); }

LabelDirection CarMGData::MGLabelData::ConvertDirection(int align) {
    switch (align) {
        case 13: return kLabelDirLeftTop;
        case 5: return kLabelDirRightTop;
        case 15: return kLabelDirLeftBottom;
        case 7: return kLabelDirRightBottom;
        default: return kLabelDirNone;
    }
}

CVRect CarMGData::MGLabelData::LoadMargin(cJSON* json) {
    cJSON* m = Member(json, "margin");
    if (!m || !cJSON_IsArray(m)) return CVRect();
    const int n = cJSON_GetArraySize(m);
    if (n != 1 && n != 2 && n != 4) return CVRect();
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        cJSON* e = cJSON_GetArrayItem(m, i);
        if (!e || !cJSON_IsNumber(e)) return CVRect();
        v[i] = e->valueint;
    }
    if (n == 1) return CVRect(v[0], v[0], v[0], v[0]);
    if (n == 2) return CVRect(v[0], v[1], v[0], v[1]);
    return CVRect(v[0], v[1], v[2], v[3]);
}

bool CarMGData::MGLabelData::LoadFromJson(cJSON* json) {
    if (!json || !cJSON_IsObject(json)) return false;
    cJSON* backgrounds = Member(json, "backgrounds");
    if (!backgrounds || !cJSON_IsArray(backgrounds)) return false;
    for (cJSON* b = cJSON_GetFirstChild(backgrounds); b; b = cJSON_GetNext(b)) {
        int style = 0;
        cJSON* aligns = Member(b, "aligns");
        if (!cJSON_IsObject(b) || !NumberMember(b, "label", style) || !aligns || !cJSON_IsArray(aligns) ||
            cJSON_GetArraySize(aligns) < 1)
            break;
        for (cJSON* a = cJSON_GetFirstChild(aligns); a; a = cJSON_GetNext(a)) {
            const LabelDirection d = cJSON_IsNumber(a) ? ConvertDirection(a->valueint) : kLabelDirNone;
            if (d == kLabelDirNone) break;
            m_directions[d] = style;
        }
    }
    if (m_directions.empty()) return false;
    m_label = NewLabel(m_layer, 874);
    if (!m_label) return false;
    const CVRect margin = LoadMargin(json);
    std::string contents;
    if ((!margin.IsRectNull() && !m_label->AddLabelMargins(margin.left, margin.top, margin.right, margin.bottom)) ||
        !LoadContents(m_label, json, contents)) {
        VDelete(m_label);
        m_label = nullptr;
        return false;
    }
    m_key = KeyHead(*this);
    m_key += contents;
    m_key += "_(";
    AppendPoints(m_key, m_points);
    m_key += ')';
    return true;
}

bool CarMGData::MGLabelData::LoadContents(CLabel* label, cJSON* json, std::string& key, int depth) {
    if (!label || !json || !cJSON_IsObject(json)) return false;
    cJSON* rows = Member(json, "contents");
    if (!rows || !cJSON_IsArray(rows) || cJSON_GetArraySize(rows) < 1) return false;
    int r = 0;
    for (cJSON* row = cJSON_GetFirstChild(rows); row; row = cJSON_GetNext(row)) {
        ++r;
        if (!cJSON_IsArray(row) || cJSON_GetArraySize(row) < 1) return false;
        key += "row_";
        AppendInt(key, r - 1);
        key += '(';
        int column = 0;
        for (cJSON* c = cJSON_GetFirstChild(row); c; c = cJSON_GetNext(c)) {
            ++column;
            int type = 0;
            if (!cJSON_IsObject(c) || !NumberMember(c, "type", type)) return false;
            float scale = 1.0f;
            if (cJSON* s = Member(c, "scale"); s && cJSON_IsNumber(s)) scale = static_cast<float>(s->valuedouble);
            if (type == 1 && Member(c, "image")) {
                int image = 0;
                if (!NumberMember(c, "image", image) || !label->AddIconContent(image, r, scale)) return false;
                key += "i:";
                AppendInt(key, image);
                key += ',';
            } else if (type == 1) {
                int font = 0;
                cJSON* text = Member(c, "text");
                if (!NumberMember(c, "font", font) || !text || !cJSON_IsString(text) || !text->valuestring)
                    return false;
                if (!label->AddTextContent(font, CVCMMap::Utf8ToUnicode(text->valuestring), r)) return false;
                key += "t:";
                AppendInt(key, font);
                key += '_';
                key += text->valuestring;
                key += ',';
            } else if (type == 2) {
                int spacer = 0;
                if (!NumberMember(c, "spacer", spacer) || !label->AddColumnSpacing(spacer, r, 0)) return false;
                key += "s:";
                AppendInt(key, spacer);
                key += ',';
            } else if (type == 3) {
                int background = 0;
                // Nesting deeper than kMaxNesting drops the item.
                if (!NumberMember(c, "background", background) || depth + 1 > kMaxNesting) return false;
                CLabel* nested = NewLabel(m_layer, 801);
                if (!nested) return false;
                if (!nested->SetLabelPointStyle(background, kLabelDirLeftTop)) {
                    VDelete(nested);
                    return false;
                }
                key += "l:";
                AppendInt(key, background);
                key += '(';
                if (!LoadContents(nested, c, key, depth + 1)) {
                    VDelete(nested);
                    return false;
                }
                // The outer label owns nested from here on, also on failure.
                if (!label->AddLabelContent(nested, r, scale)) return false;
                key += "),";
            } else {
                return false;
            }
            const CVRect m = LoadMargin(c);
            if (!m.IsRectNull() && !label->AddContentMargins(m.left, m.top, m.right, m.bottom, r, column)) return false;
        }
        key += "),";
    }
    return true;
}

// ---- templates

namespace {

// Appends the entry as the inside of a JSON string literal.
void AppendEscaped(std::string& out, const CVString& entry) {
    static const char kHex[] = "0123456789abcdef";
    const int n = entry.GetLength();
    for (int i = 0; i < n; ++i) {
        const unsigned c = static_cast<unsigned short>(entry.GetAt(i));
        if (c >= 0x20 && c < 128 && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case 8: out += "\\b"; continue;
            case 9: out += "\\t"; continue;
            case 10: out += "\\n"; continue;
            case 12: out += "\\f"; continue;
            case 13: out += "\\r"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
        }
        const char u[6] = {'\\', 'u', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
        out.append(u, 6);
    }
}

}  // namespace

std::string CarMGData::EscapeEntry(const CVString& entry) {
    std::string out;
    out.reserve(static_cast<size_t>(entry.GetLength()));
    AppendEscaped(out, entry);
    return out;
}

std::string CarMGData::FillTemplate(const std::string& templ, const CVArray<CVString>& contents) {
    const int count = contents.GetSize();
    std::string out;
    out.reserve(templ.size() + 64);
    const size_t n = templ.size();
    size_t from = 0;  // template text not copied yet starts here
    for (size_t i = count > 0 ? templ.find_first_of("qr") : std::string::npos; i != std::string::npos;
         i = templ.find_first_of("qr", i + 1)) {
        // A placeholder: q or r, a grave accent, 1..count without a leading zero, a grave accent.
        if (i + 3 >= n || templ[i + 1] != '`' || templ[i + 2] < '1' || templ[i + 2] > '9') continue;
        size_t j = i + 2;
        long long number = 0;
        while (j < n && j < i + 12 && templ[j] >= '0' && templ[j] <= '9') number = number * 10 + (templ[j++] - '0');
        if (j >= n || templ[j] != '`' || number < 1 || number > count) continue;
        const CVString& entry = contents[static_cast<int>(number - 1)];
        out.append(templ, from, i - from);
        if (templ[i] == 'q') out += '"';
        AppendEscaped(out, entry);
        if (templ[i] == 'q') out += '"';
        if (out.size() > kMaxFilled) return std::string();
        from = j + 1;
        i = j;
    }
    if (out.size() + (n - from) > kMaxFilled) return std::string();
    out.append(templ, from, n - from);
    return out;
}

// ---- the buffer

CarMGData::CarMGData() = default;

CarMGData::~CarMGData() { Release(); }

void CarMGData::Release() {
    for (MGData* item : m_items) MGData::Destroy(item);
    m_items.clear();
    m_items.shrink_to_fit();
}

namespace {

struct Element {
    int bzid = 0;
    unsigned long long id = 0;
    std::vector<_VPoint3> points;
    int focus = 0, reduce = 0, pattern = 0, routeIndex = 0, shapeIndex = 0, accDist = 0;
    std::string ext;
};

// The element's values; false drops it (points missing or malformed, ids or
// points not finite or out of range, too many points).
// The reply's keys, made once.
struct ReplyKeys {
    const CVString idl{"idl"};
    const CVString idh{"idh"};
    const CVString points{"points"};
    const CVString bzid{"bzid"};
    const CVString focus{"focus"};
    const CVString reduce{"reduce"};
    const CVString pattern{"pattern"};
    const CVString routeindex{"routeindex"};
    const CVString shapeindex{"shapeindex"};
    const CVString accdist{"accdist"};
    const CVString ext{"ext"};
    const CVString contents{"contents"};
    const CVString datas{"datas"};
};
const ReplyKeys& Keys() {
    static const ReplyKeys* keys = new ReplyKeys();
    return *keys;
}

bool ReadElement(CVBundle& e, Element& out) {
    long long idl = 0, idh = 0;
    if (!Whole(e.GetDouble(Keys().idl), 0.0, 4294967295.0, idl) ||
        !Whole(e.GetDouble(Keys().idh), 0.0, 4294967295.0, idh))
        return false;
    const CVArray<double>* values = e.GetDoubleArray(Keys().points);
    if (!values || values->IsEmpty() || values->GetSize() % 3 != 0 ||
        values->GetSize() > CarMGData::kMaxPointValues)
        return false;
    out.points.reserve(static_cast<size_t>(values->GetSize() / 3));
    for (int i = 0; i < values->GetSize(); i += 3) {
        long long v[3];
        for (int k = 0; k < 3; ++k)
            if (!Whole(values->GetAt(i + k), -2147483648.0, 2147483647.0, v[k])) return false;
        out.points.push_back(_VPoint3{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])});
    }
    out.bzid = e.GetInt(Keys().bzid);
    out.id = (static_cast<unsigned long long>(idh) << 32) + static_cast<unsigned long long>(idl);
    out.focus = e.GetBool(Keys().focus) ? 1 : 0;
    out.reduce = e.GetBool(Keys().reduce) ? 1 : 0;
    out.pattern = e.GetInt(Keys().pattern);
    out.routeIndex = e.GetInt(Keys().routeindex);
    out.shapeIndex = e.GetInt(Keys().shapeindex);
    out.accDist = e.GetInt(Keys().accdist);
    if (const CVString* ext = e.GetString(Keys().ext)) out.ext = Utf8(*ext);
    return true;
}

// The element's description, following at most one redirection; null drops it.
cJSON* Describe(IVStyleInterface& style, const Element& el, const CVArray<CVString>& contents) {
    int pattern = el.pattern;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string templ = style.GetPatternDesParam(pattern);
        if (templ.empty()) return nullptr;
        const std::string text = contents.GetSize() > 0 ? CarMGData::FillTemplate(templ, contents) : templ;
        if (text.empty()) return nullptr;
        cJSON* json = cJSON_Parse(text.c_str());
        if (!json) return nullptr;
        if (!cJSON_IsObject(json)) {
            cJSON_Delete(json);
            return nullptr;
        }
        cJSON* focus = el.focus ? cJSON_GetObjectItem(json, "focus-pattern") : nullptr;
        cJSON* reduce = el.reduce ? cJSON_GetObjectItem(json, "reduce-pattern") : nullptr;
        cJSON* redirect = focus && cJSON_IsNumber(focus) ? focus : (reduce && cJSON_IsNumber(reduce) ? reduce : nullptr);
        if (!redirect) return json;
        pattern = redirect->valueint;
        cJSON_Delete(json);
    }
    return nullptr;
}

}  // namespace

void CarMGData::SetData(CMapStatus& status, CVBundle& reply, CarMGData& previous, CLableMasker& masker) {
    CBaseLayer* layer = m_pOwnerLayer;
    CollisionControl* collision = layer ? layer->GetCollisionControl() : nullptr;
    if (!collision) return;
    const VVector<CVRect> reserved = collision->GetMaskRects(0);
    const int halfW = status.screenRect.Width() / 2, halfH = status.screenRect.Height() / 2;
    for (const CVRect& r : reserved) {
        if (r.Height() > halfH && r.Width() > halfW)
            CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "LabelMask", "CarMGData::rect TopLeft(%d, %d), bottomRight(%d,%d)",
                              r.left, r.top, r.right, r.bottom);
        masker.Emplace(CVString(), r, 400000, 1, nullptr, 4, 0xFFFFFFFFu);
    }
    CVArray<CVBundle>* datas = reply.GetBundleArray(Keys().datas);
    IVStyleInterface* style = layer->GetStyle();
    if (!datas || datas->IsEmpty() || !style) return;
    int count = datas->GetSize();
    if (count > kMaxElements) {
        CVLog::LogTag(kLogWarn, kMGLogTag, "%d elements, the first %d read", count, kMaxElements);
        count = kMaxElements;
    }
    const CVArray<CVString> none;
    for (int i = 0; i < count; ++i) {
        CVBundle& e = (*datas)[i];
        Element el;
        if (!ReadElement(e, el)) continue;
        const CVArray<CVString>* contents = e.GetStringArray(Keys().contents);
        if (contents && contents->GetSize() > kMaxContents) continue;
        cJSON* description = Describe(*style, el, contents ? *contents : none);
        if (!description) continue;
        MGData* item = MGData::Create(*layer, el.bzid, el.id, el.focus, el.reduce, el.routeIndex, el.shapeIndex,
                                      el.accDist, el.ext, el.points, description);
        cJSON_Delete(description);
        if (!item) continue;
        const MGData* hint = nullptr;
        for (const MGData* p : previous.m_items)
            if (p && p->m_key == item->m_key) {
                hint = p;
                break;
            }
        if (item->Set(status, masker, hint))
            m_items.push_back(item);
        else
            MGData::Destroy(item);
    }
}

}  // namespace _tavmo_framework
