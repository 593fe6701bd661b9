// Name sets: the slot list of AllNameMessage.name and the storage of its
// texts. Every text of one decode lives in a single block the list owns,
// sized from the message length (a name of n bytes takes at least n + 2
// bytes of the message and n + 1 in the block), so a set of any size costs
// three blocks instead of one per name.
//
// Threads: any thread; one thread at a time per record.
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/vectordata.pb.h"

namespace _tavmo_vi {

// Decodes buffer into names (zero-filled or released; a list left from an
// earlier decode is released first). names.name.arg is the CVPbSlotArray of
// the texts, or null when the message holds no name. The caller releases
// after every decode, failed or not.
bool DecodeNameSet(const void* buffer, int length, _pb_vevedu_vectordata_AllNameMessage& names);
// Frees the list and every text; a second call does nothing.
void ReleaseNameSet(_pb_vevedu_vectordata_AllNameMessage& names);

}  // namespace _tavmo_vi
