#include "app/map/basemap/vmap/dynamicmap/DynamicMapData.h"

#include <cstring>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::CVPbDynBlockMapArray;
using _tavmo_vi::CVPbDynBlockUnitArray;
using _tavmo_vi::CVPbDynGeoArray;
using _tavmo_vi::CVPbDynGeoLayerArray;
using _tavmo_vi::CVPbDynCollectstyArray;
using _tavmo_vi::CVPbDynStyleIdArray;
using _tavmo_vi::CVPbUIntArray;

namespace {

const char kLogTag[] = "DynamicMapData";

IVBarLayerInterface* FindBarLayer(CBaseLayer* owner) {
    IVMapbaseInterface* map = owner ? owner->GetMapControl() : nullptr;
    if (!map) return nullptr;
    const unsigned long address = map->GetLayerIDByTag(CVString("barlayer"));
    if (address == static_cast<unsigned long>(-1) || address == 0) return nullptr;
    return dynamic_cast<IVBarLayerInterface*>(reinterpret_cast<CBaseLayer*>(address));
}

// Removal kind of a user mark type; -1 for types without one.
int RemovalKindOfType(int type) {
    switch (type) {
        case 9: case 10: return 2;
        case 11: case 12: return 3;
        case 13: return 6;
        case 24: return 7;
        case 25: return 8;
        case 26: return 9;
        default: return -1;
    }
}

CVString Number(unsigned value) {
    CVString s;
    s.Format("%u", value);
    return s;
}

// Appends the mark, or frees it when the array cannot grow.
void AppendMark(CDMapMarkArray& marks, sDMapPoiMarkData* mark) {
    if (marks.Add(mark) < 0) FreeMark(mark);
}

// The first style entry's fields (firstId: its first style id, or null).
void ApplyFirstStyle(const ::_StyleIdMessage& first, const unsigned* firstId, sDMapPoiMarkData& mark) {
    if (first.has_value6) mark.m_nStyleParam = static_cast<int>(first.value6);
    if (firstId) {
        mark.m_nStyleId = static_cast<int>(*firstId);
        mark.m_byFromLevel = static_cast<int8_t>((first.level_range >> 16) & 0xFFu);
        mark.m_byToLevel = static_cast<int8_t>(first.level_range & 0xFFu);
    }
    mark.m_bForceShowIcon = first.value5 != 0 || mark.m_nType == 7;
}

// The same from a decoded POI; false when it has no style list.
bool ApplyFirstStyle(const ::_PoiMessage& poi, sDMapPoiMarkData& mark) {
    const auto* styles = static_cast<const CVPbDynStyleIdArray*>(poi.style.arg);
    if (!styles) return false;
    if (styles->GetSize() == 0) return true;
    const ::_StyleIdMessage& first = styles->GetAt(0);
    const auto* ids = static_cast<const CVPbUIntArray*>(first.style_id.arg);
    const unsigned firstId = ids && ids->GetSize() > 0 ? ids->GetAt(0) : 0;
    ApplyFirstStyle(first, ids && ids->GetSize() > 0 ? &firstId : nullptr, mark);
    return true;
}

}  // namespace

// Marks made from the POIs of a reply while it is decoded, by the geometry
// list of their layer (each layer with geometry messages gets its own list,
// which keeps only the non-POI geometry), so the decoded POIs are never held.
struct StreamedMarks {
    std::unordered_map<const void*, std::vector<sDMapPoiMarkData*>> byList;
    StreamedMarks() = default;
    // Files a mark under its layer's list (the last list found is kept at hand).
    void Add(const void* list, sDMapPoiMarkData* mark) {
        if (list != m_lastList || !m_last) {
            m_last = &byList[list];
            m_lastList = list;
        }
        m_last->push_back(mark);
    }
    StreamedMarks(const StreamedMarks&) = delete;
    StreamedMarks& operator=(const StreamedMarks&) = delete;
    ~StreamedMarks() {
        for (auto& entry : byList) {
            for (sDMapPoiMarkData* mark : entry.second) FreeMark(mark);
        }
    }

private:
    const void* m_lastList = nullptr;
    std::vector<sDMapPoiMarkData*>* m_last = nullptr;
};

