// The fixture the frame suites share: the harness view and one draw layer
// per suite (made once with two passes, kept in the view, with the view's
// style), emptied around every test; and the creation sequence of one
// object in a level-18 tile.
//
// Threads: the GL thread only (the one that opened the view).
#pragma once

#include <gtest/gtest.h>

#include <type_traits>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "support/drawharness/drawharness.h"

namespace drawharness {

// The id of a level-18 tile of kind over bound.
inline _tavmo_framework::CZVDBID TileId(const CVRect& bound = CVRect(0, 1024, 1024, 0), int kind = 1) {
    _tavmo_framework::CZVDBID id;
    id.m_nIdKind = kind;
    id.m_cDataLevel = 18;
    id.m_cReqLevel = 18;
    id.m_cGroupFirstLevel = 18;
    id.m_rcBound = bound;
    return id;
}

// Init at the bound's bottom left with order, FormatVBOKey and Calculate of
// geo, all at level 18.
inline void MakeInTile(CDrawObj& obj, CBaseLayer* layer, _tavmo_framework::CZVDBGeoLayer& geo, float order,
                       const CVRect& bound = CVRect(0, 1024, 1024, 0)) {
    _tavmo_framework::CZVDBID id = TileId(bound);
    obj.Init(_VDPoint{static_cast<double>(bound.left), static_cast<double>(bound.bottom)}, layer, 18, order);
    obj.FormatVBOKey(&id, 18);
    obj.Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
}

// Suite: the deriving fixture (each suite gets its own layer). Layer: a
// TestDrawLayerT, made with two passes unless it makes its own.
template <class Suite, class Layer = TestDrawLayer>
class FrameSuite : public ::testing::Test {
protected:
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        if (!layer) {
            layer = NewLayer();
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(1, view->AddLayer(layer));
            layer->AttachSytleMan(view->control->GetStyle());
        }
        layer->Clear();
    }
    void TearDown() override {
        if (layer) layer->Clear();
    }

    View* view = nullptr;
    static inline Layer* layer = nullptr;

private:
    static Layer* NewLayer() {
        if constexpr (std::is_constructible<Layer, int>::value)
            return _tavmo_vi::VNew<Layer>(1, __FILE__, __LINE__, 2);
        else
            return _tavmo_vi::VNew<Layer>(1, __FILE__, __LINE__);
    }
};

}  // namespace drawharness
