// CZVMDFrame: reads tiles from offline storage files (directory + name +
// ".dat"), one storage open at a time. For a tile rectangle that covers
// exactly one unit it answers whether the unit holds data (IsExisted), the
// unit's stored bytes (LoadData, into a CZVDBEntiyData) and the decoded
// entity (DecodeEntity). Index tables are cached under reduced ids (kind 1
// block set, 2 block, 3 parcel; kind 4 names a unit); units are read through
// a read window (CVFileBuf) of up to 1 MiB behind and 1 MiB ahead.
//
// Every table, head and unit position is checked against the file (plain
// variant) or the spatial-index block (format 4000, g_FormatVersion 4000)
// before it is read or sizes anything; U above 16 MiB is refused. Units are
// deciphered in the calling thread's shared buffer, never inside the window,
// so a unit read twice decodes the same.
//
// A name that does not open (source mode not 1, missing file) stays the
// current name without a file: later loads of it fail at once until Release
// or another name. A failure after the file opened releases the frame.
//
// Threads: no lock of its own. Every call but DecodeEntity and
// ReportIndexErrors runs under the owner's lock; DecodeEntity touches only its
// record and locals and runs on the thread that filled the record (its data
// lies in that thread's shared buffer). Nothing is reported from under the
// owner's lock: index errors wait for the owner to take and report them.
#pragma once

#include <cstdint>
#include <memory>

#include "app/map/basemap/dataengine/common/ZVMDCache.h"
#include "app/map/basemap/offline/ZVMDIdxObj.h"
#include "app/map/basemap/offline/ZVMDInfo.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

class CZVDEDataCfg;

// A window of a file: the bytes around the last position read.
class CVFileBuf {
public:
    CVFileBuf(unsigned int behind, unsigned int ahead) : m_nBehind(behind), m_nAhead(ahead) {}
    virtual ~CVFileBuf() { m_buffer.Release(); }
    CVFileBuf(const CVFileBuf&) = delete;
    CVFileBuf& operator=(const CVFileBuf&) = delete;

    // data = the byte at position, available = bytes from there to the end
    // of the window. 1, or 0 (window reset) when the file cannot give it.
    int Read(_tavmo_vi::CVFile& file, uint64_t position, char*& data, unsigned int& available);
    // Empties the window; the buffer keeps its memory.
    void Reset() { m_ullFirst = m_ullEnd = 0; }

    // Windows loaded from the file and reads answered from a loaded window.
    unsigned long long m_nLoads = 0;
    unsigned long long m_nHits = 0;

private:
    _tavmo_vi::CZVDBBuffer m_buffer;
    uint64_t m_ullFirst = 0;
    uint64_t m_ullEnd = 0;
    unsigned int m_nBehind;
    unsigned int m_nAhead;
};

// The inflated name set of an open storage, shared read-only with every
// record filled from it (decodes outside the owner's lock keep it alive).
class CZVMDNameSet {
public:
    ~CZVMDNameSet() { VFREE(m_pData); }
    char* m_pData = nullptr;
    unsigned int m_nLength = 0;
};

// The stored data of one unit. The caller owns the record; m_pData lies in
// the filling thread's shared buffer until that thread uses it again.
class CZVDBEntiyData {
public:
    CZVDBEntiyData() { m_id.Init(); }
    char* m_pData = nullptr;
    uint32_t m_nLength = 0;    // stored: P, or U when raw
    uint32_t m_nUnpacked = 0;  // U
    uint32_t m_nPacked = 0;    // P; 0 raw
    uint32_t m_nFormat = 0;
    uint8_t m_bEmpty = 0;
    int m_nDecodeOption = 0;  // the frame's option when the record was filled
    CZVDBID m_id;  // reduced id of kind 4
    std::shared_ptr<const CZVMDNameSet> m_names;  // the storage's names, when it has them
};

class CZVMDFrame {
public:
    enum : unsigned int {
        kWindowReach = 0x100000,
        kMaxUnitBytes = 16u << 20,
        kMonitorIndexError = 2220,
        kMaxPendingErrors = 8,
    };

    CZVMDFrame();
    // A new, empty frame: nothing is copied; assignment changes nothing.
    CZVMDFrame(const CZVMDFrame&);
    CZVMDFrame& operator=(const CZVMDFrame&) { return *this; }
    virtual ~CZVMDFrame();

    // 0 (nothing changed) for an empty directory, a negative capacity or a
    // null buffer; else releases, keeps the three and sizes the index cache.
    int Init(const CVString& directory, int cacheCapacity, _tavmo_vi::CZVDBBuffer* buffer, CZVDEDataCfg* cfg);
    // Makes the named storage current: 1 when it is open and read.
    int LoadStorage(const CVString& name, int kind);
    // The tile ids of the current storage that rect covers at level: 1, or 0.
    int LoadIDTab(unsigned short level, const CVRect* rect, CVArray<CZVDBID>& ids);