namespace {

// The marks of the decode running on this thread (set by Parse around it).
thread_local StreamedMarks* t_streamed = nullptr;

// A mark from a POI with a style list, or null.
sDMapPoiMarkData* MarkOf(::_GeoMessage& geo) {
    if (!geo.has_poi || !geo.poi.style.arg) return nullptr;
    sDMapPoiMarkData* mark = NewMark();
    if (!mark) return nullptr;
    DMPBTool::PB2Obj(geo, *mark);
    ApplyFirstStyle(geo.poi, *mark);
    return mark;
}

// Whether a style entry has ids, and its first.
struct StyleIds {
    bool any = false;
    unsigned first = 0;
};

// The texts and style list of the POI of the geometry message being decoded,
// read straight into its mark (the decoder keeps no blocks of them).
struct PoiReader {
    sDMapPoiMarkData* mark = nullptr;  // made at the first text or style entry
    bool noMark = false;               // making it failed
    int styles = 0;
    ::_StyleIdMessage first{};  // the first style entry (its id list unused)
    StyleIds firstIds;

    PoiReader() = default;
    PoiReader(const PoiReader&) = delete;
    PoiReader& operator=(const PoiReader&) = delete;
    ~PoiReader() { FreeMark(mark); }
    sDMapPoiMarkData* Mark() {
        if (!mark && !noMark) {
            mark = NewMark();
            noMark = mark == nullptr;
        }
        return mark;
    }
    // The mark, which the caller now owns.
    sDMapPoiMarkData* Take() {
        sDMapPoiMarkData* taken = Mark();
        mark = nullptr;
        return taken;
    }
};

// A UTF-16 text field into out (its last copy wins; an empty one clears it).
bool ReadMarkerText(pb_istream_t* stream, CVString* out) {
    const size_t length = stream->bytes_left;
    if (length > static_cast<size_t>(INT32_MAX)) PB_RETURN_ERROR(stream, "size too large");
    unsigned char head[DMPBTool::kMarkerBytes];
    const size_t taken = length < sizeof(head) ? length : sizeof(head);
    if (!pb_read(stream, head, taken) || !pb_read(stream, nullptr, length - taken)) return false;
    if (out) *out = DMPBTool::DecodeMarker(head, static_cast<int>(taken));
    return true;
}

bool ReadPoiName(pb_istream_t* stream, const pb_field_t*, void** arg) {
    sDMapPoiMarkData* mark = static_cast<PoiReader*>(*arg)->Mark();
    return ReadMarkerText(stream, mark ? &mark->m_strName : nullptr);
}

bool ReadPoiNote(pb_istream_t* stream, const pb_field_t*, void** arg) {
    sDMapPoiMarkData* mark = static_cast<PoiReader*>(*arg)->Mark();
    return ReadMarkerText(stream, mark ? &mark->m_strNote : nullptr);
}

// One id of a style entry: only whether there is one and the first are kept.
bool ReadStyleId(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (stream->bytes_left == 0) return false;
    uint32_t value = 0;
    if (!pb_decode_varint32(stream, &value)) return false;
    auto* ids = static_cast<StyleIds*>(*arg);
    if (!ids->any) {
        ids->any = true;
        ids->first = value;
    }
    return true;
}

// One style entry (an empty one fails): the first gives the mark's style, each
// one its text direction.
bool ReadPoiStyle(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (stream->bytes_left == 0) return false;
    auto* reader = static_cast<PoiReader*>(*arg);
    StyleIds later;  // the ids of an entry after the first are not used
    ::_StyleIdMessage style;
    memset(&style, 0, sizeof(style));
    style.style_id.funcs.decode = ReadStyleId;
    style.style_id.arg = reader->styles == 0 ? &reader->firstIds : &later;
    if (!_tavmo_vi::nanopb_glue::DecodeNoInit(stream, StyleIdMessage_fields, &style)) return false;
    style.style_id.arg = nullptr;
    if (reader->styles++ == 0) reader->first = style;
    if (sDMapPoiMarkData* mark = reader->Mark()) DMPBTool::AddTxtDirection(style, *mark);
    return true;
}

template <class Fn>
void ReadInto(pb_callback_s& slot, Fn fn, PoiReader* reader) {
    slot.funcs.decode = fn;
    slot.arg = reader;
}

// One geometry message (an empty one fails): its POI becomes a mark at once;
// the message is kept in the layer's list only when it carries other geometry.
bool DecodeStreamedGeo(pb_istream_t* stream, const pb_field_t*, void** arg) {
    auto* kept = t_streamed ? _tavmo_vi::nanopb_glue::SlotList<CVPbDynGeoArray>(arg) : nullptr;
    if (!kept || stream->bytes_left == 0) return false;
    ::_GeoMessage geo;
    memset(&geo, 0, sizeof(geo));
    _tavmo_vi::nanopb_install_geo_message(&geo);
    PoiReader poi;
    ReadInto(geo.poi.text, ReadPoiName, &poi);
    ReadInto(geo.poi.detail.text, ReadPoiNote, &poi);
    ReadInto(geo.poi.style, ReadPoiStyle, &poi);
    const bool ok = _tavmo_vi::nanopb_glue::DecodeNoInit(stream, GeoMessage_fields, &geo);
    geo.poi.text.arg = nullptr;
    geo.poi.detail.text.arg = nullptr;
    geo.poi.style.arg = nullptr;
    if (!ok) {
        _tavmo_vi::nanopb_release_geo_message(&geo);
        return false;
    }
    // A POI without style list makes no mark.
    if (geo.has_poi && poi.styles > 0) {
        if (sDMapPoiMarkData* mark = poi.Take()) {
            DMPBTool::PB2ObjValues(geo.poi, *mark);
            ApplyFirstStyle(poi.first, poi.firstIds.any ? &poi.firstIds.first : nullptr, *mark);
            t_streamed->Add(kept, mark);
        }
    }
    const bool geometry = geo.has_surface || geo.has_surface3d || geo.has_line;
    if (geometry && kept->Add(geo) >= 0) return true;  // the kept copy owns the slots
    _tavmo_vi::nanopb_release_geo_message(&geo);
    return !geometry;  // geometry that cannot be kept fails the decode
}

void InstallStreamedLayer(::_GeoLayerMessage& l) { _tavmo_vi::nanopb_glue::SetDecode(l.geo, DecodeStreamedGeo); }
void ReleaseStreamedLayer(::_GeoLayerMessage& l) { _tavmo_vi::nanopb_release_repeated_geo_message(&l.geo); }

bool DecodeStreamedLayer(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return _tavmo_vi::nanopb_glue::DecodeRecordElement<::_GeoLayerMessage>(
        stream, arg, GeoLayerMessage_fields, true, InstallStreamedLayer, ReleaseStreamedLayer, true);
}

void InstallStreamedUnit(::_BlockUnitMessage& u) { _tavmo_vi::nanopb_glue::SetDecode(u.geo_layer, DecodeStreamedLayer); }
void ReleaseStreamedUnit(::_BlockUnitMessage& u) { _tavmo_vi::nanopb_release_repeated_geo_layer_message(&u.geo_layer); }

bool DecodeStreamedUnit(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return _tavmo_vi::nanopb_glue::DecodeRecordElement<::_BlockUnitMessage>(
        stream, arg, BlockUnitMessage_fields, true, InstallStreamedUnit, ReleaseStreamedUnit, true);
}

void InstallStreamedBlock(::_BlockMapMessage& m) {
    _tavmo_vi::nanopb_glue::SetDecode(m.name, _tavmo_vi::nanopb_decode_map_string);
    _tavmo_vi::nanopb_glue::SetDecode(m.block_unit, DecodeStreamedUnit);
}
void ReleaseStreamedBlock(::_BlockMapMessage& m) {
    _tavmo_vi::nanopb_release_map_string(&m.name);
    _tavmo_vi::nanopb_release_repeated_block_unit_message(&m.block_unit);
}

bool DecodeStreamedBlock(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return _tavmo_vi::nanopb_glue::DecodeRecordElement<::_BlockMapMessage>(
        stream, arg, BlockMapMessage_fields, true, InstallStreamedBlock, ReleaseStreamedBlock, true);
}

void InstallStreamedReply(::_DynamicResultMessage& r) {
    _tavmo_vi::nanopb_glue::SetDecode(r.block_map, DecodeStreamedBlock);
    _tavmo_vi::nanopb_glue::SetDecode(r.block_unit, DecodeStreamedUnit);
    _tavmo_vi::nanopb_glue::SetDecode(r.collect_style, _tavmo_vi::nanopb_decode_repeated_dynamic_result_collectsty_message);
}

// The reply decoded as the protocol's decoder does, its POIs turned into marks
// on the way; the release is the protocol's.
bool DecodeStreamed(const void* buffer, int length, ::_DynamicResultMessage& reply, StreamedMarks& streamed) {
    StreamedMarks* outer = t_streamed;
    t_streamed = &streamed;
    const bool ok = _tavmo_vi::nanopb_glue::DecodeEntry<::_DynamicResultMessage>(
        buffer, length, &reply, DynamicResultMessage_fields, InstallStreamedReply);
    t_streamed = outer;
    return ok;
}

size_t UidHash(const CVString& uid) {
    size_t h = 1469598103934665603ull;
    const unsigned short* units = uid;
    for (int i = 0; i < uid.GetLength(); ++i) h = (h ^ units[i]) * 1099511628211ull;
    return h;
}

bool SameMark(const sDMapPoiMarkData& a, const sDMapPoiMarkData& b) {
    return a.m_nType == b.m_nType && a.m_strUid.Compare(b.m_strUid) == 0 && a.m_strName.Compare(b.m_strName) == 0;
}

// A mark array being filled: a mark with a uid replaces the first earlier
// mark of the same uid, type and name. The marks are indexed by uid hash so
// that a reply is filed in linear time (the 2,000-mark budget of
// bench/dynamicmap_parse); Finish writes them back in order.
class MarkFiler {
public:
    explicit MarkFiler(CDMapMarkArray& marks) : m_marks(marks), m_byUid(&m_nodes) {
        m_work.reserve(static_cast<size_t>(marks.GetSize()));
        for (int i = 0; i < marks.GetSize(); ++i) Index(marks.GetAt(i));
    }
    void Add(sDMapPoiMarkData* mark) {
        if (!mark->m_strUid.IsEmpty()) DropSame(*mark);
        Index(mark);
    }
    // Room for n more marks.
    void Expect(size_t n) {
        m_work.reserve(m_work.size() + n);
        m_byUid.reserve(m_byUid.size() + n);
    }
    void Finish() {
        m_marks.RemoveAll();
        int kept = 0;
        for (sDMapPoiMarkData* mark : m_work) kept += mark ? 1 : 0;
        if (kept > 0 && m_marks.SetSize(kept)) {
            int i = 0;
            for (sDMapPoiMarkData* mark : m_work) {
                if (mark) m_marks.ElementAt(i++) = mark;
            }
            return;
        }
        for (sDMapPoiMarkData* mark : m_work) {
            if (mark) AppendMark(m_marks, mark);
        }
    }

private:
    void Index(sDMapPoiMarkData* mark) {
        if (!mark->m_strUid.IsEmpty()) m_byUid.emplace(UidHash(mark->m_strUid), m_work.size());
        m_work.push_back(mark);
    }
    void DropSame(const sDMapPoiMarkData& mark) {
        auto range = m_byUid.equal_range(UidHash(mark.m_strUid));
        auto first = m_byUid.end();
        for (auto it = range.first; it != range.second; ++it) {
            if (SameMark(*m_work[it->second], mark) && (first == m_byUid.end() || it->second < first->second)) first = it;
        }
        if (first == m_byUid.end()) return;
        FreeMark(m_work[first->second]);
        m_work[first->second] = nullptr;
        m_byUid.erase(first);
    }

