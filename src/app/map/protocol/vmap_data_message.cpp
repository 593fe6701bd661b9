#include "app/map/protocol/vmap_data_message.h"

#include "app/map/protocol/vmap_geoobject_message.h"
#include "app/map/protocol/vmap_name_set.h"

#include <cstddef>
#include <mutex>

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

typedef _pb_vevedu_vectordata_GeoLayerMessage GeoLayer;
typedef _pb_vevedu_vectordata_GeoObjectSetMessage GeoObjectSet;
typedef _pb_vevedu_vectordata_GeoObjectMessage GeoObject;
typedef _pb_vevedu_vectordata_IndoorBuildingMessage IndoorBuilding;
typedef _pb_vevedu_vectordata_IndoorFloorMessage IndoorFloor;
typedef _pb_vevedu_vectordata_SurfaceMessage Surface;

// --- Geo layers, object sets, objects ---------------------------------------------

void InstallGeoLayer(GeoLayer& layer) { SetDecode(layer.object_set, nanopb_decode_repeated_vmap_geoobject_set_message); }
void ReleaseGeoLayer(GeoLayer& layer) { nanopb_release_repeated_vmap_geoobject_set_message(&layer.object_set); }

void InstallGeoObjectSet(GeoObjectSet& set) { SetDecode(set.object, nanopb_decode_repeated_vmap_geoobject_message); }
void ReleaseGeoObjectSet(GeoObjectSet& set) {
    nanopb_release_repeated_vmap_geoobject_message(&set.object);
    set.has_feature_id = false;
    set.feature_id = 0;
}

// A geo-object record is a zero-filled malloc block holding, after the
// record, the members its decode installed callbacks for: a release reads
// that word instead of every member's flag.
struct GeoObjectBlock {
    GeoObject object;
    uint32_t members;
};
static_assert(offsetof(GeoObjectBlock, object) == 0, "the record starts the block");

void ReleaseGeoObject(GeoObject& object) {
    nanopb_release_vmap_geoobject_members(object, reinterpret_cast<GeoObjectBlock&>(object).members);
}

// Freed geo-object blocks kept for the next decode (a free block's first
// word links the chain), so a burst of decodes does not hand the heap back
// and fault it in again each time.
#if defined(__SANITIZE_ADDRESS__)
#define VI_RECORDS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VI_RECORDS_UNDER_ASAN 1
#endif
#endif
#if defined(VI_RECORDS_UNDER_ASAN)
constexpr size_t kDefaultRecordCacheBytes = 0;  // use-after-release stays visible to ASan
#else
constexpr size_t kDefaultRecordCacheBytes = size_t(32) << 20;
#endif

struct RecordCache {
    std::mutex lock;  // guards the fields below; taken alone
    void* head = nullptr;
    size_t bytes = 0;  // kept and reserved
    size_t limit = kDefaultRecordCacheBytes;
};

RecordCache& Records() {
    static RecordCache* cache = new RecordCache();  // never torn down
    return *cache;
}

// A zero-filled block: a kept one or a new one.
GeoObjectBlock* NewGeoObjectBlock() {
    RecordCache& cache = Records();
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        if (cache.head) {
            block = cache.head;
            cache.head = *static_cast<void**>(block);
            cache.bytes -= sizeof(GeoObjectBlock);
        }
    }
    if (!block) return static_cast<GeoObjectBlock*>(calloc(1, sizeof(GeoObjectBlock)));
    memset(block, 0, sizeof(GeoObjectBlock));
    return static_cast<GeoObjectBlock*>(block);
}

// Keeps what fits under the limit of a list's released blocks, frees the rest.
void KeepGeoObjectBlocks(GeoObject* const* records, int count) {
    RecordCache& cache = Records();
    size_t room;
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        room = cache.bytes < cache.limit ? (cache.limit - cache.bytes) / sizeof(GeoObjectBlock) : 0;
        if (room > static_cast<size_t>(count)) room = static_cast<size_t>(count);
        cache.bytes += room * sizeof(GeoObjectBlock);  // reserved
    }
    void* chain = nullptr;
    void* tail = nullptr;
    size_t kept = 0;
    for (int i = 0; i < count; ++i) {
        void* block = records[i];
        if (!block) continue;
        if (kept < room) {
            *static_cast<void**>(block) = chain;
            if (!chain) tail = block;
            chain = block;
            ++kept;
        } else {
            free(block);
        }
    }
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.bytes -= (room - kept) * sizeof(GeoObjectBlock);
    if (chain) {
        *static_cast<void**>(tail) = cache.head;
        cache.head = chain;
    }
}

// --- Indoor buildings ---------------------------------------------------------------

void InstallIndoorSurface(Surface& surface) {
    SetDecode(surface.points, nanopb_decode_repeated_vmap_mid_points);
    SetDecode(surface.heights, nanopb_decode_repeated_vmap_mid_points);
}
void ReleaseIndoorSurface(Surface& surface) {
    nanopb_release_repeated_vmap_mid_points(&surface.points);
    nanopb_release_repeated_vmap_mid_points(&surface.heights);
}

