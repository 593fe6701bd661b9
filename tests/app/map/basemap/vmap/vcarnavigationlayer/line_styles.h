// Line styles for the car navigation suites over a style of point images:
// id, colour (red in the low byte), width in pixels and texture style id.
#pragma once

#include <cstdint>
#include <map>

#include "app/map/style/StyleExtension.h"

namespace carnavitest {

template <class Points>
class WithLineStyles : public Points {
public:
    void Line(int id, uint32_t colour, int width, int textureStyle = 0) {
        _tavmo_vi::tagLineStyle& l = m_lines[id];
        l = _tavmo_vi::tagLineStyle{};
        l.nId = id;
        l.clrLine = colour;
        l.nWeight = width;
        l.nDashStyle = textureStyle;
    }
    void* GetLineDrawParam(int id) override {
        auto it = m_lines.find(id);
        return it == m_lines.end() ? nullptr : &it->second;
    }

private:
    std::map<int, _tavmo_vi::tagLineStyle> m_lines;
};

}  // namespace carnavitest