    CDMapMarkArray& m_marks;
    std::vector<sDMapPoiMarkData*> m_work;
    // The index's nodes come in large blocks, all freed with the filer.
    std::pmr::monotonic_buffer_resource m_nodes;
    std::pmr::unordered_multimap<size_t, size_t> m_byUid;
};

// A geometry layer of its own holding obj; null when it cannot be made.
CZVDBGeoLayer* LayerOf(int type, std::shared_ptr<CZVDBGeoObj> const& obj, unsigned style) {
    CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
    CZVDBGeoObjSet* set = VNEW(CZVDBGeoObjSet);
    if (!layer || !set) {
        if (set) VDelete(set);
        CDynamicDataManager::ReleaseGeoLayer(layer);
        return nullptr;
    }
    layer->m_nType = type;
    layer->m_nDrawOrder = type == 8 ? 1 : 0;
    set->SetStyle(style);
    if (!set->Add(obj) || !layer->Add(set)) {
        VDelete(set);
        CDynamicDataManager::ReleaseGeoLayer(layer);
        return nullptr;
    }
    return layer;
}

}  // namespace

CDynamicMapData::~CDynamicMapData() { Release(); }

void CDynamicMapData::Init(CBaseLayer* layer, CDynamicDataManager* manager) {
    m_pOwnerLayer = layer;
    m_pManager = manager;
}

