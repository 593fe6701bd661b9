#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_config.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_event.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

using namespace walk_navi;
using _tavmo_vi::CVString;

TEST(RGConfig, Defaults) {
    CRGConfig c;
    EXPECT_TRUE(c.m_resourcePath.IsEmpty());
    const int ints[] = {c.m_leadDist, c.m_destPromptDist, c.m_gpMargin, c.m_closeGPGap, c.m_closeGPGapAfterStart,
                        c.m_landmarkMergeDist, c.m_distSetting8, c.m_startProjDist, c.m_distSetting10,
                        c.m_guideTextMaxWordCnt, c.m_startSignLength, c.m_minStartSignLength,
                        c.m_highlightMargin, c.m_panoLookAhead, c.m_endDist, c.m_crossShapeLead,
                        c.m_crossShapeTail};
    const int want[] = {50, 50, 15, 60, 60, 150, 200, 50, 80, 30, 15, 10, 30, 120, 10, 40, 40};
    for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i) EXPECT_EQ(want[i], ints[i]) << i;
    EXPECT_FLOAT_EQ(0.0f, c.m_panoPitch);
    EXPECT_FLOAT_EQ(60.0f, c.m_panoFov);
    EXPECT_DOUBLE_EQ(1.2, c.m_walkSpeed);
    EXPECT_EQ(0, c.m_showLandmarkPano);
    EXPECT_TRUE(c.m_signPictures[0] == "wn_turn_front.png");
    EXPECT_TRUE(c.m_signPictures[13] == "wn_turn_left_diagonal_passroad_right_front.png");
    EXPECT_TRUE(c.m_signPictures[25] == "wn_start.png");
    EXPECT_TRUE(c.m_signPictures[26] == "wn_dest.png");
    EXPECT_TRUE(c.m_signPictures[33] == "wn_waypoint.png");
    for (const CVString& s : c.m_signPictures) EXPECT_FALSE(s.IsEmpty());
    EXPECT_TRUE(c.m_destWord == "目的地");
    EXPECT_TRUE(c.m_digitWords == "零幺二三四五六七八九");
    EXPECT_EQ(10, c.m_digitWords.GetLength());

    ASSERT_EQ(15, c.m_voiceWordMap.GetSize());
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(c.m_voiceWordMap[i].m_written.GetLength(), c.m_voiceWordMap[i].m_spoken.GetLength()) << i;
    EXPECT_TRUE(c.m_voiceWordMap[0].m_written == "上地");
    EXPECT_TRUE(c.m_voiceWordMap[6].m_spoken == "潮阳北路");
    EXPECT_TRUE(c.m_voiceWordMap[14].m_written == "2号");
    EXPECT_TRUE(c.m_voiceWordMap[14].m_spoken == "二号");

    CRGCycleConfig cycle;
    EXPECT_EQ(100, cycle.m_cycleSetting);
    EXPECT_EQ(150, cycle.m_landmarkMergeDist);
}

TEST(RGSpeakContent, DeepCopyOutlivesSource) {
    CRGSpeakContent copy;
    {
        CRGSpeakContent src;
        src.actionDist = 7;
        src.soundMode = NE_SoundMode_Text;
        auto* buf = static_cast<unsigned short*>(NMalloc(6, __FILE__, __LINE__));
        buf[0] = 'a';
        buf[1] = 'b';
        buf[2] = 'c';
        src.SetVoiceBuffer(buf, 6);
        copy = src;
        EXPECT_NE(src.voiceBuffer, copy.voiceBuffer);
    }
    ASSERT_NE(nullptr, copy.voiceBuffer);
    EXPECT_EQ(6u, copy.voiceLength);
    EXPECT_EQ('c', copy.voiceBuffer[2]);
    EXPECT_EQ(7, copy.actionDist);

    CRGSpeakContent& self = copy;
    copy = self;  // self-assignment keeps the buffer
    ASSERT_NE(nullptr, copy.voiceBuffer);
    EXPECT_EQ('a', copy.voiceBuffer[0]);
}

