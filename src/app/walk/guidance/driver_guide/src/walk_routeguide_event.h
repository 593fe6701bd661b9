// Guidance events: what the director hands the engine after one match
// result. CRGSpeakContent is the voice part of an event, CRGEventImp the
// plain record the director fills, CRGEvent the wrapper the engine reads
// through getters, CRGEvents the list the engine pops from.
//
// Ownership: an event popped from CRGEvents belongs to the caller, who
// destroys it with NDelete. The list itself stays with the director.
//
// Threads: the engine thread.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "app/walk/guidance/util/walk_naviengine_deque.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

typedef CVArray<_NE_StrSeparateIdx_t, const _NE_StrSeparateIdx_t&> CRGSeparatorArray;

class CRGSpeakContent {
public:
    CRGSpeakContent() = default;
    CRGSpeakContent(const CRGSpeakContent& o) { *this = o; }
    ~CRGSpeakContent();
    // Deep copy of the voice buffer. When the copy cannot be allocated the
    // buffer is null and the length 0.
    CRGSpeakContent& operator=(const CRGSpeakContent& o);

    // Takes over an NMalloc block of bytes bytes (UTF-16); what was held is freed.
    void SetVoiceBuffer(unsigned short* buffer, unsigned bytes);
    void ReleaseBuffer();

    _NE_Pos_t pos{};
    int actionDist = 0;    // metres along the route where the prompt is due
    int gpDist = 0;        // metres along the route of the guide point
    int vibrate = 0;
    _NE_SoundMode_Enum soundMode = NE_SoundMode_None;
    unsigned short* voiceBuffer = nullptr;  // NMalloc block
    unsigned voiceLength = 0;               // bytes
};

// The event record; the director fills it directly.
struct CRGEventImp {
    CRGEventImp();
    ~CRGEventImp();
    CRGEventImp(const CRGEventImp&) = delete;
    CRGEventImp& operator=(const CRGEventImp&) = delete;

    _RG_EventKind_Enum kind = RG_Event_None;
    CRGSpeakContent speak;
    // Only the first pointCount points are set (the record is not zeroed
    // as a whole): copy it with CopyCrossShape.
    _NE_CrossShape_t crossShape;
    _NE_Maneuver_Kind_Enum maneuverKind = NE_Maneuver_None;
    _NE_Sound_Level_Enum soundLevel = NE_SoundLevel_None;
    int notifyNPC = 1;
    _NE_Guide_Type_Enum guideType = NE_GuideType_None;
    int distToNextGP = 0;
    _NE_Dist_SpliceText_Type_Enum distSpliceType = NE_DistSplice_None;
    CVString simpleMapFile;
    unsigned startHeading = 0;  // only for the start maneuver
    int actionToGPDist = 0;
    int paragraphLength = 0;
    int secondParagraphDist = 0;
    int paragraphId = 0;
    int passPOI = 0;
    int distToNextParagraph = 0;  // or the remaining distance of a remain event
    int remainTime = 0;           // seconds
    CVString guideText;
    CRGSeparatorArray guideTextSeps;
    int passingPOI = 0;
    int viaPOI = 0;
    CVString viaPOIText;
    CRGSeparatorArray viaPOISeps;
    _NE_Pos_t gpPos{};
    _NE_HighlightPOIInfo_t highlightPOI{};
    _NE_PanoramaMap_MessageContent_t panoMap{};  // its image is owned
    _NE_FacePoi_MessageContent_t facePoi{};
    _NE_TrafficFacilities traffic{};
    CVString nextRoadName;
    int clientBroadcastDist = -1;
    int serverBroadcastDist = -1;
    char buildingId[32] = {};
    char floorId[8] = {};
};

class CRGEvent {
public:
    CRGEvent();
    ~CRGEvent();
    CRGEvent(const CRGEvent&) = delete;
    CRGEvent& operator=(const CRGEvent&) = delete;

    // A new event in an NNew block, taken from the blocks this thread kept
    // from destroyed events when it has one; null when no block can be
    // taken (CVMem's failure hook fails it either way).
    static CRGEvent* New(const char* file, unsigned line);