void CDynamicMapData::Release() {
    FreeLayout();
    m_fDataLevel = 0;
    m_fRotation = 0;
    m_fOverlooking = 0;
    m_fLevel = 0;
    m_bRebuilt = 1;
}

CVString CDynamicMapData::ShapeText(const CVString& text) {
    const int n = text.GetLength();
    CVString out = text;
    if (n >= 8 && n <= 13) {
        out.Insert(n / 2 + (n % 2), static_cast<unsigned short>('\\'));
    } else if (n > 13) {
        out = text.Left(13);
        out.Insert(7, static_cast<unsigned short>('\\'));
        out += "...";
    }
    return out;
}

void CDynamicMapData::CalParkTime(CVString& note) {
    if (note.IsEmpty()) return;
    const unsigned short* digits = note.GetBuffer(0);
    const long long start = digits ? _wtoi(digits) : 0;
    const long long now = V_GetTimeSecs();
    if (start >= now) {
        note = CVString();
        return;
    }
    const long long elapsed = now - start + 60;
    const unsigned days = static_cast<unsigned>(elapsed / 86400);
    const unsigned rest = static_cast<unsigned>(elapsed % 86400);
    const unsigned hours = rest / 3600;
    const unsigned minutes = (rest - hours * 3600) / 60;
    CVString text("已停留");
    if (days == 0) {
        if (hours > 0) {
            text += Number(hours) + CVString("小时");
            if (minutes > 0) text += Number(minutes) + CVString("分");
        } else if (minutes > 0) {
            text += Number(minutes) + CVString("分钟");
        }
    } else if (days <= 30) {
        text += Number(days) + CVString("天");
        if (hours > 0) text += Number(hours) + CVString("小时");
    } else {
        text += "一个月以上";
    }
    note = text;
}

