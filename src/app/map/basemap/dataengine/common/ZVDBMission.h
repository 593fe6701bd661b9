// Download missions: CZVDBMission describes one file a data engine fetches
// (kind, stored name, URL, bytes received, request parameters) and stores
// what arrives. Chunks are appended to dir + name + ext + "_seg"; finishing
// turns that segment into dir + name + ext + "_svc" by renaming it or, for
// styles and resource packs, by unpacking or patching it against the file on
// disk and checking MD5 digests. CZVDBMissionQueue is an engine's waiting list.
//
// Names: a mission name is one path component of [A-Za-z0-9_.-] (not "." or
// ".."); with any other name RmCache, Refresh and Recevied return 0 and touch
// no file. Sizes read from downloads are bounded by kMaxDownloadOutput before
// anything is allocated. A finished file is written under a temporary name
// and renamed, so a crash never leaves half a "_svc".
//
// Log lines go to the monitor (tag "Engine", priority 6); they name the
// mission, never its URL or parameters (those carry device ids).
//
// Threads: a mission is a value, one thread at a time per object; its file
// operations take no lock (one thread runs a mission's request). The queue:
// any thread; every operation holds the queue's lock for its whole run, and
// nothing is called out while it is held.
#pragma once

#include <cstdint>

#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// Kinds of downloaded file; the codes are the data service's. Codes without
// a name here are used by value.
enum EZVDBMissionType {
    eZVDBMTNone = -1,
    eZVDBMTVersion = 1,
    eZVDBMTDirectory = 2,
    eZVDBMTHotCity = 3,
    eZVDBMTMapStyle = 4,
    eZVDBMTOfflineData = 8,
    eZVDBMTOfflineDataZip = 9,
    eZVDBMTTraffic = 12,
    eZVDBMTTrafficEvent = 13,
    eZVDBMTResource = 14,
    eZVDBMTIDRVersion = 32,
    eZVDBMTDirectoryS = 47,
    eZVDBMTOfflineVersion = 48,
    eZVDBMTOperation = 50,
    eZVDBMTTravel = 53,
    eZVDBMTBarVersion = 54,
    eZVDBMTUniversal = 55,
};

class CZVDBMission {
public:
    // Largest style, pack or patch output a download may produce, and the
    // largest segment file finishing reads.
    static constexpr uint32_t kMaxDownloadOutput = 64u << 20;

    CZVDBMission();
    CZVDBMission(const CZVDBMission& other);
    CZVDBMission& operator=(const CZVDBMission& other);
    ~CZVDBMission() = default;

    // Type -1, name and URL empty, received and patched 0, no parameters.
    void Release();
    bool IsValid() const;

    // Removes the segment file; 1, or 0 when the type keeps no cache there.
    int RmCache(CVString& dir, EOfflineDataType t);
    // received = length of the segment file; 1, or 0 (received unchanged).
    int Refresh(CVString& dir, EOfflineDataType t);
    // Appends len bytes of data to the segment file and, with finish
    // non-zero, finishes the file by the type's kind; 1 or 0.
    int Recevied(CVString& dir, char* data, int len, int finish, EOfflineDataType t);

    // True for a name that is one safe path component.
    static bool IsSafeName(const CVString& name);

    int32_t m_nType = eZVDBMTNone;
    CVString m_strName;
    CVString m_strUrl;
    uint32_t m_nReceived = 0;
    int32_t m_nPatched = 0;
    CVMapStringToString m_mapParams{10};

private:
    enum FinishKind { kFinishNone, kFinishRename, kFinishStyle, kFinishResourceDigest, kFinishResource };

    int FinishRename(const CVString& seg, const CVString& target);
    int FinishStyle(const CVString& dir, const CVString& seg, const CVString& target);
    int FinishResource(const CVString& dir, const CVString& seg, const CVString& target, bool digest);
    static FinishKind FinishOf(int type);
};

class CZVDBMissionQueue {
public:
    CZVDBMissionQueue();
    ~CZVDBMissionQueue();
    CZVDBMissionQueue(const CZVDBMissionQueue&) = delete;
    CZVDBMissionQueue& operator=(const CZVDBMissionQueue&) = delete;

    int GetSize();
    // Missions of type t (and, for 8, of 9 and 48) stay queued but GetHead
    // passes them by; -1 omits none. Returns 1.
    int SetOmit(EZVDBMissionType t);
    // A copy at the back / front; 1 (0 when memory runs short).
    int AddTail(CZVDBMission& m);
    int AddHead(CZVDBMission& m);
    // Copies of a appended in order (AddHead places them like AddTail);
    // true when a was not empty.
    bool AddTail(CVArray<CZVDBMission>& a);
    bool AddHead(CVArray<CZVDBMission>& a);
    // The first mission not omitted, taken out; 1, or 0 when there is none.
    int GetHead(CZVDBMission& out);
    // The mission GetHead would take, left queued.
    int PeekHead(CZVDBMission& out);
    bool IsExisted(CVString& url);
    // The first mission of type t named name; 1, or 0 when none matched.
    int RemoveAt(CVString const& name, EZVDBMissionType t);
    // Every mission of type t; true when any went.
    bool RemoveAt(EZVDBMissionType t);
    // No missions, nothing omitted.
    void Release();

private:
    bool IsOmitted(int type) const;

    // Guards m_nOmit and m_arrMissions; a leaf lock (nothing else is taken
    // while it is held).
    CVMutex m_lock;
    int32_t m_nOmit = -1;
    CVArray<CZVDBMission> m_arrMissions;
};

}  // namespace _tavmo_framework
