// A running engine on a frozen test clock with a RecordingSink, and fixes
// along a straight line heading north.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/walkengine/recording_sink.h"
#include "support/walkengine/running_peer.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

constexpr unsigned kVoiceAccompany = CRunningEngineControl::kVoiceOn;
constexpr unsigned kVoiceAll = CRunningEngineControl::kVoiceOn | CRunningEngineControl::kVoiceSuggestions;

// Degrees of latitude per metre on the statistics' sphere is close enough
// to this for the 1 % the tests allow.
constexpr double kDegreesPerMetre = 1.0 / 111195.0;

inline _NE_GPS_Pos_t FixAt(double metresNorth, float accuracy = 10.0f) {
    _NE_GPS_Pos_t fix{};
    fix.pos = {116.30, 39.90 + metresNorth * kDegreesPerMetre};
    fix.speed = 3.33f;
    fix.course = 0.0f;
    fix.accuracy = accuracy;
    return fix;
}

class RunningEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        _tavmo_vi::CVTestClock::Freeze();
        _NE_Running_Config_t config;
        InitNeRunningConfig(config);
        m_sink.Attach(config);
        config.history = m_history;
        config.recordName = CVString("run");
        config.cityId = 131;
        m_engine = CRunningEngineIF::Create(config);
        ASSERT_NE(m_engine, nullptr);
        m_sink.SetRunningEngine(m_engine);
        m_peer.reset(new CRunningEngineControlPeer(m_engine));
        m_sink.SetRunningPeer(m_peer.get());
    }
    void TearDown() override {
        if (m_engine) {
            m_engine->Stop();
            m_sink.SetRunningPeer(nullptr);
            m_sink.SetRunningEngine(nullptr);
            m_peer.reset();
            CRunningEngineIF::Release(m_engine);
        }
        _tavmo_vi::CVTestClock::Reset();
    }

    // A fresh engine on a fresh frozen clock; the sink keeps its calls.
    void Restart() {
        TearDown();
        SetUp();
    }
    void Drain() { ASSERT_TRUE(m_peer->Drain()); }
    // Moves the clock, then posts the fix and waits until it is handled.
    void FixAfter(long long ms, double metresNorth, float accuracy = 10.0f) {
        _tavmo_vi::CVTestClock::Advance(ms);
        ASSERT_EQ(m_engine->TriggerGPSPosChange(FixAt(metresNorth, accuracy)), 1);
        Drain();
    }
    std::vector<RecordingSink::Call> OfType(int type) {
        std::vector<RecordingSink::Call> out;
        for (const RecordingSink::Call& c : m_sink.Calls())
            if (c.type == type) out.push_back(c);
        return out;
    }

    _RE_RunningHistory_t m_history{};
    RecordingSink m_sink;
    CRunningEngineIF* m_engine = nullptr;
    std::unique_ptr<CRunningEngineControlPeer> m_peer;
};

inline _NE_Running_MessageContent_t RunningInfo(const RecordingSink::Call& c) {
    _NE_Running_MessageContent_t info;
    std::memcpy(&info, &c.copy.content, sizeof(info));
    return info;
}

inline bool StartsWith(const std::u16string& s, const std::u16string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}
inline bool EndsWith(const std::u16string& s, const std::u16string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace walk_navi