void CDynamicMapData::SetData(CVBundle& bundle) {
    if (!m_pManager) return;
    CDynamicDataManager& store = *m_pManager;
    if (bundle.ContainsKey("scene")) store.m_nScene = bundle.GetInt("scene");
    const int scene = store.m_nScene;
    const CVString focus = bundle.GetStringOr("ud");
    IVBarLayerInterface* bar = FindBarLayer(m_pOwnerLayer);
    if (bundle.ContainsKey("rs_rev")) {
        if (bar) bar->SetAOIBorderFilter(focus, 1);
        // The rest of the bundle still applies after a removal.
        if (store.RemoveData(bundle.GetInt("rs_rev"), focus)) CModelDrawObj::SetSearchFocusUid(CVString());
    }
    store.SetPoiFloorAndBID(bundle.GetStringOr("poi_floor"), bundle.GetStringOr("poi_indoor_bid"));
    if (bar) {
        if (!store.m_strFocusUid.IsEmpty()) bar->SetAOIBorderFilter(store.m_strFocusUid, 1);
        bar->SetAOIBorderFilter(focus, 0);
    }
    store.m_strFocusUid = focus;
    CModelDrawObj::SetSearchFocusUid(focus);
    if (const CVString* qid = bundle.GetString("qid")) store.m_strQid = *qid;
    if (bundle.ContainsKey("show_force")) store.m_nShowForce = bundle.GetInt("show_force");
    if (!(bundle.ContainsKey("rs_add") && bundle.GetInt("rs_add") > 0)) store.Release();
    if (bundle.ContainsKey("cb")) CVLog::LogTag(kLogWarn, kLogTag, "release callback of the bundle not called");
    if (bundle.GetType("imge_ext") == 7) {
        CVArray<CVBundle>* blocks = bundle.GetBundleArray("imge_ext");
        if (!blocks) return;
        for (int i = 0; i < blocks->GetSize(); ++i) {
            CVBundle& block = blocks->ElementAt(i);
            void* data = block.GetHandle("data");
            if (!data) continue;
            const long long length = block.GetType("len") == 2 ? block.GetLong("len") : -1;
            if (length > 0 && length <= kMaxReplyBytes) {
                Parse(data, static_cast<int>(length), scene);
            } else {
                CVLog::LogTag(kLogWarn, kLogTag, "reply block without a usable length (%lld) not read", length);
            }
            CVMem::Deallocate(data);
            block.SetHandle("data", nullptr);
        }
    }
    if (bundle.GetType("usermap_data") == 7) {
        if (const CVArray<CVBundle>* elements = bundle.GetBundleArray("usermap_data")) ApplyUserMarks(*elements);
    }
}

