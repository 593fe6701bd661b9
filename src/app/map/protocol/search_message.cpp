#include "app/map/protocol/search_message.h"

#include <initializer_list>

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

void SetEncode(std::initializer_list<pb_callback_s*> slots) {
    for (pb_callback_s* slot : slots) slot->funcs.encode = nanopb_encode_map_string;
}

void FreeTexts(std::initializer_list<pb_callback_s*> slots) {
    for (pb_callback_s* slot : slots) nanopb_release_map_string(slot);
}

// Encodes every element of the caller's list as a sub-message after
// install(element); no list fails.
template <class Rec>
bool EncodeCallerList(pb_ostream_t* stream, const pb_field_t* field, void* const* arg, const pb_msgdesc_t* fields,
                      void (*install)(Rec&)) {
    if (!stream || !field || !arg || !*arg) return false;
    auto* list = static_cast<CVArray<Rec, Rec&>*>(*arg);
    for (int i = 0; i < list->GetSize(); ++i) {
        Rec& rec = list->ElementAt(i);
        install(rec);
        if (!pb_encode_tag_for_field(stream, field) || !pb_encode_submessage(stream, fields, &rec)) return false;
    }
    return true;
}

// Frees what each element owns, empties the caller's list and detaches it.
template <class Rec>
void ReleaseCallerList(pb_callback_s* slot, void (*release)(Rec&)) {
    if (!slot || !slot->arg) return;
    auto* list = static_cast<CVArray<Rec, Rec&>*>(slot->arg);
    for (int i = 0; i < list->GetSize(); ++i) release(list->ElementAt(i));
    list->RemoveAll();
    slot->arg = nullptr;
}

// Decodes one element into a zero-filled record and appends it to the
// caller's list; the list is never created here.
template <class Rec>
bool DecodeCallerElement(pb_istream_t* stream, void** arg, const pb_msgdesc_t* fields, void (*install)(Rec&),
                         void (*release)(Rec&)) {
    if (!stream || !arg || !*arg || stream->bytes_left == 0) return false;
    auto* list = static_cast<CVArray<Rec, Rec&>*>(*arg);
    Rec rec;
    memset(&rec, 0, sizeof(rec));
    install(rec);
    if (pb_decode_ex(stream, fields, &rec, PB_DECODE_NOINIT) && list->SetAtGrow(list->GetSize(), rec)) return true;
    release(rec);
    return false;
}

void InstallSurroundPoi(_ReverseGeocoding_SurroundPoi& p) {
    SetEncode({&p.text1, &p.text3, &p.text4, &p.text5, &p.text6, &p.text7, &p.text9});
}
void ReleaseSurroundPoi(_ReverseGeocoding_SurroundPoi& p) {
    FreeTexts({&p.text1, &p.text3, &p.text4, &p.text5, &p.text6, &p.text7, &p.text9});
}

void InstallContents(_PoiResult_Contents& c) {
    SetEncode({&c.text1, &c.text2, &c.text3, &c.text5, &c.text8, &c.text22});
}
void ReleaseContents(_PoiResult_Contents& c) {
    FreeTexts({&c.text1, &c.text2, &c.text3, &c.text5, &c.text8, &c.text22});
    memset(&c, 0, sizeof(c));
}

void InstallPoiElement(_SusvrResponse_PoiElement& e) { SetEncode({&e.text1}); }
void ReleasePoiElement(_SusvrResponse_PoiElement& e) { FreeTexts({&e.text1}); }

void InstallNewdata(_Sync_Newdata& n) {
    for (pb_callback_s* s : {&n.text1, &n.text2, &n.text3, &n.text4, &n.text5}) SetDecode(*s, nanopb_decode_map_string);
}
void ReleaseNewdata(_Sync_Newdata& n) { FreeTexts({&n.text1, &n.text2, &n.text3, &n.text4, &n.text5}); }

void InstallService(_Sync_Service& s) {
    SetDecode(s.text1, nanopb_decode_map_string);
    SetDecode(s.text2, nanopb_decode_map_string);
}
void ReleaseService(_Sync_Service& s) { FreeTexts({&s.text1, &s.text2}); }

}  // namespace

// --- Encoders ------------------------------------------------------------------------

bool nanopb_encode_map_inf(const void* record, void** out, int& outLen) {
    if (!record) return false;
    auto* inf = static_cast<_Inf*>(const_cast<void*>(record));
    _Inf_Content& c = inf->content;
    SetEncode({&c.text1, &c.text5, &c.text6, &c.text13, &c.text29});
    return EncodeToBlock(Inf_fields, record, out, outLen);
}

bool nanopb_encode_map_rgc(const void* record, void** out, int& outLen) {
    if (!record) return false;
    auto* r = static_cast<_ReverseGeocoding*>(const_cast<void*>(record));
    SetEncode({&r->text1, &r->text2, &r->text3, &r->text5, &r->text7, &r->text8, &r->text11});
    if (r->has_address_detail) {
        _ReverseGeocoding_AddressDetail& d = r->address_detail;
        SetEncode({&d.text1, &d.text3, &d.text5, &d.text6, &d.text7, &d.text8});
    }
    r->surround_poi.funcs.encode = nanopb_encode_repeated_rgc_surroundpoi;
    return EncodeToBlock(ReverseGeocoding_fields, record, out, outLen);
}

