// The status of a map view, the host's navigation words, and the limits that
// clamp a status before it is applied.
// Threads: one thread at a time per object; a status's panorama id is copied
// under its own lock, so a status may be copied while another thread sets it.
#pragma once

#include <atomic>

#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

// The host's 13 navigation words, set as a whole.
struct CNaviStatus {
    int words[13] = {0};

    int smallMap() const { return words[0]; }
    int naviState() const { return words[1]; }
    int fullView() const { return words[3]; }
    int offsetOverride() const { return words[3]; }
    int freeView() const { return words[4]; }
    int northUp() const { return words[5]; }
    int styleIndex() const { return words[6]; }
    int keepPaused() const { return words[7]; }
    // Either label-suppressing word (the eighth or the ninth).
    int labelsOff() const { return words[7] || words[8] ? 1 : 0; }
    int word10() const { return words[10]; }
    int naviScene() const { return words[12]; }
};

class CMapStatus {
public:
    CMapStatus();
    CMapStatus(const CMapStatus& o);
    CMapStatus& operator=(const CMapStatus& o);
    ~CMapStatus() = default;

    // 1 when a and b show the same view (tolerances: 1e-7 for centre and
    // offsets, 1e-6 for level, tilt and rotation); centerZ and the
    // navigation words take no part.
    static int IsEqualMapBound(const CMapStatus& a, const CMapStatus& b);

    CVString GetPanoId() const;
    void SetPanoId(const CVString& id);

    float xOffset;
    float yOffset;
    int bfpp;
    float level;
    float rotation;
    float overlooking;
    double centerX;
    double centerY;
    double centerZ;
    // left-bottom, left-top, right-top, right-bottom
    CVPoint geoBound[4];
    CVRect screenRect;
    int controlModeFlag;

private:
    CVString panoId;
    mutable CVMutex panoIdLock;
    // Whether panoId is set; copies of two statuses without one skip the locks.
    std::atomic<bool> hasPanoId{false};

public:
    float siAngle;
    int isBirdEye;
    int ssExt;
    float roadOffsetX;
    float roadOffsetY;
    int reservedWord;
    float reservedFloat;
    int noDeferredDraw;
    int overlookBack;
    float minOverlook;
    float dpiScale;
    float screenOffsetX;
    float screenOffsetY;
    CNaviStatus naviStatus;
    // Non-zero: the night sky pictures while the controller navigates.
    int bNaviNight;

private:
    void CopyFields(const CMapStatus& o);
};

// The tilt spring of one controller: the level and tilt of its last clamp
// and the tilt of its last spring step.
struct MapTiltSpring {
    float lastLevel = 0.0f;
    float lastOverlooking = 0.0f;
    float lastSpringOverlooking = 0.0f;
};

struct MapStatusLimits {
    int maxLevel;
    int minLevel;
    int maxOverlook;
    // -361 switches the tilt rules off
    int minOverlook;
    int maxCoorx;
    int minCoorx;
    int maxCoory;
    int minCoory;

    static constexpr int kTiltRulesOff = -361;
    static MapStatusLimits Defaults() { return {21, 4, 0, -45, 20037320, -20037028, 19454486, -15955043}; }

    static float GetMinOverlookAngleByLevel(float level);
    // Tilt rules; spring: the clamping controller's own spring state.
    void CalcOverlookingAngle(CMapStatus& s, bool unused, MapTiltSpring& spring) const;
    // Clamps level, tilt, rotation and centre.
    void Limit(CMapStatus& s, int boundByView, bool landscape, MapTiltSpring& spring) const;
    // The level step of Limit alone.
    void LimitLevel(CMapStatus& s) const;
};

bool XCoordIsValid(double x);
bool YCoordIsValid(double y);
