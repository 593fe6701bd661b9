// Street-panorama messages (WalkPano) and the framed panorama reply.
//
// What the slots hold after a decode:
//   WalkPano.links          CVArray<_WalkPano_Links, ...&>
//   WalkPano_Links.link     CVArray<_WalkPano_Links_Link, ...&>
//   WalkPano.image          _pb_map_bytes (VNew) whose data block holds the
//                           image and one zero byte more; length excludes it
//   link_id, pano_id        zero-terminated CVMem blocks
//
// Threads: any thread; one thread at a time per record.
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/walkpano.pb.h"

namespace _tavmo_vi {

typedef CVArray<_WalkPano_Links, _WalkPano_Links&> CVPbPanoLinksArray;
typedef CVArray<_WalkPano_Links_Link, _WalkPano_Links_Link&> CVPbPanoLinkArray;

// pano: a zero-filled or released _WalkPano. 1 when the buffer decoded.
int nanopb_decode_walk_pano(void* buffer, int length, void* pano);
// Frees the link groups and the image; null-safe, repeatable.
void nanopb_release_walk_pano(void* pano);

// A framed panorama reply: the head's digest must match the payload, then
// each part is decoded in order, "Result" into result (a _nano_Result),
// every other part into pano (released first). 0 on any failure; the head
// is never kept.
int nanopb_unwrap_walk_pano(const void* reply, int length, void* pano, void* result);

bool walk_nanopb_decode_repeated_links(pb_istream_t* stream, const pb_field_t* field, void** arg);
void walk_nanopb_release_repeated_links(pb_callback_s* slot);
bool walk_nanopb_decode_repeated_links_link(pb_istream_t* stream, const pb_field_t* field, void** arg);
void walk_nanopb_release_repeated_links_link(pb_callback_s* slot);
// The image: its bytes and a terminating zero.
bool walk_nanopb_decode_pano_image(pb_istream_t* stream, const pb_field_t* field, void** arg);

}  // namespace _tavmo_vi
