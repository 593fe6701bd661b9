// The voice phrase table and voice code strings.
//
// A voice code string is made of tokens only: "<C:n>" names phrase n of the
// table, "<S:u1,u2,...>" carries a literal text as the decimal values of its
// UTF-16 code units. The connectors append tokens for recurring prompt
// pieces; GetVoice expands a finished string into UTF-16 text for speech.
//
// Threads: the table is built by the constructor and only read afterwards,
// so one container serves any number of threads. The connectors are static
// in effect (they read the caller's arguments only).
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_event.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

// Phrase numbers of the table (the phrase is in the comment).
enum _RG_VoiceCode_Enum : int {
    RG_VC_Along = 0,             // 沿
    RG_VC_Road = 1,              // 道路
    RG_VC_Street = 2,            // 马路
    RG_VC_Crossing = 3,          // 路口
    RG_VC_Towards = 4,           // 向
    RG_VC_SetOff = 5,            // 出发
    RG_VC_Arrive = 6,            // 到达
    RG_VC_Then = 7,              // 随后
    RG_VC_Following = 8,         // 按
    RG_VC_Picture = 9,           // 图示
    RG_VC_To = 10,               // 到
    RG_VC_HeadFor = 11,          // 前往
    RG_VC_Direction = 12,        // 方向
    RG_VC_TrafficLight = 13,     // 红绿灯
    RG_VC_Cross = 14,            // 过
    RG_VC_From = 15,             // 从
    RG_VC_East = 16,             // 东
    RG_VC_South = 17,            // 南
    RG_VC_West = 18,             // 西
    RG_VC_North = 19,            // 北
    RG_VC_Left = 20,             // 左
    RG_VC_Right = 21,            // 右
    RG_VC_NorthEast = 22,        // 东北
    RG_VC_SouthEast = 23,        // 东南
    RG_VC_NorthWest = 24,        // 西北
    RG_VC_SouthWest = 25,        // 西南
    RG_VC_Comma = 26,            // ,
    RG_VC_FullStop = 27,         // .
    RG_VC_CurrentPos = 28,       // 当前位置
    RG_VC_Footbridge = 29,       // 天桥
    RG_VC_Underpass = 30,        // 地下通道
    RG_VC_Park = 31,             // 公园
    RG_VC_Square = 32,           // 广场
    RG_VC_Steps = 33,            // 阶梯
    RG_VC_Roundabout = 34,       // 环岛
    RG_VC_Turn = 35,             // 转弯
    RG_VC_Straight = 36,         // 直行
    RG_VC_FrontRight = 37,       // 右前方
    RG_VC_TurnRight = 38,        // 右转
    RG_VC_BackRight = 39,        // 右后方
    RG_VC_BackLeft = 40,         // 左后方
    RG_VC_TurnLeft = 41,         // 左转
    RG_VC_FrontLeft = 42,        // 左前方
    RG_VC_WalkBack = 43,         // 往回走
    RG_VC_CarryOn = 44,          // 继续向前
    RG_VC_CrossStreet = 45,      // 过马路
    RG_VC_You = 46,              // 您
    RG_VC_Already = 47,          // 已
    RG_VC_Near = 48,             // 附近
    RG_VC_Destination = 49,      // 目的地
    RG_VC_IsAt = 50,             // 在
    RG_VC_Current = 51,          // 当前
    RG_VC_Side = 52,             // 侧
    RG_VC_Ahead = 53,            // 前方
    RG_VC_Passing = 54,          // 途经
    RG_VC_Continue = 55,         // 继续
    RG_VC_LeftRoute = 56,        // 您已偏离路线
    RG_VC_Chime = 57,            // 叮
    RG_VC_Replanned = 58,        // 已为您重新规划路线
    RG_VC_ReplanFailed = 59,     // 重新规划路线失败
    RG_VC_SimStart = 60,         // 模拟引导开始
    RG_VC_SimEnd = 61,           // 模拟引导结束
    RG_VC_TripStart = 62,        // 行程引导开始
    RG_VC_TripEnd = 63,          // 行程引导结束
    RG_VC_GpsNormal = 64,        // 卫星信号正常
    RG_VC_GpsWeak = 65,          // 卫星信号弱
    RG_VC_NoNetwork = 66,        // 网络未连接
    RG_VC_Waypoint = 67,         // 途径点
    RG_VC_Ride = 68,             // 骑形
    RG_VC_Most = 69,             // 最
    RG_VC_Middle = 70,           // 中间
    RG_VC_KeepTo = 71,           // 靠
    RG_VC_And = 72,              // 并
    RG_VC_WalkStart = 73,        // 步行导航开始
    RG_VC_WalkEnd = 74,          // 步行导航结束
    RG_VC_CycleStart = 75,       // 骑行导航开始
    RG_VC_CycleEnd = 76,         // 骑行导航结束
    RG_VC_Take = 77,             // 乘
    RG_VC_Ferry = 78,            // 轮渡
    RG_VC_Please = 79,           // 请
    RG_VC_Indoor = 80,           // 室内
    RG_VC_Route = 81,            // 路线
    RG_VC_Walk = 82,             // 步行
    RG_VC_StartPoint = 83,       // 起点
    RG_VC_IndoorStart = 84,      // 室内导航开始
    RG_VC_IndoorEnd = 85,        // 室内导航结束
    RG_VC_IndoorToOutdoor = 86,  // 室内导航结束，即将进入室外导航
    RG_VC_WalkCloser = 87,       // 请先走近室内以开启室内导航
    RG_VC_OffRouteReplan = 88,   // 您已偏航，为您重新规划路线
    RG_VC_TooFast = 89,          // 车速过快，请减速慢行
    RG_VC_AboutTo = 90,          // 即将
    RG_VC_Running = 91,          // 跑步
    RG_VC_Pause = 92,            // 暂停
    RG_VC_Mind = 93,             // 注意
    RG_VC_Safety = 94,           // 安全
    RG_VC_GoUp = 95,             // 上
    RG_VC_Enter = 96,            // 进
    RG_VC_WalkTo = 97,           // 走到
    RG_VC_WholeTrip = 98,        // 全程
    RG_VC_Estimated = 99,        // 预计
    RG_VC_Thousand = 100,        // 千
    RG_VC_Metres = 101,          // 米
    RG_VC_Hours = 102,           // 小时
    RG_VC_Minutes = 103,         // 分钟
    RG_VC_Fork = 104,            // 岔路
    RG_VC_Walking = 105,         // 行走
    RG_VC_GoDown = 106,          // 下
    RG_VC_GoForward = 107,       // 前行
    RG_VC_Pass = 108,            // 经过
    RG_VC_Count = 109,
};

