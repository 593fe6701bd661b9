// The style scene of the style benchmarks: 2,000 records (400 each of line,
// surface, icon, font and 3D surface) over 20 levels of 1,000 style ids with
// one to three draw ids each, as the bytes of a style file.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/map/style/StyleInterface.h"
#include "vi/vos/VMem.h"
#include "vitest/pb_writer.h"

namespace stylebench {

constexpr int kRecords = 2000;
constexpr int kLevels = 20;
constexpr int kStyles = 1000;

typedef std::vector<std::vector<std::pair<uint32_t, std::vector<uint32_t>>>> Levels;

// Kind of draw id d.
inline EMAPDISSTYLE KindOf(uint32_t d) {
    static const EMAPDISSTYLE kinds[] = {MAPDIS_LINE, MAPDIS_SURFACE, MAPDIS_ICON, MAPDIS_FONT, MAPDIS_SURFACE3D};
    return kinds[d % 5];
}

// Draws the level lists from rng into levels; the scene file's bytes.
inline std::string SceneBytes(std::mt19937& rng, Levels& levels) {
    levels.assign(kLevels, {});
    for (auto& level : levels) {
        for (uint32_t s = 0; s < kStyles; ++s) {
            std::vector<uint32_t> ids(1 + rng() % 3);
            for (uint32_t& id : ids) id = rng() % kRecords;
            level.emplace_back(s, ids);
        }
    }
    vdtest::Pb scene, head, body;
    head.U(1, 1).U(3, 0xFFEEDDCCu);
    scene.Msg(1, head);
    for (const auto& level : levels) {
        vdtest::Pb l;
        for (const auto& cell : level) {
            vdtest::Pb c;
            c.U(1, cell.first).Packed(2, cell.second);
            l.Msg(1, c);
        }
        scene.Msg(2, l);
    }
    for (uint32_t d = 0; d < kRecords; ++d) {
        vdtest::Pb s;
        s.U(1, d);
        switch (KindOf(d)) {
            case MAPDIS_LINE:
                s.U(3, 0xFF0000FFu).U(5, 3).Bytes(13, "line");
                body.Msg(4, s);
                break;
            case MAPDIS_SURFACE:
                s.U(2, d).Bytes(5, "area");
                body.Msg(5, s);
                break;
            case MAPDIS_ICON:
                s.Bytes(4, "icon").U(8, 150);
                body.Msg(1, s);
                break;
            case MAPDIS_FONT:
                s.U(2, 0xFF000000u).U(5, 14);
                body.Msg(2, s);
                break;
            default:
                s.U(3, 100).Bytes(9, "wall");
                body.Msg(6, s);
                break;
        }
    }
    scene.Msg(3, body);
    return scene.b;
}

// Whether run() allocated through CVMem: a pending allocation failure
// survives it only if nothing was allocated.
template <typename Run>
bool Allocates(Run run) {
    CVMem::SetFailAfter(1);
    run();
    void* probe = CVMem::Allocate(1, __FILE__, __LINE__);
    CVMem::SetFailAfter(0);
    if (!probe) return false;
    CVMem::Deallocate(probe);
    return true;
}

}  // namespace stylebench
