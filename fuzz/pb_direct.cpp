// Direct decoding of memory streams against nanopb itself: for the vector
// map's element and member messages, with and without callbacks installed,
// both give the same result, the same record and leave the stream at the
// same place.
#include <pb_common.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "support/fuzz_check.h"

using namespace _tavmo_vi;

namespace {

const pb_msgdesc_t* const kMessages[] = {
    pb_vevedu_vectordata_SceneMessage_fields,        pb_vevedu_vectordata_PoiLabelMessage_fields,
    pb_vevedu_vectordata_RoadLineMessage_fields,     pb_vevedu_vectordata_PoiMessage_fields,
    pb_vevedu_vectordata_SurfaceMessage_fields,      pb_vevedu_vectordata_RoadLabMessage_fields,
    pb_vevedu_vectordata_GuideLineMessage_fields,    pb_vevedu_vectordata_Building3DMessage_fields,
    pb_vevedu_vectordata_GeoObjectSetMessage_fields, pb_vevedu_vectordata_Position_fields,
    pb_vevedu_vectordata_BridgePier_fields,          pb_vevedu_vectordata_IndoorDesMessage_fields,
};

// Collects every callback's bytes into a text, tagged by the callback's field.
bool Collect(pb_istream_t* stream, const pb_field_t* field, void** arg) {
    std::string* out = static_cast<std::string*>(*arg);
    *out += "[" + std::to_string(field ? field->tag : 0) + ":";
    pb_byte_t b;
    while (stream->bytes_left > 0) {
        if (!pb_read(stream, &b, 1)) return false;
        out->push_back(static_cast<char>(b));
    }
    *out += "]";
    return true;
}

// Points every callback slot of a zero-filled record at out (null: clears
// the slots' args, so two records can be compared).
void Install(const pb_msgdesc_t* desc, void* record, std::string* out) {
    pb_field_iter_t it;
    if (!pb_field_iter_begin(&it, desc, record)) return;
    do {
        if (PB_ATYPE(it.type) == PB_ATYPE_CALLBACK) {
            auto* slot = static_cast<pb_callback_t*>(it.pData);
            slot->funcs.decode = Collect;
            slot->arg = out;
        }
    } while (pb_field_iter_next(&it));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const pb_msgdesc_t* desc = kMessages[(data[0] & 0x7F) % (sizeof(kMessages) / sizeof(kMessages[0]))];
    const bool callbacks = data[0] & 0x80;
    alignas(16) static unsigned char direct[4096], plain[4096];
    for (int round = 0; round < 2; ++round) {
        memset(direct, 0, sizeof(direct));
        memset(plain, 0, sizeof(plain));
        std::string gotDirect, gotPlain;
        if (callbacks) {
            Install(desc, direct, &gotDirect);
            Install(desc, plain, &gotPlain);
        }
        pb_istream_t a = pb_istream_from_buffer(data + 1, size - 1);
        pb_istream_t b = pb_istream_from_buffer(data + 1, size - 1);
        const bool okDirect = nanopb_glue::DecodeNoInit(&a, desc, direct);
        const bool okPlain = pb_decode_ex(&b, desc, plain, PB_DECODE_NOINIT);
        FUZZ_CHECK(okDirect == okPlain);
        FUZZ_CHECK(gotDirect == gotPlain);
        if (okDirect) {
            if (callbacks) {
                Install(desc, direct, nullptr);
                Install(desc, plain, nullptr);
            }
            FUZZ_CHECK(memcmp(direct, plain, sizeof(direct)) == 0);
            FUZZ_CHECK(a.bytes_left == 0 && b.bytes_left == 0);
        }
    }
    return 0;
}