void CDynamicMapData::ApplyUserMarks(const CVArray<CVBundle>& elements) {
    CDynamicDataManager& store = *m_pManager;
    bool collectRemoved = false;
    for (int i = 0; i < elements.GetSize(); ++i) {
        const int type = elements.GetAt(i).GetInt("usermap_type");
        if (collectRemoved && (type == 13 || type == 25)) continue;
        if (type == 13) collectRemoved = true;
        store.RemoveData(RemovalKindOfType(type), CVString());
    }
    for (int i = 0; i < elements.GetSize(); ++i) {
        const CVBundle& e = elements.GetAt(i);
        if (!e.ContainsKey("x") || !e.ContainsKey("y")) continue;
        sDMapPoiMarkData* mark = NewMark();
        if (!mark) continue;
        mark->m_nType = e.GetInt("usermap_type");
        if (const CVString* uid = e.GetString("uid")) mark->m_strUid = *uid;
        mark->m_nStyleId = e.GetInt("usermap_styleid");
        mark->m_dX = static_cast<double>(e.GetInt("x"));
        mark->m_dY = static_cast<double>(e.GetInt("y"));
        mark->m_strName = ShapeText(e.GetStringOr("name"));
        mark->m_nRank = e.GetInt("usermap_rank");
        if (e.ContainsKey("usermap_fromto")) {
            const unsigned fromTo = static_cast<unsigned>(e.GetInt("usermap_fromto"));
            mark->m_byFromLevel = static_cast<int8_t>((fromTo >> 16) & 0xFFu);
            mark->m_byToLevel = static_cast<int8_t>(fromTo & 0xFFu);
        }
        mark->m_nTagStyleId = e.GetInt("usermap_tagStyleid");
        mark->m_bForceShowIcon = e.GetInt("usermap_forceShowIcon") != 0;
        mark->m_bStyled = 1;
        mark->m_nIconAlignType = e.GetInt("usermap_iconAlignType");
        mark->m_strNote = e.GetStringOr("note");
        if (mark->m_nType == 24) {
            CalParkTime(mark->m_strNote);
        } else {
            mark->m_strNote = ShapeText(mark->m_strNote);
        }
        if (mark->m_nType == 13) {
            store.AddCollectMark(mark);
        } else {
            AppendMark(store.m_arrUser, mark);
        }
    }
}

void CDynamicMapData::Parse(const void* buffer, int length, int scene) {
    if (!m_pManager) return;
    CDynamicDataManager& store = *m_pManager;
    ::_DynamicResultMessage reply;
    memset(&reply, 0, sizeof(reply));
    StreamedMarks streamed;
    if (!DecodeStreamed(buffer, length, reply, streamed)) {
        _tavmo_vi::nanopb_release_dynamic_result_message(&reply);
        return;
    }
    if (const auto* styles = static_cast<const CVPbDynCollectstyArray*>(reply.collect_style.arg)) {
        for (int i = 0; i < styles->GetSize(); ++i) {
            const ::_CollectstyMessage& entry = styles->GetAt(i);
            sDMapRankStyle style;
            style.m_nRank = static_cast<int>(entry.value4);
            style.m_nStyleId = static_cast<int>(entry.value2);
            style.m_nTagStyleId = static_cast<int>(entry.value3);
            style.m_nFromTo = static_cast<int>(entry.value1);
            style.m_nKey = static_cast<int>(entry.rank_key);
            style.m_strText = DMPBTool::DecodeMarker(entry.data7.arg);
            CDynamicDataManager::SetRankStyle(static_cast<unsigned short>(entry.rank_key & 0xFFFFu), style);
        }
    }
    auto* blocks = static_cast<CVPbDynBlockMapArray*>(reply.block_map.arg);
    auto* ownUnits = static_cast<CVPbDynBlockUnitArray*>(reply.block_unit.arg);
    CVString current;
    const bool toDefault = IsDefaultScene(scene);
    for (int i = 0; blocks && i < blocks->GetSize(); ++i) {
        ::_BlockMapMessage& block = blocks->ElementAt(i);
        auto* units = static_cast<CVPbDynBlockUnitArray*>(block.block_unit.arg);
        // An entry without units is skipped; the rest of the reply is read.
        if (!units) continue;
        if (toDefault) {
            ReadUnits(units, &store.m_arrDefault, &store.m_arrGeoLayers, &streamed);
            continue;
        }
        const char* name = static_cast<const char*>(block.name.arg);
        if (!name) continue;
        current = CVString();
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
            current += static_cast<unsigned short>(*p);
        }
        if (current.IsEmpty()) continue;
        CDMapMarkArray* marks = VNEW(CDMapMarkArray);
        CDMapGeoLayerArray* layers = VNEW(CDMapGeoLayerArray);
        if (marks && layers) ReadUnits(units, marks, layers, &streamed);
        store.SetBlockMarks(current, marks);
        store.SetBlockGeoLayers(current, layers);
    }
    if (ownUnits) {
        if (current.IsEmpty()) {
            ReadUnits(ownUnits, &store.m_arrDefault, &store.m_arrGeoLayers, &streamed);
        } else {
            CDMapGeoLayerArray* layers = VNEW(CDMapGeoLayerArray);
            if (layers) {
                ReadUnits(ownUnits, &store.m_arrDefault, layers, &streamed);
                store.SetBlockGeoLayers(current, layers);
            }
        }
    }
    _tavmo_vi::nanopb_release_dynamic_result_message(&reply);
}

