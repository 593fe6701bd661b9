// A style engine for composed-label tests and benchmarks: label
// descriptions, point and font styles by id, and the PNG and GIF files of one
// directory (vitest::FakeStyleEngine).
//
// Threads: the maps are filled before use and then only read.
#pragma once

#include <map>
#include <string>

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
    int labelQueries = 0;
};

}  // namespace navilabel
