#include "app/map/protocol/bar_message.h"

#include <climits>

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

typedef _Bar_Poiinfo_Surface Surface;
typedef _Bar_Poiinfo_Surface_Point Point;

void InstallBlockinfo(_Bar_Blockinfo& b) {
    SetDecode(b.key, nanopb_decode_map_string);
    SetDecode(b.uid, nanopb_decode_repeated_map_bar_uids);
}
void ReleaseBlockinfo(_Bar_Blockinfo& b) {
    nanopb_release_map_string(&b.key);
    nanopb_release_repeated_map_bar_uids(&b.uid);
}

void InstallSurface(Surface& s) { SetDecode(s.point, nanopb_decode_repeated_map_bar_poiinfo_surface_point); }
void ReleaseSurface(Surface& s) { nanopb_release_map_bar_poiinfo_surface_point(&s.point); }

void InstallPoiinfo(_Bar_Poiinfo& p) {
    SetDecode(p.uid, nanopb_decode_map_string);
    SetDecode(p.surface, nanopb_decode_repeated_map_bar_poiinfo_surface);
    SetDecode(p.data, nanopb_decode_map_bytes);
    SetDecode(p.text7, nanopb_decode_map_string);
}
void ReleasePoiinfo(_Bar_Poiinfo& p) {
    nanopb_release_map_string(&p.uid);
    nanopb_release_repeated_map_bar_poiinfo_surface(&p.surface);
    nanopb_release_map_bytes(&p.data);
    nanopb_release_map_string(&p.text7);
}

void InstallBarinfo(_PoiBarinfo_Barinfo& b) { SetDecode(b.display, nanopb_decode_map_string); }
void ReleaseBarinfo(_PoiBarinfo_Barinfo& b) {
    for (pb_callback_s* slot : {&b.text1, &b.text2, &b.text3, &b.display, &b.handler, &b.action})
        nanopb_release_map_string(slot);
}

void InstallBar(_Bar& bar) {
    SetDecode(bar.version, nanopb_decode_map_string);
    SetDecode(bar.blockinfo, nanopb_decode_repeated_map_bar_blockinfo);
    SetDecode(bar.poiinfo, nanopb_decode_repeated_map_bar_poiinfo);
}

void InstallPoiBarinfo(_PoiBarinfo& p) { SetDecode(p.barinfo, nanopb_decode_repeated_barinfo); }

// The entries of this family check only the buffer and the record: a length
// of 0 is an empty message, a negative one is refused.
template <class Rec>
bool DecodeBarEntry(const void* buffer, int length, void* record, const pb_msgdesc_t* fields,
                    void (*install)(Rec&)) {
    if (!buffer || !record || length < 0) return false;
    Rec* rec = static_cast<Rec*>(record);
    install(*rec);
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(length));
    return pb_decode(&stream, fields, rec);
}

bool EncodeReserved(const pb_msgdesc_t* fields, const void* record, unsigned char** out, int& outLen, int reserve) {
    size_t size = 0;
    if (!pb_get_encoded_size(&size, fields, record)) return false;
    if (size > static_cast<size_t>(INT_MAX - reserve)) return false;
    const size_t total = static_cast<size_t>(reserve) + size;
    auto* block = static_cast<unsigned char*>(CVMem::Allocate(total ? total : 1, __FILE__, __LINE__));
    if (!block) return false;
    memset(block, 0, total ? total : 1);
    pb_ostream_t stream = pb_ostream_from_buffer(block + reserve, size);
    if (!pb_encode(&stream, fields, record)) {
        CVMem::Deallocate(block);
        return false;
    }
    *out = block;
    outLen = static_cast<int>(total);
    return true;
}

template <class Rec>
bool EncodeRecordList(pb_ostream_t* stream, const pb_field_t* field, void* const* arg, const pb_msgdesc_t* fields,
                      void (*install)(Rec&)) {
    if (!stream || !field) return false;
    auto* list = arg ? static_cast<CVArray<Rec, Rec&>*>(*arg) : nullptr;
    if (!list) return true;
    for (int i = 0; i < list->GetSize(); ++i) {
        Rec& rec = list->ElementAt(i);
        if (install) install(rec);
        if (!pb_encode_tag_for_field(stream, field) || !pb_encode_submessage(stream, fields, &rec)) return false;
    }
    return true;
}

