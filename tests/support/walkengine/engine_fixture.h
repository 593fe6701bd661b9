// A running engine with the logic layer's configuration, a RecordingSink and
// a peer holding the command tap.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "support/walkengine/engine_peer.h"
#include "support/walkengine/recording_sink.h"

namespace walk_navi {

inline _NE_Config_t LogicLayerConfig(RecordingSink& sink) {
    _NE_Config_t config{};
    config.geoLocationOption = 1;
    config.soundMode = NE_SoundMode_Text;
    config.picWidth = 320;
    config.picHeight = 200;
    config.noSensor = 0;
    config.picQuality = 70;
    sink.Attach(config);
    config.guideTextMaxWordCnt = 23;
    return config;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = CNaviEngineGuidanceIF::Create(LogicLayerConfig(m_sink));
        ASSERT_NE(m_engine, nullptr);
        m_sink.SetEngine(m_engine);
        m_peer.reset(new CNaviEngineControlPeer(m_engine));
        m_sink.SetPeer(m_peer.get());
        ASSERT_EQ(m_engine->Start(), 1);
    }
    void TearDown() override {
        if (!m_engine) return;
        m_peer->ReleaseThread();
        m_engine->Stop();
        m_sink.SetPeer(nullptr);
        m_peer.reset();
        CNaviEngineGuidanceIF::Release(m_engine);
    }
    // Posts a marker command and waits until everything before it is taken.
    // The marker is a kind-6 command with a parameter no poster uses.
    void Drain() {
        _Navi_Message_t marker{};
        marker.kind = NC_Kind_StopGuide;
        marker.param = ++m_markers;
        m_peer->Engine()->PostMessage(marker);
        ASSERT_TRUE(m_peer->WaitTakenMarker(marker.param));
    }
    unsigned m_markers = 0;

    RecordingSink m_sink;
    CNaviEngineGuidanceIF* m_engine = nullptr;
    std::unique_ptr<CNaviEngineControlPeer> m_peer;
};

inline _Navi_Message_t Location(bool stateBit, double x = 116.4) {
    _Navi_Message_t m{};
    m.kind = NC_Kind_LocationResult;
    m.payload.location.changeFlags = stateBit ? 1u : 0u;
    m.payload.location.fix.pos = {x, 39.9};
    return m;
}

inline _Navi_Message_t Command(int kind) {
    _Navi_Message_t m{};
    m.kind = kind;
    return m;
}

}  // namespace walk_navi