    // rect must cover exactly one unit of the named storage.
    int IsExisted(const CVString& name, int kind, unsigned short level, const CVRect* rect, int*, int);
    int LoadData(const CVString& name, int kind, unsigned short level, const CVRect* rect, _tavmo_vi::CZVDBBuffer*,
                 CZVDBEntiyData* data);
    // The decoded entity of the unit, a one-element array the caller frees
    // with VDelete; null on failure.
    CZVDBEntiy* Query(const CVString& name, int kind, unsigned short level, const CVRect* rect);
    // A filled record decoded into a new entity; empty on failure. Any thread
    // that filled the record, without the owner's lock.
    std::shared_ptr<CZVDBEntiy> DecodeEntity(CZVDBEntiyData* data);

    int LoadIndex(CZVDBID* id, std::shared_ptr<CZVMDIdxBlockSet>& set);
    int LoadIndex(CZVDBID* id, CZVMDIdxBlockSet* set, std::shared_ptr<CZVMDIdxBlock>& block);
    int LoadIndex(CZVDBID* id, CZVMDIdxBlock* block, std::shared_ptr<CZVMDIdxParcel>& parcel);
    // 1 when the parcel entry of the id's unit is neither 0 nor absent.
    int IsExisted(CZVDBID* id, CZVMDIdxParcel* parcel, int*, int);
    int LoadEntiyData(CZVDBID* id, CZVMDIdxParcel* parcel, _tavmo_vi::CZVDBBuffer*, CZVDBEntiyData* data);
    // The id's unit decoded (with the storage's names) into a new entity the
    // caller frees with VDelete: 1, or 0.
    int LoadEntiy(CZVDBID* id, CZVMDIdxParcel* parcel, CZVDBEntiy*& entity);

    // Closes the storage and empties the frame; directory and cache size stay.
    void Release();

    // Index errors met since the last take (the first kMaxPendingErrors of
    // them) move to out. Under the owner's lock; the owner hands them to
    // ReportIndexErrors once it has given the lock back.
    void TakeIndexErrors(CVArray<_tavmo_vi::CVBundle>& out);
    // Sends each record to the monitor (type kMonitorIndexError). Any thread,
    // no lock held.
    static void ReportIndexErrors(const CVArray<_tavmo_vi::CVBundle>& records);

    CVString m_strName;
    int m_nKind = 0;
    int m_nSourceMode = 0;
    int m_nDecodeOption = 0;
    CZVDEDataCfg* m_pDataCfg = nullptr;
    CVString m_strDirectory;
    _tavmo_vi::CVFile m_file;
    _tavmo_vi::CZVDBBuffer* m_pBuffer = nullptr;
    CZVMDCache m_cache;
    CZVMDInfo m_info;
    CVArray<CZVMDLayer*, CZVMDLayer*> m_arLayers;
    CZVMDLayer* m_pLayerObjs = nullptr;
    CVFileBuf m_fileBuf{kWindowReach, kWindowReach};
    uint32_t m_ulDataStart = 0;
    CZVMDPBContex m_ctx;
    uint32_t m_ulOffsetSpace = 0;
    char* m_pSpaceIdxMem = nullptr;

    // Index tables read from the storage since construction (tests).
    unsigned long long m_nTableReads = 0;

private:
    // The unit of rect at level, its reduced kind-4 id and its parcel table.
    int Descend(const CVString& name, int kind, unsigned short level, const CVRect* rect, CZVDBID& id,
                std::shared_ptr<CZVMDIdxParcel>& parcel);
    int OpenStorage();
    int ReadNameSet(const CZVMDPackageEntries& entries);
    int ReadPlainLayers();
    int ReadSealedLayers();
    // length table bytes at data offset into out (shared buffer): 1 or 0.
    int ReadTable(uint32_t offset, unsigned length, const char*& out);
    void LogIndexError(uint32_t entry, unsigned length);
    int LayerOf(const CZVDBID* id) const;
    // A record decoded into a new entity (VNEW), or null.
    CZVDBEntiy* Decode(const CZVDBEntiyData& data) const;

    CZVMDStorageRange m_range;
    std::shared_ptr<const CZVMDNameSet> m_names;
    CVArray<_tavmo_vi::CVBundle> m_pendingErrors;  // see TakeIndexErrors
    int m_bSealed = 0;  // opened as format 4000
};

}  // namespace _tavmo_framework
