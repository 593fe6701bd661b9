// Walk plans with indoor routes, written on the wire at test time, and a
// framer for planning replies. Shapes are "zq09mc" Mercator metres near
// Monaco; IndoorLine makes a straight shape that covers a step's distance.
//
// Threads: any thread.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace indoorplan {

inline void Varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}
inline void Tag(std::string& out, int field, int type) { Varint(out, (uint64_t(field) << 3) | uint64_t(type)); }
inline void Int(std::string& out, int field, int v) {
    Tag(out, field, 0);
    Varint(out, static_cast<uint64_t>(static_cast<int64_t>(v)));
}
inline void Bytes(std::string& out, int field, const std::string& b) {
    Tag(out, field, 2);
    Varint(out, b.size());
    out += b;
}
inline void Doubles(std::string& out, int field, const std::vector<double>& v) {
    if (v.empty()) return;
    std::string packed;
    for (double d : v) {
        char raw[8];
        std::memcpy(raw, &d, 8);
        packed.append(raw, 8);
    }
    Bytes(out, field, packed);
}

constexpr int kAbsent = INT_MIN;

struct Poi {
    int type = 1;  // kAbsent: no field
    std::vector<double> location{1.0, 2.0};
    std::string name = "poi";
    int shapeIndex = kAbsent;
    int offset = kAbsent;
};

struct Step {
    std::vector<double> start{1.0, 2.0};
    std::vector<double> end{3.0, 4.0};
    int distance = 10;  // kAbsent: no field
    int duration = 12;
    int type = 1;
    std::string floor = "F1";
    std::string building = "B1";
    std::vector<double> shape;
    std::vector<Poi> pois;
};

struct Leg {
    int distance = kAbsent;
    int duration = kAbsent;
    std::vector<Step> steps;
};

struct Indoor {
    int distance = 60;
    int duration = 70;
    std::vector<Leg> legs;
};

struct Plan {
    // kAbsent: no outdoor route; -1: an outdoor leg without a leg link; else
    // the link's next (the indoor index).
    int outdoorNext = kAbsent;
    std::vector<Indoor> indoor;
};

// Five bound values, then (x, y) from (x0, y0) and one delta of (dx, dy):
// a straight step shape of two points.
inline std::vector<double> Line(double x0, double y0, double dx, double dy) {
    return {0.0, 0.0, 0.0, 0.0, 0.0, x0, y0, dx, dy};
}

// Near Monaco a metre is about 1.38 Mercator metres: a line running north
// of metres * 1.5 covers the step with a little to spare.
inline std::vector<double> NorthLine(double y0, int metres) { return Line(828000.0, y0, 0.0, metres * 1.5); }

inline std::string EncodePoi(const Poi& p) {
    std::string out;
    if (p.type != kAbsent) Int(out, 2, p.type);
    Doubles(out, 3, p.location);
    if (!p.name.empty()) Bytes(out, 4, p.name);
    if (p.shapeIndex != kAbsent) Int(out, 7, p.shapeIndex);
    if (p.offset != kAbsent) Int(out, 8, p.offset);
    return out;
}

inline std::string EncodeStep(const Step& s) {
    std::string out;
    Doubles(out, 1, s.start);
    Doubles(out, 2, s.end);
    if (s.distance != kAbsent) Int(out, 3, s.distance);
    if (s.duration != kAbsent) Int(out, 4, s.duration);
    if (s.type != kAbsent) Int(out, 6, s.type);
    if (!s.floor.empty()) Bytes(out, 7, s.floor);
    Doubles(out, 8, s.shape);
    for (const Poi& p : s.pois) Bytes(out, 9, EncodePoi(p));
    if (!s.building.empty()) Bytes(out, 10, s.building);
    return out;
}

inline std::string Encode(const Plan& plan) {
    std::string out;
    if (plan.outdoorNext != kAbsent) {
        std::string leg;
        if (plan.outdoorNext >= 0) {
            std::string link;
            Int(link, 1, 0);
            Int(link, 2, plan.outdoorNext);
            Bytes(leg, 12, link);
        } else {
            Int(leg, 5, 100);  // a length, no link
        }
        std::string route;
        Bytes(route, 1, leg);
        Bytes(out, 1, route);
    }
    for (const Indoor& in : plan.indoor) {
        std::string route;
        Int(route, 1, in.distance);
        Int(route, 2, in.duration);
        for (const Leg& l : in.legs) {
            std::string leg;
            if (l.distance != kAbsent) Int(leg, 3, l.distance);
            if (l.duration != kAbsent) Int(leg, 4, l.duration);
            for (const Step& s : l.steps) Bytes(leg, 5, EncodeStep(s));
            Bytes(route, 3, leg);
        }
        std::string navi;
        Bytes(navi, 2, route);
        Bytes(out, 5, navi);
    }
    return out;
}

// One leg of steps of the given distances, each a straight line running on
// north from where the one before ended.
inline Plan Steps(const std::vector<int>& distances) {
    Plan plan;
    plan.indoor.resize(1);
    plan.indoor[0].legs.resize(1);
    double y = 5400000.0;
    for (int d : distances) {
        Step s;
        s.distance = d;
        s.shape = NorthLine(y, d);
        y += d * 1.5;
        plan.indoor[0].legs[0].steps.push_back(s);
    }
    return plan;
}

// A framed reply: big-endian head length, the head (part descriptors of
// offset, length and name) and the parts.
inline std::string Frame(const std::vector<std::string>& parts) {
    std::string head, payload;
    for (const std::string& p : parts) {
        std::string d;
        Int(d, 1, static_cast<int>(payload.size()));
        Int(d, 2, static_cast<int>(p.size()));
        Bytes(d, 3, "WalkPlan");
        Bytes(head, 3, d);
        payload += p;
    }
    std::string out;
    const uint32_t n = static_cast<uint32_t>(head.size());
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
    return out + head + payload;
}

}  // namespace indoorplan
