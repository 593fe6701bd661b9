// Offline patch merge: an old storage file (".dat") and a patch ("*" file)
// make the new storage file, byte for byte, in the format-4000 layout.
//
// Patch (little-endian): "*", 32 hex digits of MD5 over the body (the bytes
// after offset 33; above 999999 of them three 200000-byte pieces at body
// offsets 0, R / 2 and R - 200000), the new content digest (32), uint32 H,
// the H-byte package header, the plain info section (256), the N plain layer
// heads (64 each), then records: the index record, the data records and,
// when the new header has a name set, the name record.
//
// Record: uint32 Z, uint32 S, then Z deflated bytes (S raw bytes when Z is
// 0) that hold the body: uint32 old offset, uint32 n (old range length),
// kind (8 patch, 9 new units, 11 copy), then for kind 9 a 24-bit L and L
// bytes of plain units, for kind 8 old size, new size and the lengths of the
// control, difference and extra streams (uint32 each) and the streams.
//
// Results of HandleBasemapMerge: 1 the output was written in full; 2 a cancel
// stopped the merge (the output file is deleted); 0 failure (the output is
// left as far as it was written; HandleMapMergeFailed ran when the failure
// came after the path checks).
//
// Limits checked before anything is sized: patch at least 69 bytes, H at
// most 4096, N at most 12, Z and S at most 64 MiB and within the patch, L at
// most S - 12, stream lengths within the body, a result no longer than its
// difference and extra streams, units of at most 16 MiB.
//
// Threads: one merge at a time (the import runs them in turn); CancelMapMerge
// from any thread. g_MapMergeState is atomic; g_MapMergePath is guarded by
// g_MapMergePathMutex, a leaf lock (nothing else is taken while it is held).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "vi/vos/VFile.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

enum : int {
    kZVMDMergeFailed = 0,
    kZVMDMergeDone = 1,
    kZVMDMergeCancelled = 2,
};

enum : int {
    kZVMDMergeIdle = 0,
    kZVMDMergeRunning = 1,
    kZVMDMergeCancelRequested = 2,
};

// The plain info section of the new file as the patch carries it.
struct tagVectorMapFile {
    unsigned char m_data[256];
};

extern std::atomic<int> g_MapMergeState;
extern _tavmo_vi::CVString g_MapMergePath;
extern std::mutex g_MapMergePathMutex;

int HandleBasemapMerge(const _tavmo_vi::CVString& oldPath, const _tavmo_vi::CVString& patchPath,
                       const _tavmo_vi::CVString& outPath, const char* unused);
// Asks the merge of oldPath to stop, when that merge is running.
void CancelMapMerge(const _tavmo_vi::CVString& oldPath);

// The parts, in the order the merge calls them; each reads the patch where
// the one before stopped.
bool CheckPatchMd5(_tavmo_vi::CVFile& patch);
bool MergeIndexPart(_tavmo_vi::CVFile& oldFile, _tavmo_vi::CVFile& patch, _tavmo_vi::CVFile& out);
// 1 when the output reached end (or a cancel was requested), else 0.
int MergeDataPart(_tavmo_vi::CVFile& oldFile, _tavmo_vi::CVFile& patch, _tavmo_vi::CVFile& out,
                  tagVectorMapFile& info, int end);
bool MergeNamePart(_tavmo_vi::CVFile& oldFile, _tavmo_vi::CVFile& patch, _tavmo_vi::CVFile& out, int size);

// Called with the three UTF-8 paths when a merge fails; does nothing but
// call the test seam below.
void HandleMapMergeFailed(const char* oldPath, const char* patchPath, const char* outPath);

// Test seams: null members are skipped. Called on the merge's thread with no
// lock held.
struct CZVMDMergeHooks {
    void (*m_pfnAfterHeads)(void* context) = nullptr;  // the layer heads were written
    void (*m_pfnFailed)(void* context) = nullptr;      // HandleMapMergeFailed ran
    void* m_pContext = nullptr;
};
void ZVMDSetMergeHooks(const CZVMDMergeHooks& hooks);
// The largest number of bytes the last merge held in its buffers at once.
long long ZVMDLastMergePeakBytes();

}  // namespace _tavmo_framework