// One phrase: the text first, the other two fields stay empty.
struct CRGVoiceCodeItem {
    CVString text;
    CVString second;
    CVString third;
};

class CRGVCContainer {
public:
    CRGVCContainer();
    ~CRGVCContainer();
    CRGVCContainer(const CRGVCContainer&) = delete;
    CRGVCContainer& operator=(const CRGVCContainer&) = delete;

    void SetResPath(const CVString& path) { m_resPath = path; }
    const CVString& GetResPath() const { return m_resPath; }

    // Replaces out for codes 4, 5, 12, 79 and 97 only; else out is unchanged.
    void GetTextByVoiceCode(CVString& out, _RG_VoiceCode_Enum code) const;
    // The phrase of a code 0-108; null otherwise.
    const CVString* GetPhrase(int code) const;

    // Connectors: each appends tokens to s and never clears it.
    static void ConnectVoiceCode(CVString& s, _RG_VoiceCode_Enum code);
    static void ConnectSpecialStr(CVString& s, const CVString& text);
    static void ConnectDirection(CVString& s, int angle);
    static void ConnectWalkInfrastructure(CVString& s, _RP_Walk_Kind_Enum kind);
    static void ConnectWalkKindActionVoiceCode(_RP_Walk_Kind_Enum kind, CVString& s);
    static void ConnectWalkKindInsertDirectActionVoiceCode(_RP_Walk_Kind_Enum kind, CVString& s);
    static void ConnectManeuverKindInsertDirectActionVoiceCode(_NE_Maneuver_Kind_Enum kind, CVString& s);
    static void ConnectWalkTwoOutlinkVoiceStr(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum turn, CVString& s);
    static void ConnectCycleComplex8DirectorVoiceStr(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum turn, CVString& s);
    static void ConnectComplex8DirectorVoiceStr(_NE_NaviType_Enum type, _RP_Turn_Kind_Enum turn, CVString& s);
    // 即将到达目的地.
    static void ConnectDestVoiceStr(CVString& s);
    // 到达目的地,目的地在 name-or-当前道路 side.
    static void ConnectDestVoiceStr(CVString& s, const unsigned short* name, _Route_Dest_Dir_Enum side);
    static void ConnectWaypointVoiceStr(CVString& s, const unsigned short* name, _Route_Dest_Dir_Enum side);
    static void ConnectDestIndoorDoorVoiceStr(CVString& s, const CVString& doorName);
    static void ConnectStartIndoorDoorVoiceStr(CVString& s, const CVString& doorName);
    static void ConnectConstructionVoiceStr(CVString& s, const _RG_GP_Construction_Info_t& info);
    // 0 for a null guide point; else appends 前方 and "第二个": 1.
    static int GeneralWalkFCrossAt30mVoiceString(const CRGGuidePoint* gp, CVString& s);
    // The turn phrase of a crossing. roadNameFlag becomes 0 when the phrase
    // speaks outRoadName itself. The traffic-light flag of the record is
    // further[0], the roundabout flag further[1].
    static void ConnectCrossVoiceStr(CVString& s, const _RG_GP_Cross_Info_t& cross, const CVString& outRoadName,
                                     int& roadNameFlag, int unused, int trafficLightSwitch, _NE_NaviType_Enum type);

