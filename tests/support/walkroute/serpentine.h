// A serpentine walking route for matching checks: km rows of 1 km, 250 m
// apart, joined by 250 m links north; links of 50 m with 2-12 points
// (seeded). Fixes follow the route at 1.4 m/s, 1 Hz, with Gaussian noise of
// 10 m on each axis. BruteForce scores every link from an index on with
// CRouteMatch::MatchLink and keeps the first of the lowest scores.
//
// Threads: one instance per thread.
#pragma once

#include <random>
#include <vector>

#include "app/walk/guidance/map_match/walk_routematch.h"
#include "route_builder.h"

namespace walkroute {

struct Serpentine {
    walkroute::RouteBuilder b;
    CRoute* route = nullptr;
    std::vector<const CRPLink*> links;
    std::vector<_NE_GPS_Result_t> fixes;

    explicit Serpentine(int km) {
        std::mt19937 rng(42);
        std::vector<std::pair<double, double>> path;  // metres
        b.AddLeg();
        double north = 0.0;
        for (int row = 0; row < km; ++row) {
            b.AddStep();
            bool east = row % 2 == 0;
            for (int l = 0; l < 20; ++l) {
                int pts = 2 + static_cast<int>(rng() % 11);
                std::vector<std::pair<double, double>> m;
                for (int i = 0; i < pts; ++i) {
                    double along = l * 50.0 + 50.0 * i / (pts - 1);
                    m.push_back({east ? along : 1000.0 - along, north});
                }
                b.AddLink(m);
                path.insert(path.end(), m.begin(), m.end());
            }
            if (row + 1 < km) {
                double x = east ? 1000.0 : 0.0;
                for (int l = 0; l < 5; ++l) {
                    b.AddLink({{x, north + l * 50.0}, {x, north + (l + 1) * 50.0}});
                }
                north += 250.0;
            }
        }
        route = b.Finish();
        links = walkroute::LinksInOrder(*route);
        std::normal_distribution<double> noise(0.0, 10.0);
        unsigned tick = 1000;
        for (const CRPLink* link : links) {
            for (int i = 0; i + 1 < link->GetShapePointCnt(); ++i) {
                _NE_Pos_t a{}, c{};
                link->GetShapePointByIdx(static_cast<unsigned>(i), a);
                link->GetShapePointByIdx(static_cast<unsigned>(i + 1), c);
                double len = CGeoMath::Geo_EarthDistance(a, c);
                double course = CGeoMath::Geo_VectorAngle(a, c);
                for (double s = 0.0; s < len; s += 1.4) {
                    _NE_Pos_t p = CGeoMath::Geo_InterpolatePoint(a, c, s / len);
                    _NE_GPS_Result_t f{};
                    f.fix.pos.x = p.x + noise(rng) / 85000.0;
                    f.fix.pos.y = p.y + noise(rng) / 110574.0;
                    f.fix.course = static_cast<float>(course);
                    f.fix.speed = 1.4f;
                    f.fix.tick = (tick += 1000);
                    fixes.push_back(f);
                }
            }
        }
    }
    ~Serpentine() { NDelete(route); }
};

// Best of every link from index `from` on (the matcher never goes back
// behind its previous match), scored by MatchLink, first of equal scores.
inline _MM_MatchLink_Info_t BruteForce(CRouteMatch& scorer, const std::vector<const CRPLink*>& links, size_t from,
                                       const _NE_GPS_Result_t& fix) {
    _MM_MatchLink_Info_t best{};
    best.score = 1e300;
    for (size_t i = from; i < links.size(); ++i) {
        _MM_MatchLink_Info_t info{};
        if (scorer.MatchLink(fix, links[i], info) && info.score < best.score) best = info;
    }
    return best;
}

inline size_t IndexOf(const std::vector<const CRPLink*>& links, const _Route_ShapeID_t& id) {
    for (size_t i = 0; i < links.size(); ++i) {
        _Route_LinkID_t l{};
        links[i]->GetLinkIDEx(l);
        if (l.legIdx == id.legIdx && l.stepIdx == id.stepIdx && l.linkIdx == id.linkIdx) return i;
    }
    return 0;
}

}  // namespace walkroute
