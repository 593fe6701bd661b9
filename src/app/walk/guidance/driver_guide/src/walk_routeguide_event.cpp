#include "app/walk/guidance/driver_guide/src/walk_routeguide_event.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VMemKeep.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

namespace walk_navi {

namespace {

// Zeroes count units of buf and copies at most count - 1 units of text.
void CopyText(const CVString& text, unsigned short* buf, unsigned count) {
    if (buf == nullptr || count == 0) return;
    std::memset(buf, 0, count * sizeof(unsigned short));
    unsigned n = static_cast<unsigned>(text.GetLength());
    if (n > count - 1) n = count - 1;
    if (n > 0) std::memcpy(buf, static_cast<const unsigned short*>(text), n * sizeof(unsigned short));
}

// Zeroes sepCount entries of out, copies the first min(sepCount, size) and
// sets sepCount to the number copied.
void CopySeps(const CRGSeparatorArray& seps, _NE_StrSeparateIdx_t* out, unsigned& sepCount) {
    if (out == nullptr) {
        sepCount = 0;
        return;
    }
    std::memset(out, 0, sepCount * sizeof(_NE_StrSeparateIdx_t));
    unsigned n = static_cast<unsigned>(seps.GetSize());
    if (n > sepCount) n = sepCount;
    for (unsigned i = 0; i < n; ++i) out[i] = seps[static_cast<int>(i)];
    sepCount = n;
}

int CopyId(const char* field, unsigned fieldSize, char* buf, int len) {
    if (buf == nullptr || len < 1) return 2;
    unsigned n = 0;
    while (n < fieldSize && field[n] != 0) ++n;
    if (n > static_cast<unsigned>(len - 1)) n = static_cast<unsigned>(len - 1);
    std::memcpy(buf, field, n);
    buf[n] = 0;
    return 1;
}

}  // namespace

// --- CRGSpeakContent -------------------------------------------------------

CRGSpeakContent::~CRGSpeakContent() { ReleaseBuffer(); }

NE_FIX_PATH void CRGSpeakContent::ReleaseBuffer() {
    if (voiceBuffer != nullptr) NFree(voiceBuffer);
    voiceBuffer = nullptr;
    voiceLength = 0;
}

void CRGSpeakContent::SetVoiceBuffer(unsigned short* buffer, unsigned bytes) {
    ReleaseBuffer();
    voiceBuffer = buffer;
    voiceLength = buffer != nullptr ? bytes : 0;
}

CRGSpeakContent& CRGSpeakContent::operator=(const CRGSpeakContent& o) {
    if (this == &o) return *this;
    ReleaseBuffer();
    pos = o.pos;
    actionDist = o.actionDist;
    gpDist = o.gpDist;
    vibrate = o.vibrate;
    soundMode = o.soundMode;
    if (o.voiceLength != 0 && o.voiceBuffer != nullptr) {
        auto* copy = static_cast<unsigned short*>(NMalloc(o.voiceLength, __FILE__, __LINE__));
        if (copy != nullptr) {
            std::memcpy(copy, o.voiceBuffer, o.voiceLength);
            voiceBuffer = copy;
            voiceLength = o.voiceLength;
        }
    }
    return *this;
}

// --- CRGEventImp -----------------------------------------------------------

CRGEventImp::CRGEventImp() { ClearCrossShape(crossShape); }

CRGEventImp::~CRGEventImp() { CNaviUtility::ReleasePanoImage(panoMap.image); }

// --- CRGEvent --------------------------------------------------------------

namespace {

// Under AddressSanitizer every record block goes back to malloc at once, so
// that a use after the event's end is reported.
#if defined(__SANITIZE_ADDRESS__)
#define RG_KEEP_RECORDS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RG_KEEP_RECORDS 0
#endif
#endif
#ifndef RG_KEEP_RECORDS
#define RG_KEEP_RECORDS 1
#endif

#if RG_KEEP_RECORDS
// A record is large, and the texts of a sign event take four more blocks:
// each thread keeps a few records of events it destroyed, emptied but with
// their texts' storage, for the next events it makes. CVMem counts a kept
// record and its text blocks as released. Plain data, so it can be read
// until the thread's very end.

// A kept record with the blocks it holds: its own (blocks[0], the record),
// then its texts'.
struct KeptRecord {
    static constexpr int kMostBlocks = 7;
    void* blocks[kMostBlocks];
    size_t sizes[kMostBlocks];  // for CVMem's live-block table, when it keeps one
    int count;
};

struct KeptRecords {
    static constexpr int kMost = 4;
    KeptRecord records[kMost];
    int count;
    // Blocks of destroyed events (NNew's layout, one event), for New.
    static constexpr int kMostEvents = 8;
    void* events[kMostEvents];
    int eventCount;
    bool ended;  // the thread is ending: nothing more is kept
};
thread_local KeptRecords t_records;

// Notes one block of a record being kept (KeepBlocks counts them as released).
inline void KeepBlock(KeptRecord& k, void* block, size_t size) {
    if (block == nullptr) return;
    k.sizes[k.count] = size;
    k.blocks[k.count++] = block;
}

// Counts the blocks of a record being kept as released (Renew keeps them).
void KeepBlocks(CRGEventImp& r, KeptRecord& k) {
    // The sizes matter only to CVMem's live-block table. A text does not
    // tell its capacity, so its block's usable size stands for it.
    static const bool kSized = _tavmo_vi::CVMem::KeepsLiveTable();
    auto textSize = [](void* b) { return b != nullptr && kSized ? malloc_usable_size(b) : 0; };
    auto keepText = [&](CVString& s) {
        // A text with units has storage; GetBuffer(0) of one without is
        // null and allocates nothing. (The test saves a call per text.)
        void* b = s.GetLength() > 0 ? const_cast<unsigned short*>(s.GetCStr()) : s.GetBuffer(0);
        KeepBlock(k, b, textSize(b));
    };
    auto keepRanges = [&](CRGSeparatorArray& a) {
        KeepBlock(k, a.begin(), static_cast<size_t>(a.GetCapacity()) * sizeof(_NE_StrSeparateIdx_t));
    };
    k.count = 0;
    KeepBlock(k, &r, sizeof(CRGEventImp));
    keepText(r.guideText);
    keepText(r.simpleMapFile);
    keepText(r.nextRoadName);
    keepText(r.viaPOIText);
    keepRanges(r.guideTextSeps);
    keepRanges(r.viaPOISeps);
    _tavmo_vi::CVMemKeep::KeepAll(k.blocks, k.count);
}

// Counts the blocks of a kept record as allocated again: false, with all of
// them still counted as released, when CVMem's failure hook fails a call.
bool ReuseBlocks(const KeptRecord& k) {
    return _tavmo_vi::CVMemKeep::ReuseAll(k.blocks, k.sizes, k.count, __FILE__, __LINE__);
}

// Frees the kept records when the thread ends. Their blocks are already
// counted as released, and after Renew a record owns nothing but them, so
// they go straight back to malloc: no destructor, and no call that CVMem's
// failure hook could fail.
struct KeptRecordsEnd {
    ~KeptRecordsEnd() {
        KeptRecords& k = t_records;
        k.ended = true;
        while (k.count > 0) {
            const KeptRecord& kept = k.records[--k.count];
            for (int i = 0; i < kept.count; ++i) std::free(kept.blocks[i]);
        }
        while (k.eventCount > 0) std::free(k.events[--k.eventCount]);
    }
};

// True while the thread may keep blocks; the first call sets up their
// freeing at the thread's end.
bool Keeping(const KeptRecords& k) {
    if (k.ended) return false;
    static thread_local KeptRecordsEnd end;
    (void)end;
    return !k.ended;
}

// Empty, keeping its storage (an empty text is left as it is).
void EmptyText(CVString& s) {
    if (!s.IsEmpty()) s.ReleaseBuffer(0);
}

// Gives r a new record's values; its texts keep their storage.
void Renew(CRGEventImp& r) {
    static_assert(sizeof(void*) != 8 || sizeof(CRGEventImp) == 2200,
                  "a field added to CRGEventImp is given its first value here");
    r.kind = RG_Event_None;
    r.speak.ReleaseBuffer();
    r.speak.pos = _NE_Pos_t{};
    r.speak.actionDist = 0;
    r.speak.gpDist = 0;
    r.speak.vibrate = 0;
    r.speak.soundMode = NE_SoundMode_None;
    ClearCrossShape(r.crossShape);
    r.maneuverKind = NE_Maneuver_None;
    r.soundLevel = NE_SoundLevel_None;
    r.notifyNPC = 1;
    r.guideType = NE_GuideType_None;
    r.distToNextGP = 0;
    r.distSpliceType = NE_DistSplice_None;
    EmptyText(r.simpleMapFile);
    r.startHeading = 0;
    r.actionToGPDist = 0;
    r.paragraphLength = 0;
    r.secondParagraphDist = 0;
    r.paragraphId = 0;
    r.passPOI = 0;
    r.distToNextParagraph = 0;
    r.remainTime = 0;
    EmptyText(r.guideText);
    r.guideTextSeps.RemoveAt(0, r.guideTextSeps.GetSize());
    r.passingPOI = 0;
    r.viaPOI = 0;
    EmptyText(r.viaPOIText);
    r.viaPOISeps.RemoveAt(0, r.viaPOISeps.GetSize());
    r.gpPos = _NE_Pos_t{};
    // Cleared with 16-byte stores: whole-record clears are string stores.
    NE_ClearRecord(r.highlightPOI);
    CNaviUtility::ReleasePanoImage(r.panoMap.image);
    NE_ClearRecord(r.panoMap);
    NE_ClearRecord(r.facePoi);
    NE_ClearRecord(r.traffic);
    EmptyText(r.nextRoadName);
    r.clientBroadcastDist = -1;
    r.serverBroadcastDist = -1;
    std::memset(r.buildingId, 0, sizeof r.buildingId);
    std::memset(r.floorId, 0, sizeof r.floorId);
}
#endif

CRGEventImp* TakeRecord() {
#if RG_KEEP_RECORDS
    KeptRecords& k = t_records;
    if (k.count > 0) {
        // Null (the record stays kept) when CVMem's failure hook fails the call.
        const KeptRecord& kept = k.records[k.count - 1];
        if (!ReuseBlocks(kept)) return nullptr;
        --k.count;
        return static_cast<CRGEventImp*>(kept.blocks[0]);
    }
#endif
    void* block = _tavmo_vi::CVMem::Allocate(sizeof(CRGEventImp), __FILE__, __LINE__);
    return block != nullptr ? new (block) CRGEventImp() : nullptr;
}

void GiveRecord(CRGEventImp* r) {
#if RG_KEEP_RECORDS
    KeptRecords& k = t_records;
    if (k.count < KeptRecords::kMost && Keeping(k)) {
        KeepBlocks(*r, k.records[k.count++]);
        Renew(*r);
        return;
    }
#endif
    r->~CRGEventImp();
    _tavmo_vi::CVMem::Deallocate(r);
}

}  // namespace

// The record's constructor sets every field, so its block is not zeroed first.
static_assert(alignof(CRGEventImp) <= alignof(std::max_align_t), "a heap block holds the record");
NE_FIX_PATH CRGEvent::CRGEvent() : m_imp(TakeRecord()) {}

NE_FIX_PATH CRGEvent::~CRGEvent() {
    if (m_imp != nullptr) GiveRecord(m_imp);
}

CRGEvent* CRGEvent::New(const char* file, unsigned line) {
#if RG_KEEP_RECORDS
    KeptRecords& k = t_records;
    if (k.eventCount > 0) {
        void* block = k.events[k.eventCount - 1];
        // Null (the block stays kept) when CVMem's failure hook fails the call.
        if (_tavmo_vi::CVMemKeep::Reuse(block, _tavmo_vi::kVNewHeader + sizeof(CRGEvent), file,
                                        static_cast<int>(line)) == nullptr)
            return nullptr;
        --k.eventCount;
        return new (static_cast<char*>(block) + _tavmo_vi::kVNewHeader) CRGEvent();
    }
#endif
    return NNew<CRGEvent>(1, file, line);
}

void NDelete(CRGEvent* event) {
    if (event == nullptr) return;
#if RG_KEEP_RECORDS
    // The block keeps its count word (1) for the next event made in it.
    char* block = reinterpret_cast<char*>(event) - _tavmo_vi::kVNewHeader;
    KeptRecords& k = t_records;
    if (*reinterpret_cast<const int64_t*>(block) == 1 && k.eventCount < KeptRecords::kMostEvents && Keeping(k)) {
        event->~CRGEvent();
        _tavmo_vi::CVMemKeep::Keep(block);
        k.events[k.eventCount++] = block;
        return;
    }
#endif
    _tavmo_vi::VDelete(event);
}

_RG_EventKind_Enum CRGEvent::GetRGEventKind() const { return m_imp ? m_imp->kind : RG_Event_None; }
_NE_Maneuver_Kind_Enum CRGEvent::GetManeuverKind() const {
    return m_imp ? m_imp->maneuverKind : NE_Maneuver_None;
}
int CRGEvent::GetClientBroadcastPointAddDist() const { return m_imp ? m_imp->clientBroadcastDist : -1; }
int CRGEvent::GetServerBroadcastPointAddDist() const { return m_imp ? m_imp->serverBroadcastDist : -1; }
int CRGEvent::GetSoundLevel() const { return m_imp ? m_imp->soundLevel : 0; }
int CRGEvent::GetNotifyNPC() const { return m_imp ? m_imp->notifyNPC : 0; }
int CRGEvent::isPassPOI() const { return m_imp ? m_imp->passPOI : 0; }
int CRGEvent::isPassingPOI() const { return m_imp ? m_imp->passingPOI : 0; }
int CRGEvent::hasViaPOI() const { return m_imp ? m_imp->viaPOI : 0; }

int CRGEvent::GetSpeakContent(CRGSpeakContent& out) const {
    if (m_imp == nullptr) return 2;
    out = m_imp->speak;
    return 1;
}

int CRGEvent::GetRasterMapContent(_NE_Maneuver_Kind_Enum& kind, unsigned short* buf, unsigned count,
                                  unsigned& heading) const {
    if (m_imp == nullptr) return 2;
    kind = m_imp->maneuverKind;
    if (buf != nullptr) {
        CopyText(m_imp->simpleMapFile, buf, count);
        heading = m_imp->startHeading;
    }
    return 1;
}

int CRGEvent::GetOtherInfo(_NE_CrossShape_t& shape, int& toGP, int& toParagraph, int& remainTime,
                           unsigned short* text, unsigned count, _NE_StrSeparateIdx_t* seps,
                           unsigned& sepCount) const {
    if (m_imp == nullptr) return 2;
    shape = _NE_CrossShape_t{};
    CopyCrossShape(m_imp->crossShape, shape);
    toGP = m_imp->actionToGPDist;
    toParagraph = m_imp->distToNextParagraph;
    remainTime = m_imp->remainTime;
    CopyText(m_imp->guideText, text, count);
    CopySeps(m_imp->guideTextSeps, seps, sepCount);
    return 1;
}

int CRGEvent::GetOtherInfo(_NE_CrossShape_t& shape, int& toGP, int& toParagraph, int& remainTime,
                           int& paragraphLength, int& secondDist, int& paragraphId, unsigned short* text,
                           unsigned count, _NE_StrSeparateIdx_t* seps, unsigned& sepCount, unsigned short* viaText,
                           unsigned viaCount, _NE_StrSeparateIdx_t* viaSeps, unsigned& viaSepCount,
                           _NE_Pos_t& gpPos) const {
    if (m_imp == nullptr) return 2;
    paragraphLength = m_imp->paragraphLength;
    secondDist = m_imp->secondParagraphDist;
    paragraphId = m_imp->paragraphId;
    gpPos = m_imp->gpPos;
    CopyText(m_imp->viaPOIText, viaText, viaCount);
    CopySeps(m_imp->viaPOISeps, viaSeps, viaSepCount);
    return GetOtherInfo(shape, toGP, toParagraph, remainTime, text, count, seps, sepCount);
}

int CRGEvent::GetRemainDistAndTime(int& dist, int& time) const {
    if (m_imp == nullptr) return 2;
    dist = m_imp->distToNextParagraph;
    time = m_imp->remainTime;
    return 1;
}

int CRGEvent::GetDistToNextGpAndDistSpliceTextType(unsigned& dist, _NE_Dist_SpliceText_Type_Enum& type) const {
    if (m_imp == nullptr) return 2;
    dist = static_cast<unsigned>(m_imp->distToNextGP);
    type = m_imp->distSpliceType;
    return 1;
}

int CRGEvent::GetGuideType(_NE_Guide_Type_Enum& type) const {
    if (m_imp == nullptr) return 2;
    type = m_imp->guideType;
    return 1;
}

int CRGEvent::GetNextRouteName(unsigned short* buf, unsigned count) const {
    if (m_imp == nullptr) return 2;
    CopyText(m_imp->nextRoadName, buf, count);
    return 1;
}

int CRGEvent::GetTrafficFacilities(_NE_TrafficFacilities& out) const {
    if (m_imp == nullptr) return 2;
    out = m_imp->traffic;
    return 1;
}

int CRGEvent::GetBuildingId(char* buf, int len) const {
    if (m_imp == nullptr) return 2;
    return CopyId(m_imp->buildingId, sizeof m_imp->buildingId, buf, len);
}

int CRGEvent::GetFloorId(char* buf, int len) const {
    if (m_imp == nullptr) return 2;
    return CopyId(m_imp->floorId, sizeof m_imp->floorId, buf, len);
}

int CRGEvent::GetHighLightPOIInfo(_NE_HighlightPOIInfo_t& out) const {
    if (m_imp == nullptr) return 2;
    out = m_imp->highlightPOI;
    return 1;
}

int CRGEvent::GetPanoMapInfo(_NE_PanoramaMap_MessageContent_t& out) const {
    if (m_imp == nullptr) return 2;
    out = m_imp->panoMap;
    out.image = _NE_PanoramaImage_t{};
    CNaviUtility::ClonePanoImage(m_imp->panoMap.image, out.image);
    return 1;
}

int CRGEvent::GetFacePoiInfo(_NE_FacePoi_MessageContent_t& out) const {
    if (m_imp == nullptr) return 2;
    out = m_imp->facePoi;
    return 1;
}

int CRGEvent::GetWalkLightInfo(unsigned& dist, int& showLight, int& inRange, _NE_Maneuver_Kind_Enum& kind) const {
    int k = kind;
    bool noLight = (k >= 0 && k <= 2) || (k >= 33 && k <= 40) || (k >= 57 && k <= 72);
    showLight = noLight ? 0 : 1;
    inRange = (dist >= 1 && dist <= 50) ? 1 : 0;
    return 1;
}

// --- CRGEvents -------------------------------------------------------------

CRGEvents::CRGEvents() : m_imp(NNew<CRGEventsImp>(1, __FILE__, __LINE__)) {}

CRGEvents::~CRGEvents() {
    if (m_imp == nullptr) return;
    for (int i = m_head; i < m_imp->GetCount(); ++i) NDelete((*m_imp)[i]);
    NDelete(m_imp);
}

NE_FIX_PATH int CRGEvents::PushEvent(CRGEvent* event) {
    if (event == nullptr) return 0;
    if (m_imp != nullptr && m_head > 0) {
        m_imp->RemoveAt(0, m_head);
        m_head = 0;
    }
    if (m_imp == nullptr || !m_imp->PushBack(event)) {
        NDelete(event);
        return 0;
    }
    return 1;
}

NE_FIX_PATH CRGEvent* CRGEvents::PopEvent() {
    if (m_imp == nullptr || m_head >= m_imp->GetCount()) return nullptr;
    CRGEvent* event = (*m_imp)[m_head++];
    if (m_head == m_imp->GetCount()) {
        // Emptied: the storage serves the next events.
        m_imp->RemoveAt(0, m_head);
        m_head = 0;
    }
    return event;
}

int CRGEvents::GetCount() const { return m_imp ? m_imp->GetCount() - m_head : 0; }

}  // namespace walk_navi