    // The inner record, null when it could not be allocated.
    CRGEventImp* GetImp() { return m_imp; }
    const CRGEventImp* GetImp() const { return m_imp; }

    // Plain getters answer 0 (-1 for the broadcast distances) without a record.
    _RG_EventKind_Enum GetRGEventKind() const;
    _NE_Maneuver_Kind_Enum GetManeuverKind() const;
    int GetClientBroadcastPointAddDist() const;
    int GetServerBroadcastPointAddDist() const;
    int GetSoundLevel() const;
    int GetNotifyNPC() const;
    int isPassPOI() const;
    int isPassingPOI() const;
    int hasViaPOI() const;

    // 1, or 2 without a record. Text buffers of count units are zeroed and
    // get at most count - 1 units.
    int GetSpeakContent(CRGSpeakContent& out) const;
    int GetRasterMapContent(_NE_Maneuver_Kind_Enum& kind, unsigned short* buf, unsigned count,
                            unsigned& heading) const;
    int GetOtherInfo(_NE_CrossShape_t& shape, int& toGP, int& toParagraph, int& remainTime,
                     unsigned short* text, unsigned count, _NE_StrSeparateIdx_t* seps, unsigned& sepCount) const;
    int GetOtherInfo(_NE_CrossShape_t& shape, int& toGP, int& toParagraph, int& remainTime, int& paragraphLength,
                     int& secondDist, int& paragraphId, unsigned short* text, unsigned count,
                     _NE_StrSeparateIdx_t* seps, unsigned& sepCount, unsigned short* viaText, unsigned viaCount,
                     _NE_StrSeparateIdx_t* viaSeps, unsigned& viaSepCount, _NE_Pos_t& gpPos) const;
    int GetRemainDistAndTime(int& dist, int& time) const;
    int GetDistToNextGpAndDistSpliceTextType(unsigned& dist, _NE_Dist_SpliceText_Type_Enum& type) const;
    int GetGuideType(_NE_Guide_Type_Enum& type) const;
    int GetNextRouteName(unsigned short* buf, unsigned count) const;
    int GetTrafficFacilities(_NE_TrafficFacilities& out) const;
    // At most len - 1 characters (and at most the field's size), terminated.
    // 1, or 2 for a null buffer, len < 1 or no record.
    int GetBuildingId(char* buf, int len) const;
    int GetFloorId(char* buf, int len) const;
    int GetHighLightPOIInfo(_NE_HighlightPOIInfo_t& out) const;
    // out's image is a new copy the caller releases (CNaviUtility::ReleasePanoImage).
    int GetPanoMapInfo(_NE_PanoramaMap_MessageContent_t& out) const;
    int GetFacePoiInfo(_NE_FacePoi_MessageContent_t& out) const;
    // Reads only its arguments: showLight 0 for kinds 0-2, 33-40, 57-72, else
    // 1; inRange 1 for 1 <= dist <= 50. Always 1.
    int GetWalkLightInfo(unsigned& dist, int& showLight, int& inRange, _NE_Maneuver_Kind_Enum& kind) const;

private:
    CRGEventImp* m_imp = nullptr;
};

// Destroys an NNew event; this thread may keep its block for CRGEvent::New
// (CVMem counts it as released). Null is ignored.
void NDelete(CRGEvent* event);

typedef CNDeque<CRGEvent*> CRGEventsImp;

class CRGEvents {
public:
    CRGEvents();
    // Destroys every event still in the list.
    ~CRGEvents();
    CRGEvents(const CRGEvents&) = delete;
    CRGEvents& operator=(const CRGEvents&) = delete;

    // Takes over an NNew event: 1, or 0 (the event is destroyed) when the
    // list cannot grow or is missing.
    int PushEvent(CRGEvent* event);
    // The first event, removed from the list; null when empty. The caller
    // owns it (NDelete).
    CRGEvent* PopEvent();
    int GetCount() const;

private:
    // Popped events leave stale slots before m_head until the list is
    // emptied or pushed to: a push finds the list as single pops leave it.
    CRGEventsImp* m_imp = nullptr;
    int m_head = 0;
};

}  // namespace walk_navi
