// Replacing a file so that a power cut leaves the old file or the new one,
// never an empty or cut one: the new file's bytes reach the disk (fsync)
// before it is renamed over the old name, and the rename reaches the disk
// after (fsync of the folder). Callers that write several files in one
// commit sync each once per commit, not per record.
//
// The observer is a test seam: it is told each step that succeeded, with
// the path it concerned (the synced file, the rename's target, the synced
// folder), so a test can stand a power cut in for what was synced.
//
// Threads: any thread; the observer is called on the caller's thread, with
// no lock of this unit held.
#pragma once

#include "vi/vos/VString.h"

namespace _tavmo_vi {

enum class EVDurableStep { kSyncFile, kRename, kSyncFolder };
typedef void (*VDurableObserver)(EVDurableStep step, const CVString& path);

// null removes the observer.
void VSetDurableObserver(VDurableObserver observer);

// Makes the bytes written to the file at path durable; false when it cannot
// be opened or synced.
bool VSyncFile(const CVString& path);
// Makes the names in the folder holding path durable (a rename, a new file).
bool VSyncFolderOf(const CVString& path);
// temp synced, renamed over path, path's folder synced; false when a step
// failed (temp is left to the caller).
bool VReplaceFileDurably(const CVString& temp, const CVString& path);
// Writes the count parts (sizes[i] bytes at parts[i]; a part of size 0 is
// skipped) to temp, then VReplaceFileDurably; temp is removed when a step
// failed. True when the whole content is in place at path.
bool VWriteFileDurably(const CVString& path, const CVString& temp, const void* const* parts,
                       const unsigned int* sizes, int count);

}  // namespace _tavmo_vi

using _tavmo_vi::EVDurableStep;
using _tavmo_vi::VDurableObserver;
using _tavmo_vi::VReplaceFileDurably;
using _tavmo_vi::VSetDurableObserver;
using _tavmo_vi::VSyncFile;
using _tavmo_vi::VSyncFolderOf;
using _tavmo_vi::VWriteFileDurably;