TEST(RGSpeakContent, FailedCopyLeavesNoLength) {
    CRGSpeakContent src;
    src.SetVoiceBuffer(static_cast<unsigned short*>(NMalloc(8, __FILE__, __LINE__)), 8);
    CRGSpeakContent dst;
    _tavmo_vi::CVMem::SetFailAfter(1);
    dst = src;
    _tavmo_vi::CVMem::SetFailAfter(0);
    EXPECT_EQ(nullptr, dst.voiceBuffer);
    EXPECT_EQ(0u, dst.voiceLength);
}

TEST(RGEvents, PopOrderAndOwnership) {
    CRGEvents events;
    EXPECT_EQ(nullptr, events.PopEvent());
    for (int k : {1, 2}) {
        auto* e = NNew<CRGEvent>(1, __FILE__, __LINE__);
        e->GetImp()->kind = static_cast<_RG_EventKind_Enum>(k);
        EXPECT_EQ(1, events.PushEvent(e));
    }
    CRGEvent* first = events.PopEvent();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(RG_Event_Speak, first->GetRGEventKind());
    NDelete(first);
    EXPECT_EQ(1, events.GetCount());
    // the last one is destroyed with the list
}

// Pops and pushes in any order: events come out first in, first out, the
// count is what is left, and what is left goes with the list.
TEST(RGEvents, InterleavedPushesAndPops) {
    struct Case {
        const char* name;
        const char* steps;  // a digit pushes an event of that kind, '-' pops one
        const char* popped;  // the kinds popped in order, '0' for none
    } cases[] = {
        {"drained, then pushed", "12--3-", "123"},
        {"pushed after a partial pop", "12-34---", "1234"},
        {"popped past the end", "1--2-", "102"},
        {"left in the list", "123-4", "1"},
        {"left after a partial pop", "123-", "1"},
        {"many partial pops", "12-3-4-5-6-7-8-9-", "12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* events = NNew<CRGEvents>(1, __FILE__, __LINE__);
        std::vector<int> model;  // kinds still in the list
        std::string popped;
        for (const char* s = c.steps; *s; ++s) {
            if (*s == '-') {
                CRGEvent* e = events->PopEvent();
                popped += e != nullptr ? static_cast<char>('0' + e->GetRGEventKind()) : '0';
                if (!model.empty()) model.erase(model.begin());
                NDelete(e);
            } else {
                auto* e = NNew<CRGEvent>(1, __FILE__, __LINE__);
                e->GetImp()->kind = static_cast<_RG_EventKind_Enum>(*s - '0');
                ASSERT_EQ(1, events->PushEvent(e));
                model.push_back(*s - '0');
            }
            EXPECT_EQ(static_cast<int>(model.size()), events->GetCount()) << "after step " << (s - c.steps);
        }
        EXPECT_EQ(c.popped, popped);
        NDelete(events);  // the events left go with it (leak-checked)
    }
}

class RGEventGetters : public ::testing::Test {
protected:
    void SetUp() override {
        CRGEventImp* imp = e.GetImp();
        ASSERT_NE(nullptr, imp);
        for (unsigned i = 0; i < 5; ++i) {
            _NE_StrSeparateIdx_t s{i + 1, 2, 0, 0, NE_WordType_Plain};
            imp->guideTextSeps.Add(s);
        }
        imp->guideText = "turn left";
        imp->nextRoadName = "Main";
        std::memset(imp->buildingId, 'B', sizeof imp->buildingId);  // 32 characters, no terminator
        std::memcpy(imp->floorId, "F12", 3);
    }
    CRGEvent e;
};

TEST_F(RGEventGetters, SeparatorsAreCappedAndZeroFilled) {
    _NE_CrossShape_t shape{};
    int a = 0, b = 0, c = 0;
    unsigned short text[64];
    _NE_StrSeparateIdx_t seps[8];
    std::memset(seps, 0xff, sizeof seps);
    unsigned n = 3;
    ASSERT_EQ(1, e.GetOtherInfo(shape, a, b, c, text, 64, seps, n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(3u, seps[2].unIdx);
    EXPECT_EQ(0xffffffffu, seps[3].unIdx);  // beyond the request: untouched

    n = 8;
    std::memset(seps, 0xff, sizeof seps);
    ASSERT_EQ(1, e.GetOtherInfo(shape, a, b, c, text, 64, seps, n));
    EXPECT_EQ(5u, n);
    EXPECT_EQ(5u, seps[4].unIdx);
    EXPECT_EQ(0u, seps[5].unIdx);
    EXPECT_EQ(0u, seps[7].unWordCnt);
    EXPECT_TRUE(CVString(text) == "turn left");
}

TEST_F(RGEventGetters, TextBuffersNeverOverrun) {
    unsigned short one[2] = {0x55, 0x55};
    ASSERT_EQ(1, e.GetNextRouteName(one, 1));
    EXPECT_EQ(0, one[0]);
    EXPECT_EQ(0x55, one[1]);
    unsigned short three[3];
    ASSERT_EQ(1, e.GetNextRouteName(three, 3));
    EXPECT_TRUE(CVString(three) == "Ma");

    char bid[32];
    ASSERT_EQ(1, e.GetBuildingId(bid, 32));
    EXPECT_EQ(31u, std::strlen(bid));
    char fid[8];
    ASSERT_EQ(1, e.GetFloorId(fid, 8));
    EXPECT_STREQ("F12", fid);
    char small[2];
    ASSERT_EQ(1, e.GetFloorId(small, 2));
    EXPECT_STREQ("F", small);
    EXPECT_EQ(2, e.GetBuildingId(nullptr, 32));
}

TEST_F(RGEventGetters, CrossShapeGivesItsPointsAndZeroesTheRest) {
    struct Case {
        unsigned count;   // the record's pointCount
        unsigned copied;  // points the caller gets
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {2, 2}, {100, 100}, {250, 100}}) {
        SCOPED_TRACE(c.count);
        _NE_CrossShape_t& in = e.GetImp()->crossShape;
        for (unsigned i = 0; i < 100; ++i) in.points[i] = _NE_Pos_t{i + 1.0, -1.0 - i};  // set past the count too
        in.pointCount = c.count;
        in.scale = 2.5;
        in.unverifiedData = 1;
        in.turnFlag = 1;
        _NE_CrossShape_t out;
        std::memset(&out, 0x7f, sizeof out);
        int a = 0, b = 0, d = 0;
        unsigned n = 0;
        ASSERT_EQ(1, e.GetOtherInfo(out, a, b, d, nullptr, 0, nullptr, n));
        EXPECT_EQ(c.count, out.pointCount);
        EXPECT_EQ(2.5, out.scale);
        EXPECT_EQ(1, out.unverifiedData);
        EXPECT_EQ(1, out.turnFlag);
        for (unsigned i = 0; i < 100; ++i) {
            const double x = i < c.copied ? i + 1.0 : 0.0;
            ASSERT_EQ(x, out.points[i].x) << i;
            ASSERT_EQ(i < c.copied ? -1.0 - i : 0.0, out.points[i].y) << i;
        }
    }
}

TEST_F(RGEventGetters, PanoImageIsCopiedForTheCaller) {
    _NE_PanoramaImage_t& img = e.GetImp()->panoMap.image;
    img.bytes = static_cast<char*>(NMalloc(4, __FILE__, __LINE__));
    img.length = 4;
    img.bytes[3] = 'z';
    _NE_PanoramaMap_MessageContent_t out{};
    ASSERT_EQ(1, e.GetPanoMapInfo(out));
    ASSERT_NE(nullptr, out.image.bytes);
    EXPECT_NE(img.bytes, out.image.bytes);
    EXPECT_EQ('z', out.image.bytes[3]);
    CNaviUtility::ReleasePanoImage(out.image);
}

TEST(RGEvent, WalkLightInfo) {
    struct Case {
        int kind;
        unsigned dist;
        int light;
        int near;
    } cases[] = {{40, 50, 0, 1}, {41, 0, 1, 0}, {0, 1, 0, 1}, {2, 51, 0, 0}, {3, 10, 1, 1},
                 {32, 10, 1, 1}, {33, 10, 0, 1}, {56, 10, 1, 1}, {57, 10, 0, 1}, {72, 10, 0, 1}, {73, 10, 1, 1}};
    CRGEvent e;
    for (const Case& c : cases) {
        unsigned d = c.dist;
        int light = -1, near = -1;
        auto kind = static_cast<_NE_Maneuver_Kind_Enum>(c.kind);
        EXPECT_EQ(1, e.GetWalkLightInfo(d, light, near, kind));
        EXPECT_EQ(c.light, light) << c.kind;
        EXPECT_EQ(c.near, near) << c.dist;
    }
}

TEST(RGEvent, DefaultsAfterConstruction) {
    CRGEvent e;
    EXPECT_EQ(RG_Event_None, e.GetRGEventKind());
    EXPECT_EQ(1, e.GetNotifyNPC());
    EXPECT_EQ(-1, e.GetClientBroadcastPointAddDist());
    EXPECT_EQ(-1, e.GetServerBroadcastPointAddDist());
}

namespace {

// Fills every part of an event's record with values no new event has.
void FillRecord(CRGEvent& e, int k) {
    CRGEventImp* r = e.GetImp();
    ASSERT_NE(nullptr, r);
    r->kind = RG_Event_SimpleMapShow;
    r->notifyNPC = 0;
    r->clientBroadcastDist = 100 + k;
    r->serverBroadcastDist = 200 + k;
    r->guideText = CVString("turn left");
    r->guideTextSeps.Add(_NE_StrSeparateIdx_t{});
    r->nextRoadName = CVString("Rue A");
    r->crossShape.pointCount = 3;
    r->crossShape.points[1] = _NE_Pos_t{1, 2};
    r->traffic.addDist = 300;
    r->traffic.reached = 1;
    std::strcpy(r->buildingId, "B1");
    r->speak.SetVoiceBuffer(static_cast<unsigned short*>(NMalloc(8, __FILE__, __LINE__)), 8);
    // Every text of a sign event, each with storage of its own.
    r->simpleMapFile = CVString("wn_turn_left.png");
    r->viaPOIText = CVString("via the works");
    r->viaPOISeps.Add(_NE_StrSeparateIdx_t{0, 3, 0, 1, NE_WordType_Plain});
    r->maneuverKind = static_cast<_NE_Maneuver_Kind_Enum>(3);
    r->paragraphId = 4;
    r->gpPos = _NE_Pos_t{5, 6};
    r->panoMap.image.bytes = static_cast<char*>(NMalloc(16, __FILE__, __LINE__));
    r->panoMap.image.length = 16;
    r->facePoi.subType = 3;
    r->highlightPOI.valid = 1;
}

// Every getter of e answers as for an event just made.
void ExpectAsNew(const CRGEvent& e) {
    EXPECT_EQ(RG_Event_None, e.GetRGEventKind());
    EXPECT_EQ(1, e.GetNotifyNPC());
    EXPECT_EQ(-1, e.GetClientBroadcastPointAddDist());
    EXPECT_EQ(-1, e.GetServerBroadcastPointAddDist());
    _NE_CrossShape_t shape{};
    int toGP = -1, toParagraph = -1, remain = -1;
    unsigned short text[16];
    _NE_StrSeparateIdx_t seps[4];
    unsigned sepCount = 4;
    ASSERT_EQ(1, e.GetOtherInfo(shape, toGP, toParagraph, remain, text, 16, seps, sepCount));
    EXPECT_EQ(0u, shape.pointCount);
    EXPECT_EQ(0, shape.points[1].x);
    EXPECT_EQ(0, text[0]);
    EXPECT_EQ(0u, sepCount);
    unsigned short road[16];
    e.GetNextRouteName(road, 16);
    EXPECT_EQ(0, road[0]);
    _NE_TrafficFacilities traffic{};
    traffic.reached = 7;
    e.GetTrafficFacilities(traffic);
    EXPECT_EQ(0u, traffic.addDist);
    EXPECT_EQ(0, traffic.reached);
    char building[8] = "x";
    e.GetBuildingId(building, 8);
    EXPECT_EQ(0, building[0]);
    CRGSpeakContent speak;
    e.GetSpeakContent(speak);
    EXPECT_EQ(nullptr, speak.voiceBuffer);
    EXPECT_EQ(0u, speak.voiceLength);
    _NE_Maneuver_Kind_Enum kind = static_cast<_NE_Maneuver_Kind_Enum>(9);
    unsigned short picture[32];
    unsigned heading = 7;
    e.GetRasterMapContent(kind, picture, 32, heading);
    EXPECT_EQ(NE_Maneuver_None, kind);
    EXPECT_EQ(0, picture[0]);
    EXPECT_EQ(0u, heading);
    int length = -1, second = -1, paragraph = -1;
    unsigned short via[32];
    _NE_StrSeparateIdx_t viaSeps[4];
    unsigned viaSepCount = 4;
    sepCount = 4;
    _NE_Pos_t gpPos{1, 1};
    ASSERT_EQ(1, e.GetOtherInfo(shape, toGP, toParagraph, remain, length, second, paragraph, text, 16, seps, sepCount,
                                via, 32, viaSeps, viaSepCount, gpPos));
    EXPECT_EQ(0, via[0]);
    EXPECT_EQ(0u, viaSepCount);
    EXPECT_EQ(0, paragraph);
    EXPECT_EQ(0, gpPos.x);
    EXPECT_EQ(0, gpPos.y);
    _NE_PanoramaMap_MessageContent_t pano{};
    e.GetPanoMapInfo(pano);
    EXPECT_EQ(nullptr, pano.image.bytes);
    _NE_FacePoi_MessageContent_t face{};
    face.subType = 9;
    e.GetFacePoiInfo(face);
    EXPECT_EQ(0, face.subType);
    _NE_HighlightPOIInfo_t poi{};
    poi.valid = 9;
    e.GetHighLightPOIInfo(poi);
    EXPECT_EQ(0, poi.valid);
}

}  // namespace

// Events are made and destroyed by the thousand: whatever their records'
// memory held before, a new event reads as new, on any thread, and CVMem
// counts only the blocks of the events alive.
TEST(RGEvent, NewEventsAfterDestroyedOnesReadAsNew) {
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    auto rounds = [] {
        for (int round = 0; round < 3; ++round) {
            for (int n : {1, 3, 6}) {
                std::vector<CRGEvent*> events;
                for (int k = 0; k < n; ++k) {
                    events.push_back(NNew<CRGEvent>(1, __FILE__, __LINE__));
                    FillRecord(*events.back(), k);
                }
                for (CRGEvent* e : events) NDelete(e);
                CRGEvent fresh;
                ExpectAsNew(fresh);
                FillRecord(fresh, 0);
            }
        }
    };
    rounds();
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
    std::thread other(rounds);  // its kept memory goes when it ends
    other.join();
    // A failing allocation hook fails a new event's record even then.
    NDelete(NNew<CRGEvent>(1, __FILE__, __LINE__));
    _tavmo_vi::CVMem::SetFailAfter(1);
    CRGEvent e;
    _tavmo_vi::CVMem::SetFailAfter(0);
    EXPECT_EQ(nullptr, e.GetImp());
}

// Events made with CRGEvent::New may sit in blocks of events destroyed
// before, past what a thread keeps too: each reads as new, CVMem counts only
// the live ones, an array of events goes whole, and the failure hook still
// fails a new event when a block is kept.
TEST(RGEvent, EventsInKeptBlocksReadAsNewAndAreCounted) {
    struct Case {
        const char* name;
        int count;
        bool madeByNew;  // else NNew
    };
    for (const Case& c : std::vector<Case>{{"one", 1, true}, {"several", 5, true}, {"more than kept", 12, true},
                                           {"NNew blocks", 12, false}}) {
        SCOPED_TRACE(c.name);
        const long before = _tavmo_vi::CVMem::LiveBlocks();
        for (int round = 0; round < 3; ++round) {
            std::vector<CRGEvent*> events;
            for (int k = 0; k < c.count; ++k) {
                events.push_back(c.madeByNew ? CRGEvent::New(__FILE__, __LINE__) : NNew<CRGEvent>(1, __FILE__, __LINE__));
                ASSERT_NE(nullptr, events.back());
                ExpectAsNew(*events.back());
                FillRecord(*events.back(), k);
            }
            for (CRGEvent* e : events) NDelete(e);
            EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
        }
    }
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    // With every kept block taken, there is room to keep the pair's.
    std::vector<CRGEvent*> taken;
    for (int k = 0; k < 16; ++k) taken.push_back(CRGEvent::New(__FILE__, __LINE__));
    CRGEvent* pair = NNew<CRGEvent>(2, __FILE__, __LINE__);
    FillRecord(pair[0], 0);
    FillRecord(pair[1], 1);
    NDelete(pair);
    for (CRGEvent* e : taken) NDelete(e);
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());

    NDelete(CRGEvent::New(__FILE__, __LINE__));
    _tavmo_vi::CVMem::SetFailAfter(1);
    CRGEvent* failed = CRGEvent::New(__FILE__, __LINE__);
    _tavmo_vi::CVMem::SetFailAfter(0);
    EXPECT_EQ(nullptr, failed);
    NDelete(failed);
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
}

// A thread ending with records of destroyed events gives them back without
// touching the process-wide failure hook another thread has set.
TEST(RGEvent, ThreadEndLeavesTheFailureHookAlone) {
    std::mutex lock;
    std::condition_variable changed;
    bool kept = false, hookSet = false;
    std::thread other([&] {
        std::vector<CRGEvent*> events;
        for (int k = 0; k < 4; ++k) {
            events.push_back(NNew<CRGEvent>(1, __FILE__, __LINE__));
            FillRecord(*events.back(), k);
        }
        for (CRGEvent* e : events) NDelete(e);
        std::unique_lock<std::mutex> hold(lock);
        kept = true;
        changed.notify_all();
        changed.wait(hold, [&] { return hookSet; });
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return kept; });
        _tavmo_vi::CVMem::SetFailAfter(1);
        hookSet = true;
        changed.notify_all();
    }
    other.join();
    void* block = _tavmo_vi::CVMem::Allocate(8, __FILE__, __LINE__);
    _tavmo_vi::CVMem::SetFailAfter(0);
    EXPECT_EQ(nullptr, block);
    _tavmo_vi::CVMem::Deallocate(block);
}

TEST(RGEvent, WithoutInnerRecordGettersFail) {
    _tavmo_vi::CVMem::SetFailAfter(1);
    CRGEvent e;
    _tavmo_vi::CVMem::SetFailAfter(0);
    ASSERT_EQ(nullptr, e.GetImp());
    CRGSpeakContent sc;
    EXPECT_EQ(2, e.GetSpeakContent(sc));
    unsigned short buf[4];
    EXPECT_EQ(2, e.GetNextRouteName(buf, 4));
    char id[8];
    EXPECT_EQ(2, e.GetFloorId(id, 8));
    _NE_Guide_Type_Enum t{};
    EXPECT_EQ(2, e.GetGuideType(t));
    EXPECT_EQ(RG_Event_None, e.GetRGEventKind());
}