void CDynamicMapData::ParseBlockUnitMessage(CVPbDynBlockUnitArray* units, CDMapMarkArray* marks,
                                            CDMapGeoLayerArray* layers) {
    ReadUnits(units, marks, layers, nullptr);
}

void CDynamicMapData::ReadUnits(CVPbDynBlockUnitArray* units, CDMapMarkArray* marks, CDMapGeoLayerArray* layers,
                                StreamedMarks* streamed) {
    if (!units || !marks) return;
    MarkFiler filer(*marks);
    for (int u = 0; u < units->GetSize(); ++u) {
        auto* geoLayers = static_cast<CVPbDynGeoLayerArray*>(units->ElementAt(u).geo_layer.arg);
        // A unit without layers is skipped; the units after it are read.
        if (!geoLayers) continue;
        for (int l = 0; l < geoLayers->GetSize(); ++l) {
            ::_GeoLayerMessage& layer = geoLayers->ElementAt(l);
            if (layer.type != 3) {
                if (layers) ReadGeometry(layer, *layers);
                continue;
            }
            auto* geos = static_cast<CVPbDynGeoArray*>(layer.geo.arg);
            if (streamed) {
                auto found = streamed->byList.find(geos);
                if (found == streamed->byList.end()) continue;
                filer.Expect(found->second.size());
                for (sDMapPoiMarkData*& mark : found->second) {
                    filer.Add(mark);
                    mark = nullptr;
                }
                continue;
            }
            // A POI without style list is skipped; the marks after it are read.
            for (int g = 0; geos && g < geos->GetSize(); ++g) {
                if (sDMapPoiMarkData* mark = MarkOf(geos->ElementAt(g))) filer.Add(mark);
            }
        }
    }
    filer.Finish();
}

void CDynamicMapData::ReadGeometry(const ::_GeoLayerMessage& layer, CDMapGeoLayerArray& out) {
    const int type = static_cast<int>(layer.type);
    if (type != 8 && type != 7 && type != 4) return;
    const auto* geos = static_cast<const CVPbDynGeoArray*>(layer.geo.arg);
    for (int g = 0; geos && g < geos->GetSize(); ++g) {
        const ::_GeoMessage& geo = geos->GetAt(g);
        std::shared_ptr<CZVDBGeoObj> obj;
        unsigned style = 0;
        if (type == 8 && geo.has_surface3d) {
            std::shared_ptr<CZVDBGeoHuse3D> house(new CZVDBGeoHuse3D());
            if (house->Read(geo.surface3d)) {
                style = house->m_nStyle;
                obj = house;
            }
        } else if (type == 7 && geo.has_surface) {
            std::shared_ptr<CZVDBGeoBLocalRegino2D> area(new CZVDBGeoBLocalRegino2D());
            if (area->Read(geo.surface)) {
                style = area->m_nStyle;
                obj = area;
            }
        } else if (type == 4 && geo.has_line) {
            std::shared_ptr<CZVDBGeoBLocalArc> line(new CZVDBGeoBLocalArc());
            if (line->Read(geo.line)) {
                style = line->m_nStyle;
                obj = line;
            }
        }
        if (!obj) continue;
        CZVDBGeoLayer* made = LayerOf(type, obj, style);
        if (made && out.Add(made) < 0) CDynamicDataManager::ReleaseGeoLayer(made);
    }
}

}  // namespace _tavmo_framework