    // Expands codes into a zero-terminated NMalloc buffer of *length code
    // units (the 0 included). 1 done (an empty text: *length 0, *buffer
    // untouched); 2 mode other than 1, or an unreadable token (a code
    // outside 0-108, a code token without digits, a literal value outside
    // 0-65535, any other token): nothing allocated, *length 0 for a bad
    // token; 3 no memory (*buffer null, *length 0); 4 a null output.
    // Text outside tokens is dropped; an unterminated "<" is skipped.
    int GetVoice(_NE_SoundMode_Enum mode, const CVString& codes, unsigned short** buffer, unsigned int* length) const;

private:
    CVString m_resPath;
    CVArray<CRGVoiceCodeItem> m_items;
};

// What a speak writer's pass tells the prompts it does not visit: the
// walker's route distance in that pass.
struct CRGSpeakPass {
    int addDist = 0;
    // Set when such a prompt is changed: the writer visits all again.
    mutable bool changed = false;
};

// One spoken prompt waiting on the route: the action with its voice code
// string, display texts and speaking flags. Made as an NNew block of one.
class CRGSpeakAction final : public CRGAction {
public:
    CRGSpeakAction() { SetActionKind(RG_Action_Speak); }
    ~CRGSpeakAction() override = default;

    // A prompt waiting far ahead is not visited by its writer's update
    // passes: its distance from the walker is worked out from the pass it
    // follows when read. A setter of its state, placement, timing or
    // distance stops following and tells the writer (pass->changed).
    void Follow(const CRGSpeakPass* pass) { m_follow = pass; }
    // Keeps the distance of the pass followed and stops following.
    void Unfollow() {
        if (m_follow == nullptr) return;
        CRGAction::SetDistFromVehicle(CRGAction::GetAddDist() - m_follow->addDist);
        m_follow = nullptr;
    }
    bool Follows() const { return m_follow != nullptr; }
    int GetDistFromVehicle() const override {
        return m_follow != nullptr ? CRGAction::GetAddDist() - m_follow->addDist : CRGAction::GetDistFromVehicle();
    }
    void SetDistFromVehicle(int d) override {
        Changed();
        CRGAction::SetDistFromVehicle(d);
    }
    void SetActionState(_RG_Action_State_Enum s) override {
        Changed();
        CRGAction::SetActionState(s);
    }
    void SetAddDist(int d) override {
        Changed();
        CRGAction::SetAddDist(d);
    }
    void SetGPAddDist(int d) override {
        Changed();
        CRGAction::SetGPAddDist(d);
    }
    void SetStartTiming(int t) override {
        Changed();
        CRGAction::SetStartTiming(t);
    }
    void SetStopTiming(int t) override {
        Changed();
        CRGAction::SetStopTiming(t);
    }