typedef bool (*EncodeFn)(pb_ostream_t*, const pb_field_t*, void* const*);

// The message's own texts are written only when set, so that a record with
// nothing set encodes to nothing.
EncodeFn OnlySet(const pb_callback_s& slot, EncodeFn fn) { return slot.arg ? fn : nullptr; }

void InstallBarinfoEncode(_PoiBarinfo_Barinfo& b) {
    for (pb_callback_s* slot : {&b.text1, &b.text2, &b.text3, &b.display, &b.handler, &b.action})
        slot->funcs.encode = nanopb_encode_map_string;
}
void InstallSurfaceEncode(Surface& s) { s.point.funcs.encode = nanopb_encode_repeated_map_bar_poiinfo_surface_point; }

}  // namespace

// --- Element decoders ---------------------------------------------------------------

bool nanopb_decode_repeated_map_bar_blockinfo(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_Bar_Blockinfo>(stream, arg, Bar_Blockinfo_fields, true, InstallBlockinfo,
                                               ReleaseBlockinfo);
}
bool nanopb_decode_repeated_map_bar_poiinfo(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_Bar_Poiinfo>(stream, arg, Bar_Poiinfo_fields, true, InstallPoiinfo, ReleasePoiinfo);
}
bool nanopb_decode_repeated_map_bar_poiinfo_surface(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Surface>(stream, arg, Bar_Poiinfo_Surface_fields, true, InstallSurface,
                                        ReleaseSurface);
}
bool nanopb_decode_repeated_map_bar_poiinfo_surface_point(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Point>(stream, arg, Bar_Poiinfo_Surface_Point_fields, true, nullptr, nullptr);
}
bool nanopb_decode_repeated_map_bar_uids(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeTextPointer(stream, arg, true);
}
bool nanopb_decode_repeated_barinfo(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_PoiBarinfo_Barinfo>(stream, arg, PoiBarinfo_Barinfo_fields, true, InstallBarinfo,
                                                    ReleaseBarinfo);
}

// --- List releases ------------------------------------------------------------------------

void nanopb_release_repeated_map_bar_blockinfo(pb_callback_s* slot) {
    ReleaseRecordList<_Bar_Blockinfo>(slot, ReleaseBlockinfo);
}
void nanopb_release_repeated_map_bar_poiinfo(pb_callback_s* slot) {
    ReleaseRecordList<_Bar_Poiinfo>(slot, ReleasePoiinfo);
}
void nanopb_release_repeated_map_bar_uids(pb_callback_s* slot) { ReleaseTextPointers(slot); }
void nanopb_release_repeated_map_bar_poiinfo_surface(pb_callback_s* slot) {
    ReleaseRecordList<Surface>(slot, ReleaseSurface);
}
void nanopb_release_map_bar_poiinfo_surface_point(pb_callback_s* slot) { ReleaseSlotList<CVPbBarPointArray>(slot); }
void nanopb_release_repeated_map_barinfo(pb_callback_s* slot) {
    ReleaseRecordList<_PoiBarinfo_Barinfo>(slot, ReleaseBarinfo);
}

// --- Entries --------------------------------------------------------------------------------

bool nanopb_decode_map_bar_messgae(const void* buffer, int length, void* record) {
    return DecodeBarEntry<_Bar>(buffer, length, record, Bar_fields, InstallBar);
}
bool nanopb_decode_map_bar_blockinfo(const void* buffer, int length, void* record) {
    return DecodeBarEntry<_Bar_Blockinfo>(buffer, length, record, Bar_Blockinfo_fields, InstallBlockinfo);
}
bool nanopb_decode_map_bar_poiinfo(const void* buffer, int length, void* record) {
    return DecodeBarEntry<_Bar_Poiinfo>(buffer, length, record, Bar_Poiinfo_fields, InstallPoiinfo);
}
bool nanopb_decode_map_poiBarinfo_messgae(const void* buffer, int length, void* record) {
    return DecodeBarEntry<_PoiBarinfo>(buffer, length, record, PoiBarinfo_fields, InstallPoiBarinfo);
}

