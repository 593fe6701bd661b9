// A style engine for composed-label tests and benchmarks: label
// descriptions, point and font styles by id, and the PNG and GIF files of one
// directory (vitest::FakeStyleEngine).
//
// Threads: the maps are filled before use and then only read.
#pragma once

#include <map>
#include <string>

#include "app/map/style/StyleExtension.h"
#include "app/map/style/StyleInterface.h"
#include "support/vitest/fake_style.h"

namespace navilabel {

class LabelStyle : public vitest::FakeStyleEngine {
public:
    using vitest::FakeStyleEngine::FakeStyleEngine;
    void* GetLabelDesParam(int id) override {
        ++labelQueries;
        auto it = labels.find(id);
        return it == labels.end() ? nullptr : &it->second;
    }
    void* GetPointDrawParam(int id) override {
        auto it = points.find(id);
        return it == points.end() ? nullptr : &it->second;
    }
    void* GetFontDrawParam(int id) override {
        auto it = fonts.find(id);
        return it == fonts.end() ? nullptr : &it->second;
    }
    void* GetLineDrawParam(int id) override {
        auto it = lines.find(id);
        return it == lines.end() ? nullptr : &it->second;
    }
    // A line style: colour 0xAABBGGRR, width in pixels, texture point style (0 none).
    void AddLine(int id, uint32_t colour, int width, int textureStyle = 0) {
        _tavmo_vi::tagLineStyle s{};
        s.nId = id;
        s.clrLine = colour;
        s.nWeight = width;
        s.nDashStyle = textureStyle;
        lines[id] = s;
    }
    void AddPoint(int id, const char* image) {
        tagMapDisIconStyle s;
        s.nId = id;
        s.nKind = MAPDIS_ICON;
        s.strImage = CVString(image);
        s.nOne = 1;
        points[id] = s;
    }
    void AddLabel(int id, int pointId, int arrowDir, int ox, int oy, int l, int t, int r, int b) {
        tagMapLabelDes d;
        d.nId = id;
        d.nPointId = pointId;
        d.nArrowDir = arrowDir;
        d.nOx = ox;
        d.nOy = oy;
        d.nLeft = l;
        d.nTop = t;
        d.nRight = r;
        d.nBottom = b;
        labels[id] = d;
    }

    std::map<int, tagMapLabelDes> labels;
    std::map<int, tagMapDisIconStyle> points;
    std::map<int, tagMapDisFontStyle> fonts;
    std::map<int, _tavmo_vi::tagLineStyle> lines;
    int labelQueries = 0;
};

}  // namespace navilabel
