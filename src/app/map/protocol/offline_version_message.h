// Versions of the offline city packages (OfflineVersion): two texts.
//
// Threads: any thread; one thread at a time per record.
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/offlineversion.pb.h"

namespace _tavmo_vi {

// False for a null buffer or record or length <= 0.
bool nanopb_decode_offline_version(void* buffer, int length, void* version);
// Null-safe; frees both texts.
void nanopb_release_offline_version(void* version);

}  // namespace _tavmo_vi