void nanopb_release_map_bar_message(void* record) {
    if (!record) return;
    auto* bar = static_cast<_Bar*>(record);
    nanopb_release_map_string(&bar->version);
    nanopb_release_repeated_map_bar_blockinfo(&bar->blockinfo);
    nanopb_release_repeated_map_bar_poiinfo(&bar->poiinfo);
}
void nanopb_release_map_bar_blockinfo(void* record) {
    if (record) ReleaseBlockinfo(*static_cast<_Bar_Blockinfo*>(record));
}
void nanopb_release_map_bar_poiinfo(void* record) {
    if (record) ReleasePoiinfo(*static_cast<_Bar_Poiinfo*>(record));
}
void nanopb_release_map_poiBarinfo(void* record) {
    if (record) nanopb_release_repeated_map_barinfo(&static_cast<_PoiBarinfo*>(record)->barinfo);
}

// --- Encoders -------------------------------------------------------------------------------

bool nanopb_encode_repeated_map_bar_info(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    return EncodeRecordList<_PoiBarinfo_Barinfo>(stream, field, arg, PoiBarinfo_Barinfo_fields,
                                                 InstallBarinfoEncode);
}
bool nanopb_encode_repeated_map_bar_uids(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    return EncodeTextPointers(stream, field, arg);
}
bool nanopb_encode_repeated_map_bar_poiinfo_surface(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    return EncodeRecordList<Surface>(stream, field, arg, Bar_Poiinfo_Surface_fields, InstallSurfaceEncode);
}
bool nanopb_encode_repeated_map_bar_poiinfo_surface_point(pb_ostream_t* stream, const pb_field_t* field,
                                                          void* const* arg) {
    return EncodeRecordList<Point>(stream, field, arg, Bar_Poiinfo_Surface_Point_fields, nullptr);
}

bool nanopb_encode_map_bar_blockinfo(void* record, unsigned char** out, int& outLen, int reserve) {
    if (!record || !out || reserve < 0) return false;
    auto* b = static_cast<_Bar_Blockinfo*>(record);
    b->key.funcs.encode = OnlySet(b->key, nanopb_encode_map_string);
    b->uid.funcs.encode = nanopb_encode_repeated_map_bar_uids;
    return EncodeReserved(Bar_Blockinfo_fields, record, out, outLen, reserve);
}

bool nanopb_encode_map_bar_poiinfo(void* record, unsigned char** out, int& outLen, int reserve) {
    if (!record || !out || reserve < 0) return false;
    auto* p = static_cast<_Bar_Poiinfo*>(record);
    p->uid.funcs.encode = OnlySet(p->uid, nanopb_encode_map_string);
    p->text7.funcs.encode = OnlySet(p->text7, nanopb_encode_map_string);
    p->data.funcs.encode = OnlySet(p->data, nanopb_encode_map_bytes);
    p->surface.funcs.encode = nanopb_encode_repeated_map_bar_poiinfo_surface;
    return EncodeReserved(Bar_Poiinfo_fields, record, out, outLen, reserve);
}

bool nanopb_encode_map_poiBarInfo_message(void* record, void** out, int& outLen) {
    if (!record) return false;
    auto* p = static_cast<_PoiBarinfo*>(record);
    p->barinfo.funcs.encode = nanopb_encode_repeated_map_bar_info;
    p->barinfo2.funcs.encode = nanopb_encode_repeated_map_bar_info;
    p->barinfo3.funcs.encode = nanopb_encode_repeated_map_bar_info;
    p->kind.funcs.encode = OnlySet(p->kind, nanopb_encode_map_string);
    p->extra.funcs.encode = OnlySet(p->extra, nanopb_encode_map_string);
    return EncodeToBlock(PoiBarinfo_fields, record, out, outLen);
}

}  // namespace _tavmo_vi
