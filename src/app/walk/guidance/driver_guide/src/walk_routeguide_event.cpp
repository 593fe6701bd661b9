#include "app/walk/guidance/driver_guide/src/walk_routeguide_event.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "app/walk/guidance/util/walk_naviengine_memory.h"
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

void CRGSpeakContent::ReleaseBuffer() {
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

CRGEventImp* TakeRecord() {
    void* block = _tavmo_vi::CVMem::Allocate(sizeof(CRGEventImp), __FILE__, __LINE__);
    return block != nullptr ? new (block) CRGEventImp() : nullptr;
}

void GiveRecord(CRGEventImp* r) {
    r->~CRGEventImp();
    _tavmo_vi::CVMem::Deallocate(r);
}

}  // namespace

// The record's constructor sets every field, so its block is not zeroed first.
static_assert(alignof(CRGEventImp) <= alignof(std::max_align_t), "a heap block holds the record");
CRGEvent::CRGEvent() : m_imp(TakeRecord()) {}

CRGEvent::~CRGEvent() {
    if (m_imp != nullptr) GiveRecord(m_imp);
}

CRGEvent* CRGEvent::New(const char* file, unsigned line) { return NNew<CRGEvent>(1, file, line); }

void NDelete(CRGEvent* event) { _tavmo_vi::VDelete(event); }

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

int CRGEvents::PushEvent(CRGEvent* event) {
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

CRGEvent* CRGEvents::PopEvent() {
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
