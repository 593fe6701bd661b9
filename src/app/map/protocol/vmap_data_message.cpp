#include "app/map/protocol/vmap_data_message.h"

#include "app/map/protocol/vmap_geoobject_message.h"
#include "app/map/protocol/vmap_name_set.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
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

// Geo-object records are cut from chunks that their list owns: one malloc
// per chunk instead of one per object, and records only as long as their
// member. Chunks grow from 4 KiB to 64 KiB along a list.
#if defined(__SANITIZE_ADDRESS__)
#define VI_RECORDS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VI_RECORDS_UNDER_ASAN 1
#endif
#endif

#if defined(VI_RECORDS_UNDER_ASAN)
// Kept chunks and the room between records stay poisoned, so reading a
// released record or past a record's end is reported.
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
void Poison(const void* p, size_t n) { __asan_poison_memory_region(p, n); }
void Unpoison(const void* p, size_t n) { __asan_unpoison_memory_region(p, n); }
constexpr size_t kRecordGap = 16;
#else
void Poison(const void*, size_t) {}
void Unpoison(const void*, size_t) {}
constexpr size_t kRecordGap = 0;
#endif

constexpr size_t kDefaultRecordCacheBytes = size_t(32) << 20;

constexpr int kChunkClasses = 5;
constexpr size_t kChunkHeader = 16;

size_t ChunkBytes(int cls) { return size_t(4096) << cls; }

struct Chunk {
    Chunk* next;
    int cls;
};
static_assert(sizeof(Chunk) <= kChunkHeader, "the header keeps records 16-aligned");

// Released chunks kept for later decodes (any thread), by class, up to a
// limit in bytes, so a burst of decodes does not hand the heap back and
// fault it in again each time. Each thread keeps to a shard of its own (the
// threads take the shards in turn), so decoders on several threads do not
// queue on one lock; a thread whose shard has no chunk of a class takes one
// from a shard it can lock at once.
constexpr int kChunkShards = 8;

struct alignas(64) ChunkShard {
    std::mutex lock;  // guards free; taken alone
    Chunk* free[kChunkClasses] = {};
};

struct ChunkCache {
    ChunkShard shards[kChunkShards];
    std::atomic<size_t> bytes{0};  // kept in every shard, at most limit
    std::atomic<size_t> limit{kDefaultRecordCacheBytes};
};

ChunkCache& Chunks() {
    static ChunkCache* cache = new ChunkCache();  // never torn down
    return *cache;
}

ChunkShard& OwnShard(ChunkCache& cache) {
    static std::atomic<unsigned> turn{0};
    thread_local const unsigned index = turn.fetch_add(1, std::memory_order_relaxed) % kChunkShards;
    return cache.shards[index];
}

// A kept chunk of the class from a locked shard, or null.
Chunk* PopChunk(ChunkCache& cache, ChunkShard& shard, int cls) {
    Chunk* chunk = shard.free[cls];
    if (chunk) {
        shard.free[cls] = chunk->next;
        cache.bytes.fetch_sub(ChunkBytes(cls), std::memory_order_relaxed);
    }
    return chunk;
}

// Counts bytes as kept when they fit under the limit.
bool ReserveKept(ChunkCache& cache, size_t bytes) {
    size_t kept = cache.bytes.load(std::memory_order_relaxed);
    do {
        if (kept + bytes > cache.limit.load(std::memory_order_relaxed)) return false;
    } while (!cache.bytes.compare_exchange_weak(kept, kept + bytes, std::memory_order_relaxed));
    return true;
}

void FreeChunks(Chunk* chain) {
    while (chain) {
        Chunk* next = chain->next;
        Unpoison(chain, ChunkBytes(chain->cls));
        free(chain);
        chain = next;
    }
}

// A kept chunk of the class or a new one; its room for records is poisoned.
Chunk* TakeChunk(int cls) {
    ChunkCache& cache = Chunks();
    ChunkShard& own = OwnShard(cache);
    Chunk* chunk = nullptr;
    {
        std::lock_guard<std::mutex> hold(own.lock);
        chunk = PopChunk(cache, own, cls);
    }
    for (int i = 0; !chunk && i < kChunkShards && cache.bytes.load(std::memory_order_relaxed) > 0; ++i) {
        ChunkShard& other = cache.shards[i];
        if (&other == &own) continue;
        std::unique_lock<std::mutex> hold(other.lock, std::try_to_lock);
        if (hold.owns_lock()) chunk = PopChunk(cache, other, cls);
    }
    if (!chunk) {
        chunk = static_cast<Chunk*>(malloc(ChunkBytes(cls)));
        if (!chunk) return nullptr;
        chunk->cls = cls;
        Poison(reinterpret_cast<char*>(chunk) + kChunkHeader, ChunkBytes(cls) - kChunkHeader);
    }
    chunk->next = nullptr;
    return chunk;
}

