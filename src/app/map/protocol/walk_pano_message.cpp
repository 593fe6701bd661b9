#include "app/map/protocol/walk_pano_message.h"

#include <cstring>

#include "app/map/protocol/reply_frame.h"

namespace _tavmo_vi {

using nanopb_glue::DecodeRecordElement;
using nanopb_glue::ReleaseRecordList;
using nanopb_glue::SetDecode;

namespace {

void InstallLink(_WalkPano_Links_Link& r) { SetDecode(r.pano_id, nanopb_decode_map_string); }
void ReleaseLink(_WalkPano_Links_Link& r) { nanopb_release_map_string(&r.pano_id); }

void InstallLinks(_WalkPano_Links& r) {
    SetDecode(r.link, walk_nanopb_decode_repeated_links_link);
    SetDecode(r.link_id, nanopb_decode_map_string);
}
void ReleaseLinks(_WalkPano_Links& r) {
    walk_nanopb_release_repeated_links_link(&r.link);
    nanopb_release_map_string(&r.link_id);
}

void InstallPano(_WalkPano& r) {
    SetDecode(r.links, walk_nanopb_decode_repeated_links);
    SetDecode(r.image, walk_nanopb_decode_pano_image);
}

struct PanoParts {
    const unsigned char* payload;
    void* pano;
    void* result;
};

bool DecodePanoPart(const ReplyPart& part, void* context) {
    PanoParts* parts = static_cast<PanoParts*>(context);
    unsigned char* at = const_cast<unsigned char*>(parts->payload) + part.offset;
    if (part.NameIs("Result")) {
        pb_istream_t stream = pb_istream_from_buffer(at, static_cast<size_t>(part.length));
        return pb_decode(&stream, nano_Result_fields, parts->result);
    }
    nanopb_release_walk_pano(parts->pano);
    return nanopb_decode_walk_pano(at, part.length, parts->pano) == 1;
}

}  // namespace

int nanopb_decode_walk_pano(void* buffer, int length, void* pano) {
    return nanopb_glue::DecodeEntry<_WalkPano>(buffer, length, pano, WalkPano_fields, InstallPano) ? 1 : 0;
}

void nanopb_release_walk_pano(void* pano) {
    if (!pano) return;
    _WalkPano& r = *static_cast<_WalkPano*>(pano);
    walk_nanopb_release_repeated_links(&r.links);
    nanopb_release_map_bytes(&r.image);
}

int nanopb_unwrap_walk_pano(const void* reply, int length, void* pano, void* result) {
    if (!reply || !pano || !result) return 0;
    ReplyFrameView view;
    if (!ReadReplyFrame(reply, length, view) || !ReplyDigestMatches(view) || view.partCount == 0) return 0;
    PanoParts parts = {view.payload, pano, result};
    return ForEachReplyPart(view, DecodePanoPart, &parts) ? 1 : 0;
}

bool walk_nanopb_decode_repeated_links(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_WalkPano_Links>(stream, arg, WalkPano_Links_fields, true, InstallLinks, ReleaseLinks);
}

void walk_nanopb_release_repeated_links(pb_callback_s* slot) { ReleaseRecordList<_WalkPano_Links>(slot, ReleaseLinks); }

bool walk_nanopb_decode_repeated_links_link(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_WalkPano_Links_Link>(stream, arg, WalkPano_Links_Link_fields, true, InstallLink,
                                                     ReleaseLink);
}

void walk_nanopb_release_repeated_links_link(pb_callback_s* slot) {
    ReleaseRecordList<_WalkPano_Links_Link>(slot, ReleaseLink);
}

bool walk_nanopb_decode_pano_image(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    if (*arg) {  // a repeated field: the last one wins
        pb_callback_s previous;
        previous.arg = *arg;
        nanopb_release_map_bytes(&previous);
        *arg = nullptr;
    }
    if (stream->bytes_left >= 0x7FFFFFFF) return false;
    const size_t length = stream->bytes_left;
    _pb_map_bytes* bytes = VNew<_pb_map_bytes>(1, __FILE__, __LINE__);
    if (!bytes) return false;
    bytes->data = static_cast<unsigned char*>(CVMem::Allocate(length + 1, __FILE__, __LINE__));
    if (!bytes->data) {
        VDelete(bytes);
        return false;
    }
    bytes->data[length] = 0;
    bytes->length = static_cast<int32_t>(length);
    *arg = bytes;
    return pb_read(stream, bytes->data, length);
}

}  // namespace _tavmo_vi