void InstallIndoorFloor(IndoorFloor& floor) {
    SetDecode(floor.name, nanopb_decode_map_string);
    SetDecode(floor.data, nanopb_decode_map_bytes);
}
void ReleaseIndoorFloor(IndoorFloor& floor) {
    nanopb_release_map_bytes(&floor.data);
    nanopb_release_map_string(&floor.name);
    floor.has_value2 = false;
}

void InstallIndoorBuilding(IndoorBuilding& building) {
    SetDecode(building.floor, nanopb_decode_repeated_vmap_indoorfloor_message);
    _pb_vevedu_vectordata_IndoorDesMessage& des = building.des;
    SetDecode(des.text1, nanopb_decode_map_string);
    SetDecode(des.text2, nanopb_decode_map_string);
    SetDecode(des.text6, nanopb_decode_map_string);
    SetDecode(des.text7, nanopb_decode_map_string);
    SetDecode(des.text9, nanopb_decode_map_string);
    SetDecode(des.text12, nanopb_decode_map_string);
    SetDecode(des.floor_name, nanopb_decode_repeated_vmap_string);
    SetDecode(des.outline, nanopb_decode_repeated_vmap_indoorsurface_message);
    SetDecode(des.outline2, nanopb_decode_repeated_vmap_indoorsurface_message);
    SetDecode(des.values17, nanopb_decode_repeated_vmap_int32);
}

void ReleaseIndoorBuilding(IndoorBuilding& building) {
    nanopb_release_repeated_vmap_indoorfloor_message(&building.floor);
    _pb_vevedu_vectordata_IndoorDesMessage& des = building.des;
    nanopb_release_map_string(&des.text1);
    nanopb_release_map_string(&des.text2);
    nanopb_release_map_string(&des.text6);
    nanopb_release_map_string(&des.text7);
    nanopb_release_map_string(&des.text9);
    nanopb_release_map_string(&des.text12);
    nanopb_release_repeated_vmap_string(&des.floor_name);
    nanopb_release_repeated_vmap_indoorsurface_message(&des.outline);
    nanopb_release_repeated_vmap_indoorsurface_message(&des.outline2);
    nanopb_release_repeated_vmap_int32(&des.values17);
}

// --- Top-level records ----------------------------------------------------------------

void InstallPackageHeader(_pb_vevedu_vectordata_PackageHeader& header) {
    SetDecode(header.sub_data_index, nanopb_decode_repeated_vmap_sub_data_index);
}

}  // namespace

// --- Element decoders ---------------------------------------------------------------------

bool nanopb_decode_repeated_vmap_sub_data_index(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_pb_vevedu_vectordata_SubDataIndex>(
        stream, arg, pb_vevedu_vectordata_SubDataIndex_fields, false, nullptr, nullptr);
}

void nanopb_release_repeated_vmap_sub_data_index(pb_callback_s* slot) { ReleaseSlotList<CVPbSubDataIndexArray>(slot); }

bool nanopb_decode_repeated_vmap_geolayer_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeHeapElement<GeoLayer>(stream, arg, pb_vevedu_vectordata_GeoLayerMessage_fields, false, 0,
                                       InstallGeoLayer, ReleaseGeoLayer);
}

void nanopb_release_repeated_vmap_geolayer_message(pb_callback_s* slot) {
    ReleaseHeapList<GeoLayer>(slot, ReleaseGeoLayer);
}

bool nanopb_decode_repeated_vmap_geoobject_set_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<GeoObjectSet>(stream, arg, pb_vevedu_vectordata_GeoObjectSetMessage_fields, false,
                                             InstallGeoObjectSet, ReleaseGeoObjectSet);
}

void nanopb_release_repeated_vmap_geoobject_set_message(pb_callback_s* slot) {
    ReleaseRecordList<GeoObjectSet>(slot, ReleaseGeoObjectSet);
}

// As DecodeHeapElement, with callbacks only for the members in the bytes.
bool nanopb_decode_repeated_vmap_geoobject_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    bool fresh = *arg == nullptr;
    CVPbGeoObjectArray* list = SlotList<CVPbGeoObjectArray>(arg);
    if (!list) return false;
    if (fresh) list->SetSize(0, kGeoObjectListGrowBy);
    GeoObjectBlock* block = NewGeoObjectBlock();
    if (!block) return false;
    GeoObject* rec = &block->object;
    block->members = nanopb_install_vmap_geoobject_callbacks_for(*rec, *stream);
    if (pb_decode_ex(stream, pb_vevedu_vectordata_GeoObjectMessage_fields, rec, PB_DECODE_NOINIT) &&
        list->SetAtGrow(list->GetSize(), rec))
        return true;
    ReleaseGeoObject(*rec);
    free(block);
    return false;
}