// Keeps what fits under the limit of a chain of released chunks, frees the rest.
void KeepChunks(Chunk* chain) {
    ChunkCache& cache = Chunks();
    ChunkShard& own = OwnShard(cache);
    Chunk* drop = nullptr;
    {
        std::lock_guard<std::mutex> hold(own.lock);
        while (chain) {
            Chunk* next = chain->next;
            const size_t bytes = ChunkBytes(chain->cls);
            if (ReserveKept(cache, bytes)) {
                Poison(reinterpret_cast<char*>(chain) + kChunkHeader, bytes - kChunkHeader);
                chain->next = own.free[chain->cls];
                own.free[chain->cls] = chain;
            } else {
                chain->next = drop;
                drop = chain;
            }
            chain = next;
        }
    }
    FreeChunks(drop);
}

// Takes kept chunks out of every shard, largest classes first, while more
// than keep bytes are kept; the chain of them.
Chunk* DropKept(ChunkCache& cache, size_t keep) {
    Chunk* drop = nullptr;
    for (int cls = kChunkClasses - 1; cls >= 0; --cls) {
        for (ChunkShard& shard : cache.shards) {
            std::lock_guard<std::mutex> hold(shard.lock);
            while (cache.bytes.load(std::memory_order_relaxed) > keep) {
                Chunk* chunk = PopChunk(cache, shard, cls);
                if (!chunk) break;
                chunk->next = drop;
                drop = chunk;
            }
        }
    }
    return drop;
}

// The list in an object-set slot: the record pointers readers see, and the
// chunks the records live in.
struct GeoObjectList : CVPbGeoObjectArray {
    Chunk* chunks = nullptr;
    char* next = nullptr;  // free room of the newest chunk
    char* end = nullptr;
    int nextClass = 0;

    // Room for a record of bytes (a multiple of 8); null when no chunk can be had.
    void* Take(size_t bytes) {
        const size_t step = bytes + kRecordGap;
        if (static_cast<size_t>(end - next) < step) {
            Chunk* chunk = TakeChunk(nextClass);
            if (!chunk) return nullptr;
            if (nextClass + 1 < kChunkClasses) ++nextClass;
            chunk->next = chunks;
            chunks = chunk;
            next = reinterpret_cast<char*>(chunk) + kChunkHeader;
            end = reinterpret_cast<char*>(chunk) + ChunkBytes(chunk->cls);
        }
        void* record = next;
        next += step;
        Unpoison(record, bytes);
        return record;
    }
};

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
                                             InstallGeoObjectSet, ReleaseGeoObjectSet, true);
}

void nanopb_release_repeated_vmap_geoobject_set_message(pb_callback_s* slot) {
    ReleaseRecordList<GeoObjectSet>(slot, ReleaseGeoObjectSet);
}

// Each object is decoded into a record on the stack, then copied into room
// cut to its member.
bool nanopb_decode_repeated_vmap_geoobject_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    GeoObjectList* list = static_cast<GeoObjectList*>(*arg);
    if (!list) {
        list = VNew<GeoObjectList>(1, __FILE__, __LINE__);
        if (!list) return false;
        list->SetSize(0, kGeoObjectListGrowBy);
        *arg = list;
    }
    GeoObject object;
    memset(&object, 0, kGeoObjectHeaderBytes);
    if (!nanopb_decode_vmap_geoobject(stream, object)) return false;
    const size_t bytes = nanopb_vmap_geoobject_bytes(object);
    void* room = list->Take(bytes);
    if (!room) {
        nanopb_release_vmap_geoobject_member(object);
        return false;
    }
    GeoObject* rec = static_cast<GeoObject*>(memcpy(room, &object, bytes));
    if (list->SetAtGrow(list->GetSize(), rec)) return true;
    nanopb_release_vmap_geoobject_member(*rec);  // its room goes with the list
    return false;
}

void nanopb_release_repeated_vmap_geoobject_message(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    GeoObjectList* list = static_cast<GeoObjectList*>(slot->arg);
    for (int i = 0; i < list->GetSize(); ++i) {
        if (GeoObject* rec = list->GetAt(i)) nanopb_release_vmap_geoobject_member(*rec);
    }
    list->RemoveAll();
    KeepChunks(list->chunks);
    list->chunks = nullptr;
    VDelete(list);
    slot->arg = nullptr;
}

void nanopb_set_vmap_record_cache_limit(size_t bytes) {
    ChunkCache& cache = Chunks();
    cache.limit.store(bytes, std::memory_order_relaxed);
    FreeChunks(DropKept(cache, bytes));
}

size_t nanopb_trim_vmap_record_cache() {
    ChunkCache& cache = Chunks();
    Chunk* drop = DropKept(cache, 0);
    size_t freed = 0;
    for (Chunk* chunk = drop; chunk; chunk = chunk->next) freed += ChunkBytes(chunk->cls);
    FreeChunks(drop);
    return freed;
}

size_t nanopb_vmap_record_cache_bytes() { return Chunks().bytes.load(std::memory_order_relaxed); }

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