bool nanopb_encode_map_poi_result(const void* record, void** out, int& outLen) {
    if (!record) return false;
    auto* p = static_cast<_PoiResult*>(const_cast<void*>(record));
    p->contents.funcs.encode = nanopb_encode_repeated_poiResult_contents;
    return EncodeToBlock(PoiResult_fields, record, out, outLen);
}

bool nanopb_encode_susvr_response(const void* record, void** out, int& outLen) {
    if (!record) return false;
    auto* s = static_cast<_SusvrResponse*>(const_cast<void*>(record));
    s->poi_element.funcs.encode = nanopb_encode_repeated_poielement;
    return EncodeToBlock(SusvrResponse_fields, record, out, outLen);
}

bool nanopb_encode_repeated_rgc_surroundpoi(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    return EncodeCallerList<_ReverseGeocoding_SurroundPoi>(stream, field, arg, ReverseGeocoding_SurroundPoi_fields,
                                                           InstallSurroundPoi);
}
bool nanopb_encode_repeated_poiResult_contents(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    return EncodeCallerList<_PoiResult_Contents>(stream, field, arg, PoiResult_Contents_fields, InstallContents);
}
bool nanopb_encode_repeated_poielement(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    return EncodeCallerList<_SusvrResponse_PoiElement>(stream, field, arg, SusvrResponse_PoiElement_fields,
                                                       InstallPoiElement);
}

// --- Releases ------------------------------------------------------------------------

void nanopb_release_map_inf(void* record) {
    if (!record) return;
    auto* inf = static_cast<_Inf*>(record);
    _Inf_Content& c = inf->content;
    FreeTexts({&c.text1, &c.text5, &c.text6, &c.text13, &c.text29});
    inf->has_content = false;
    inf->has_value4 = false;
    inf->value4 = 0;
}

void nanopb_release_map_rgc(void* record) {
    if (!record) return;
    auto* r = static_cast<_ReverseGeocoding*>(record);
    r->has_value4 = false;
    r->value4 = 0;
    if (r->has_address_detail) {
        _ReverseGeocoding_AddressDetail& d = r->address_detail;
        FreeTexts({&d.text1, &d.text3, &d.text5, &d.text6, &d.text7, &d.text8});
        d.has_value2 = d.has_value4 = false;
        d.value2 = d.value4 = 0;
        r->has_address_detail = false;
    }
    r->has_point = false;
    memset(&r->point, 0, sizeof(r->point));
    FreeTexts({&r->text1, &r->text2, &r->text3, &r->text5, &r->text7, &r->text8, &r->text11});
    nanopb_release_repeated_rgc_surroundpoi(&r->surround_poi);
}

void nanopb_release_repeated_rgc_surroundpoi(pb_callback_s* slot) {
    ReleaseCallerList<_ReverseGeocoding_SurroundPoi>(slot, ReleaseSurroundPoi);
}

void nanopb_release_map_poi_result(void* record) {
    if (!record) return;
    auto* p = static_cast<_PoiResult*>(record);
    p->has_option = false;
    memset(&p->option, 0, sizeof(p->option));
    p->has_current_city = false;
    memset(&p->current_city, 0, sizeof(p->current_city));
    nanopb_release_repeated_poiResult_contents(&p->contents);
}

void nanopb_release_repeated_poiResult_contents(pb_callback_s* slot) {
    ReleaseCallerList<_PoiResult_Contents>(slot, ReleaseContents);
}

void nanopb_release_susvr_response(void* record) {
    if (!record) return;
    auto* s = static_cast<_SusvrResponse*>(record);
    s->has_value3 = false;
    s->value3 = 0;
    nanopb_release_repeated_poielement(&s->poi_element);
}

void nanopb_release_repeated_poielement(pb_callback_s* slot) {
    ReleaseCallerList<_SusvrResponse_PoiElement>(slot, ReleasePoiElement);
}

// --- Sync ------------------------------------------------------------------------------

bool nanopb_decode_repeated_sync_newdata(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeCallerElement<_Sync_Newdata>(stream, arg, Sync_Newdata_fields, InstallNewdata, ReleaseNewdata);
}

bool nanopb_decode_repeated_sync_service(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeCallerElement<_Sync_Service>(stream, arg, Sync_Service_fields, InstallService, ReleaseService);
}

void nanopb_release_sync(void* record) {
    if (!record) return;
    auto* s = static_cast<_Sync*>(record);
    FreeTexts({&s->text1, &s->text4});
    nanopb_release_repeated_sync_newdata(&s->newdata);
    nanopb_release_repeated_sync_service(&s->service);
}

void nanopb_release_repeated_sync_newdata(pb_callback_s* slot) {
    ReleaseCallerList<_Sync_Newdata>(slot, ReleaseNewdata);
}

void nanopb_release_repeated_sync_service(pb_callback_s* slot) {
    ReleaseCallerList<_Sync_Service>(slot, ReleaseService);
}

// --- Predicates ------------------------------------------------------------------------

bool nanopb_decode_map_inf(pb_istream_t* stream, const pb_field_t*, void**) { return stream && stream->bytes_left > 0; }

bool nanopb_decode_map_poi_result(pb_istream_t* stream, const pb_field_t*, void**) {
    return stream && stream->bytes_left > 0;
}

}  // namespace _tavmo_vi