    void SetVoiceContainer(const CRGVCContainer* c) { m_container = c; }
    void SetVoiceCodeString(const CVString& s) { Assign(m_codes, s); }
    CVString GetVoiceCodeString() const { return m_codes; }
    void SetGuideDistText(const CVString& s) { Assign(m_guideDistText, s); }
    const CVString& GetGuideDistText() const { return m_guideDistText; }
    void SetGuideText(const CVString& s) { Assign(m_guideText, s); }
    const CVString& GetGuideText() const { return m_guideText; }
    void SetDestArriveActionFlag(int v) {
        Changed();
        m_destArrive = v;
    }
    int GetDestArriveActionFlag() const { return m_destArrive; }
    void SetVibrationFlag(int v) { m_vibrate = v; }
    int GetVibrationFlag() const { return m_vibrate; }
    void SetInsertDirectFlag(int v) { m_insertDirect = v; }
    int IsInsertDirectFlag() const { return m_insertDirect; }
    void SetNextSpeakPos(int v) { m_nextSpeakPos = v; }
    int GetNextSpeakPos() const { return m_nextSpeakPos; }
    void SetNeedSilent(int v) { m_needSilent = v; }
    int IsNeedSilent() const { return m_needSilent; }
    void SetSoundLevel(_NE_Sound_Level_Enum v) { m_soundLevel = v; }
    _NE_Sound_Level_Enum GetSoundLevel() const { return m_soundLevel; }
    void SetServerBroadcastPointAddDist(int v) { m_serverBroadcastAddDist = v; }
    int GetServerBroadcastPointAddDist() const { return m_serverBroadcastAddDist; }
    void SetType(int v) { m_type = v; }
    int GetType() const { return m_type; }

    // Expands the prompt (with the guide distance text spoken after it for an
    // inserted direction prompt) in the content's sound mode into the
    // content's buffer, its length in bytes (the 0 included), and copies the
    // add distances and the vibration flag. GetVoice's result; 4 without a
    // voice container.
    int GetVoiceBuffer(CRGSpeakContent& content) const;

    // Back to a new prompt's values; its three texts, emptied, keep their
    // storage for the words of the next prompt made in this block.
    void Renew();

private:
    // An empty text keeps its storage (a renewed prompt's).
    static void Assign(CVString& text, const CVString& s) {
        if (s.IsEmpty()) {
            text.ReleaseBuffer(0);
        } else {
            text = s;
        }
    }
    void Changed() {
        if (m_follow == nullptr) return;
        const CRGSpeakPass* pass = m_follow;
        Unfollow();
        pass->changed = true;
    }

    const CRGSpeakPass* m_follow = nullptr;
    CVString m_codes;
    CVString m_guideDistText;
    CVString m_guideText;
    int m_destArrive = 0;
    const CRGVCContainer* m_container = nullptr;
    int m_vibrate = 0;
    int m_insertDirect = 0;
    int m_nextSpeakPos = 0;
    int m_needSilent = 0;
    _NE_Sound_Level_Enum m_soundLevel = NE_SoundLevel_None;
    int m_serverBroadcastAddDist = -1;
    int m_type = 0;
};

}  // namespace walk_navi
