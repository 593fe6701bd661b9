#include "app/map/basemap/vmap/dynamicmap/DynamicMapTypes.h"

#include <cstring>

#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr int kMaxTextUnits = DMPBTool::kMarkerBytes / 2;
constexpr int kMaxCodeBytes = 31;

bool IsHighSurrogate(unsigned short unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

sDMapPoiMarkData* NewMark() { return VNew<sDMapPoiMarkData>(1, __FILE__, __LINE__); }

void FreeMark(sDMapPoiMarkData* mark) {
    if (mark) VDelete(mark);
}

sDMapCollectData* NewCluster() { return VNew<sDMapCollectData>(1, __FILE__, __LINE__); }

CVString DMPBTool::DecodeMarker(void* bytes) {
    const _pb_map_bytes* field = static_cast<const _pb_map_bytes*>(bytes);
    return field ? DecodeMarker(field->data, field->length) : CVString();
}

CVString DMPBTool::DecodeMarker(const unsigned char* data, int length) {
    if (length <= 0 || !data) return CVString();
    const int taken = length < 2 * kMaxTextUnits ? length : 2 * kMaxTextUnits;
    unsigned short units[kMaxTextUnits];
    int count = 0;
    for (int i = 0; i < taken; i += 2) {
        unsigned short unit = data[i];
        if (i + 1 < taken) unit = static_cast<unsigned short>(unit | (data[i + 1] << 8));
        if (unit == 0) break;
        units[count++] = unit;
    }
    if (count > 0 && IsHighSurrogate(units[count - 1])) --count;
    return CVString(units, count);
}

void DMPBTool::PB2Obj(::_PoiMessage& poi, sDMapPoiMarkData& mark) {
    PB2ObjValues(poi, mark);
    mark.m_strName = DecodeMarker(poi.text.arg);
    mark.m_strNote = DecodeMarker(poi.detail.text.arg);
    if (const auto* styles = static_cast<const _tavmo_vi::CVPbDynStyleIdArray*>(poi.style.arg)) {
        for (int i = 0; i < styles->GetSize(); ++i) AddTxtDirection(styles->GetAt(i), mark);
    }
}

void DMPBTool::AddTxtDirection(const ::_StyleIdMessage& s, sDMapPoiMarkData& mark) {
    if (!s.has_level_range || !s.has_mark_style) return;
    PoiMarkTxtDirection d;
    d.minLevel = static_cast<int>(s.level_range >> 16);
    d.maxLevel = static_cast<int>(s.level_range & 0xFFFFu);
    d.textPos = static_cast<int>(s.mark_style);
    mark.m_arrTxtDirection.Add(d);
}

void DMPBTool::PB2ObjValues(::_PoiMessage& poi, sDMapPoiMarkData& mark) {
    mark.m_dX = static_cast<double>(poi.point.x);
    mark.m_dY = static_cast<double>(poi.point.y);
    if (poi.uid != 0) {
        char text[32];
        memset(text, 0, sizeof(text));
        const int n = _tavmo_vi::FcryptUidCodec_encode(text, 31, static_cast<unsigned>(poi.uid >> 32),
                                            static_cast<unsigned>(poi.uid & 0xFFFFFFFFu));
        // The codec's text is ASCII hex: its bytes are the units.
        unsigned short units[32];
        for (int i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(text[i]);
        mark.m_strUid = n < 0 ? CVString() : CVString(units, n);
    }
    mark.m_nRank = poi.value3;
    mark.m_nType = poi.value6;
    mark.m_nTagStyleId = static_cast<int>(poi.detail.value3);
    mark.m_nDetailValue = static_cast<int>(poi.detail.value4);
    mark.m_bFlag8 = poi.flag8 != 0;
    mark.m_bStyled = poi.flag12 != 0;
    mark.m_bFlag18 = poi.flag18 != 0;
    mark.m_bFlag20Low = (poi.flags & 1u) != 0;
    mark.m_bFlag20High = (poi.flags & 2u) != 0;
    const char* url = static_cast<const char*>(poi.name.arg);
    if (url && url[0]) mark.m_strImageUrl = CVCMMap::Utf8ToUnicode(url);
    if (poi.has_statistics) {
        if (poi.statistics.has_value1) mark.m_nStat1 = static_cast<int>(poi.statistics.value1);
        if (poi.statistics.has_value2) mark.m_nStat2 = static_cast<int>(static_cast<uint32_t>(poi.statistics.value2));
    }
    if (auto* scenes = static_cast<_tavmo_vi::CVPbDynSceneArray*>(poi.scene.arg)) {
        for (int i = 0; i < scenes->GetSize(); ++i) {
            ::_SceneMessage& s = scenes->ElementAt(i);
            PoiSceneMessage e;
            e.sceneId = s.scene_type;
            e.styleId = static_cast<int>(s.value2);
            e.text = DecodeMarker(s.text3.arg);
            e.tagStyleId = static_cast<int>(s.value4);
            e.tagText = DecodeMarker(s.text5.arg);
            float f;
            memcpy(&f, &s.value6, sizeof(f));
            // Truncated toward zero; values beyond int saturate.
            e.value1 = f != f ? 0 : f >= 2147483647.0f ? 2147483647 : f <= -2147483648.0f ? (-2147483647 - 1) : static_cast<int>(f);
            e.value2 = static_cast<int>(s.value7);
            e.value3 = static_cast<int>(s.value8);
            e.textPos = static_cast<int>(s.value9);
            mark.m_arrScene.Add(e);
        }
    }
    if (const auto* code = static_cast<const _pb_map_bytes*>(poi.data9.arg)) {
        CVString text;
        const int n = code->data ? (code->length < kMaxCodeBytes ? code->length : kMaxCodeBytes) : 0;
        for (int i = 0; i < n && code->data[i]; ++i) text += static_cast<unsigned short>(code->data[i]);
        mark.m_strCode = text;
    }
    if (poi.has_value13) mark.m_nAuxId = static_cast<uint32_t>(poi.value13);
    if (poi.has_value14) mark.m_bFlag14 = poi.value14 != 0;
    if (poi.has_value15) mark.m_nAuxValue = static_cast<int>(poi.value15);
    if (poi.has_value16) mark.m_nIconAlignType = static_cast<int>(poi.value16);
}

void DMPBTool::PB2Obj(::_GeoMessage& geo, sDMapPoiMarkData& mark) {
    if (geo.has_poi) PB2Obj(geo.poi, mark);
}

}  // namespace _tavmo_framework
