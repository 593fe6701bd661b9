// CRGConfig: the fixed settings of walking guidance (distances, panorama
// request parameters, sign picture names and the words used when speaking
// road names). The engine owns one inside its configuration and may change
// fields; guidance only reads it. Fields are read directly.
//
// Threads: built and changed by the engine thread; read there.
#pragma once

#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

class CRGConfig {
public:
    // One pronunciation correction: a written form and the form to speak.
    // Both forms of a built-in pair have the same length.
    class CRGVoiceWordMap {
    public:
        CRGVoiceWordMap() = default;
        CRGVoiceWordMap(const char* written, const char* spoken) : m_written(written), m_spoken(spoken) {}
        CRGVoiceWordMap& operator=(const CRGVoiceWordMap& o) {
            if (this != &o) {
                m_written = o.m_written;
                m_spoken = o.m_spoken;
            }
            return *this;
        }
        CRGVoiceWordMap(const CRGVoiceWordMap& o) : m_written(o.m_written), m_spoken(o.m_spoken) {}

        CVString m_written;
        CVString m_spoken;
    };

    static const int kSignPictureCount = 34;

    CRGConfig();
    virtual ~CRGConfig() = default;

    CVString m_resourcePath;            // voice resources; set by the engine
    int m_leadDist = 50;                // cross speak lead (the engine writes 100 when cycling)
    int m_destPromptDist = 50;
    int m_gpMargin = 15;                // margin after a guide point
    int m_closeGPGap = 60;              // two guide points closer than this are close
    int m_closeGPGapAfterStart = 60;    // the same when the earlier one is the start
    int m_landmarkMergeDist = 150;      // a landmark closer than this after a cross/start merges into it
    int m_distSetting8 = 200;
    int m_startProjDist = 50;
    int m_distSetting10 = 80;
    int m_guideTextMaxWordCnt = 30;     // guide texts are cut to this, names to this minus 1
    int m_startSignLength = 15;
    int m_minStartSignLength = 10;
    int m_highlightMargin = 30;
    int m_panoLookAhead = 120;          // panoramas are asked for points less than this ahead
    float m_panoPitch = 0.0f;           // destination panorama requests
    float m_panoFov = 60.0f;
    int m_boatCrossRadius = 0;          // copied from the matching configuration
    int m_indoorLegRemainder = 0;
    int m_endDist = 10;
    int m_destPanoWidth = 0;            // destination panorama image parameters
    int m_destPanoHeight = 0;
    int m_destPanoQuality = 0;
    int m_landmarkPanoWidth = 0;        // landmark panorama image parameters
    int m_landmarkPanoHeight = 0;
    int m_landmarkPanoQuality = 0;
    int m_showLandmarkPano = 0;         // 1 enables landmark panorama requests
    int m_crossShapeLead = 40;
    int m_crossShapeTail = 40;
    double m_walkSpeed = 1.2;           // metres per second for remaining times
    CVString m_signPictures[kSignPictureCount];
    CVString m_destWord;
    CVString m_digitWords;              // character i replaces the ASCII digit i
    CVArray<CRGVoiceWordMap, const CRGVoiceWordMap&> m_voiceWordMap;
};

// A cycling configuration: the walking one plus one setting.
class CRGCycleConfig : public CRGConfig {
public:
    CRGCycleConfig() : CRGConfig() { m_cycleSetting = 100; }

    int m_cycleSetting = 0;
};

}  // namespace walk_navi