void nanopb_release_repeated_vmap_geoobject_message(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    CVPbGeoObjectArray* list = static_cast<CVPbGeoObjectArray*>(slot->arg);
    for (int i = 0; i < list->GetSize(); ++i) {
        if (GeoObject* rec = list->GetAt(i)) ReleaseGeoObject(*rec);
    }
    KeepGeoObjectBlocks(list->GetData(), list->GetSize());
    list->RemoveAll();
    VDelete(list);
    slot->arg = nullptr;
}

void nanopb_set_vmap_record_cache_limit(size_t bytes) {
    RecordCache& cache = Records();
    void* drop = nullptr;
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        cache.limit = bytes;
        while (cache.head && cache.bytes > cache.limit) {
            void* block = cache.head;
            cache.head = *static_cast<void**>(block);
            *static_cast<void**>(block) = drop;
            drop = block;
            cache.bytes -= sizeof(GeoObjectBlock);
        }
    }
    while (drop) {
        void* next = *static_cast<void**>(drop);
        free(drop);
        drop = next;
    }
}

size_t nanopb_trim_vmap_record_cache() {
    RecordCache& cache = Records();
    void* drop;
    size_t freed;
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        drop = cache.head;
        cache.head = nullptr;
        freed = 0;
        for (void* b = drop; b; b = *static_cast<void**>(b)) freed += sizeof(GeoObjectBlock);
        cache.bytes -= freed;
    }
    while (drop) {
        void* next = *static_cast<void**>(drop);
        free(drop);
        drop = next;
    }
    return freed;
}

size_t nanopb_vmap_record_cache_bytes() {
    RecordCache& cache = Records();
    std::lock_guard<std::mutex> hold(cache.lock);
    return cache.bytes;
}

bool nanopb_decode_repeated_vmap_indoorbuilding_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<IndoorBuilding>(stream, arg, pb_vevedu_vectordata_IndoorBuildingMessage_fields,
                                               false, InstallIndoorBuilding, ReleaseIndoorBuilding);
}

void nanopb_release_repeated_vmap_indoorbuilding_message(pb_callback_s* slot) {
    ReleaseRecordList<IndoorBuilding>(slot, ReleaseIndoorBuilding);
}

bool nanopb_decode_repeated_vmap_indoorfloor_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<IndoorFloor>(stream, arg, pb_vevedu_vectordata_IndoorFloorMessage_fields, false,
                                            InstallIndoorFloor, ReleaseIndoorFloor);
}

void nanopb_release_repeated_vmap_indoorfloor_message(pb_callback_s* slot) {
    ReleaseRecordList<IndoorFloor>(slot, ReleaseIndoorFloor);
}

bool nanopb_decode_repeated_vmap_indoorsurface_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Surface>(stream, arg, pb_vevedu_vectordata_SurfaceMessage_fields, true,
                                        InstallIndoorSurface, ReleaseIndoorSurface);
}

void nanopb_release_repeated_vmap_indoorsurface_message(pb_callback_s* slot) {
    ReleaseRecordList<Surface>(slot, ReleaseIndoorSurface);
}

// --- Entries ----------------------------------------------------------------------------------

bool nanopb_decode_vmap_package_header(const void* buffer, int length, void* record) {
    return DecodeEntry<_pb_vevedu_vectordata_PackageHeader>(buffer, length, record,
                                                            pb_vevedu_vectordata_PackageHeader_fields,
                                                            InstallPackageHeader);
}

void nanopb_release_vmap_package_header(void* record) {
    if (!record) return;
    auto* header = static_cast<_pb_vevedu_vectordata_PackageHeader*>(record);
    nanopb_release_repeated_vmap_sub_data_index(&header->sub_data_index);
}

bool nanopb_decode_repeated_all_name_message(const void* buffer, int length, void* record) {
    if (!record) return false;
    return DecodeNameSet(buffer, length, *static_cast<_pb_vevedu_vectordata_AllNameMessage*>(record));
}

void nanopb_release_repeated_all_name_message(void* record) {
    if (record) ReleaseNameSet(*static_cast<_pb_vevedu_vectordata_AllNameMessage*>(record));
}

bool nanopb_decode_repeated_vmap_block_unit_message(const void* buffer, int length, void* record, int indoor) {
    if (!record || length <= 0 || !buffer) return false;
    auto* unit = static_cast<_pb_vevedu_vectordata_BlockUnitMessage*>(record);
    SetDecode(unit->geo_layer, nanopb_decode_repeated_vmap_geolayer_message);
    SetDecode(unit->indoor_building, indoor ? nanopb_decode_repeated_vmap_indoorbuilding_message : nullptr);
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(length));
    return pb_decode(&stream, pb_vevedu_vectordata_BlockUnitMessage_fields, unit);
}

void nanopb_release_repeated_vmap_block_unit_message(void* record) {
    if (!record) return;
    auto* unit = static_cast<_pb_vevedu_vectordata_BlockUnitMessage*>(record);
    nanopb_release_repeated_vmap_indoorbuilding_message(&unit->indoor_building);
    nanopb_release_repeated_vmap_geolayer_message(&unit->geo_layer);
}

}  // namespace _tavmo_vi
