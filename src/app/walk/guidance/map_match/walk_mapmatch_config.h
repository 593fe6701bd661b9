// CMMConfig: the tuning values of map matching (route matching, off-route
// and arrival judgement), with their defaults.
//
// Threads: a plain value; read by the engine thread.
#pragma once

namespace walk_navi {

struct CMMConfig {
    CMMConfig() = default;

    int m_boatCrossRadius = 16;         // m
    int m_endNodeRadius = 10;           // m
    int m_indoorLegRemainder = 15;      // m
    double m_minMatchSpeed = 0.0;       // m/s
    int m_examinedResults = 3;          // 1 when indoor navigation is supported
    int m_frequentYawPeriod = 60000;    // ms
    int m_frequentYawDist = 100;        // Geo_SphereDistance measure
    double m_distNormaliser = 50.0;
    double m_searchRadius = 0.002;      // degrees
    double m_angleWeight = 1.0;
    double m_distWeight = 4.0;
    double m_trajectoryWeight = 0.0;
    double m_yawThreshold = 5.8;
    double m_farawayThreshold = 3.23;
    double m_furtherDouble = 1.2;
    int m_furtherInt = 16;
    double m_indoorYawThreshold = 3.0;
    double m_indoorFarawayThreshold = 2.5;
};

// The configuration, or the defaults before one is given.
inline const CMMConfig& MMConfigOrDefault(const CMMConfig* c) {
    static const CMMConfig kDefaults;
    return c ? *c : kDefaults;
}

}  // namespace walk_navi
