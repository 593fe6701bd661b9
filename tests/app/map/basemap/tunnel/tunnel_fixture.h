// Tunnels and bridge piers in the harness view: tunnel and pier objects of
// a level-18 tile at origin (0, 0), frames of a two-pass layer (the second
// with the deferred shadow pass) in a tilted view, pixels of object points,
// and GPU buffers read back as bytes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/BridgePierDrawObj.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/TunnelDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "support/drawharness/buffers.h"
#include "support/drawharness/drawharness.h"

namespace tunneltest {

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::ReadBack;
using drawharness::View;

struct P {
    float x, y, z;
};

// A tunnel along points with half-widths, height h, gate thickness g and
// gate indices a and b (-1: none).
inline std::shared_ptr<CZVDBGeoTunnel> Tunnel(const std::vector<P>& points, const std::vector<float>& widths, float h = 40.0f,
                                              float g = 2.0f, int a = -1, int b = -1, uint8_t mask = 255) {
    auto t = std::make_shared<CZVDBGeoTunnel>();
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * (points.size() + 1));
    t->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    t->m_nLengthF = bytes;
    t->m_nCount = static_cast<uint16_t>(points.size());
    for (size_t i = 0; i < points.size(); ++i) t->m_pDataF[i] = _VPointF3{points[i].x, points[i].y, points[i].z};
    for (float w : widths) t->m_arrValues.Add(w);
    t->m_fHeight = h;
    t->m_fPortalSize = g;
    t->m_nPortalA = a;
    t->m_nPortalB = b;
    t->m_cViewMask = mask;
    return t;
}

inline std::shared_ptr<CZVDBGeoBridgePier> Pier(float x, float y, float z, float r) {
    auto p = std::make_shared<CZVDBGeoBridgePier>();
    p->m_fX = x;
    p->m_fY = y;
    p->m_fZ = z;
    p->m_fRadius = r;
    p->m_cViewMask = 255;
    return p;
}

// Elements of a buffer (0 for none).
template <typename T>
int Count(const std::shared_ptr<_tavmo_vi::VertexBuffer>& buffer) {
    return buffer ? static_cast<int>(buffer->getBufferLength() / sizeof(T)) : 0;
}

// Draws an object for its own status: centre, level and overlooking.
class At : public CDrawObj {
public:
    At(CDrawObj* obj, const CMapStatus& status) : m_pObj(obj), m_status(status) {
        m_fOrder = obj->m_fOrder;
        m_nGroupKey = obj->m_nGroupKey;
        m_bDeferred = obj->m_bDeferred;
    }
    void Draw(CMapStatus& status, DRAW_TYPE type) override {
        m_status.noDeferredDraw = status.noDeferredDraw;
        m_pObj->Draw(m_status, type);
    }

private:
    CDrawObj* m_pObj;
    CMapStatus m_status;
};

// Channel c (0 red .. 2 blue) of a 0xRRGGBBAA pixel and of a style word.
inline int PixelChannel(uint32_t px, int c) { return static_cast<int>((px >> (24 - 8 * c)) & 0xFF); }
inline int StyleChannel(unsigned word, int c) { return static_cast<int>((word >> (8 * c)) & 0xFF); }
inline bool NearStyle(uint32_t px, unsigned word, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(PixelChannel(px, c) - StyleChannel(word, c)) > tolerance) return false;
    return true;
}

class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        if (!layer) {
            layer = VNew<drawharness::TestDrawLayer>(1, __FILE__, __LINE__, 2);
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(1, view->AddLayer(layer));
            layer->AttachSytleMan(view->control->GetStyle());
            // The purge sweeps vertex data only while the image group holds
            // something: one pinned entry.
            static const uint8_t kPixel[4] = {255, 255, 255, 255};
            auto pin = std::make_shared<_tavmo_vi::VImage>(_tavmo_vi::ImagePixelFormat::RGBA32, 1, 1, kPixel);
            ASSERT_NE(nullptr, layer->AddImageToGroup(CVString("tunnel-test-pin"), pin));
        }
        layer->Clear();
        layer->ReleaseImageRes();
        ASSERT_TRUE(layer->GetRenderEngine());
    }
    void TearDown() override {
        if (layer) {
            layer->Clear();
            layer->ReleaseImageRes();
        }
        Tilt(0.0f);
    }
    void Tilt(float overlooking) {
        if (!view) return;
        CMapStatus s = view->control->GetMapStatus(1);
        s.overlooking = overlooking;
        view->control->SetMapStatus(s, 0, 0, 0);
    }
    static _tavmo_framework::CZVDBID Id() {
        _tavmo_framework::CZVDBID id;
        id.m_nIdKind = 1;
        id.m_cDataLevel = 18;
        id.m_cDrawLevel = 18;
        id.m_cReqLevel = 18;
        id.m_cGroupFirstLevel = 18;
        id.m_rcBound = CVRect(0, 1024, 1024, 0);
        return id;
    }
    // Init, key and Calculate in a level-18 tile; a new draw order per
    // call (part of the key) unless one is given, so tests never share data.
    void Make(CDrawObj& obj, CZVDBGeoLayer& geo, float order = -1.0f) {
        static int next = 100;
        _tavmo_framework::CZVDBID id = Id();
        obj.Init(_VDPoint{0.0, 0.0}, layer, 18, order >= 0.0f ? order : static_cast<float>(next++));
        obj.FormatVBOKey(&id, 18);
        obj.Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
    }
    static CMapStatus Status(float overlooking, float level = 18.0f, double cx = 512.0, double cy = 512.0) {
        CMapStatus s = drawharness::Status(cx, cy, level);
        s.overlooking = overlooking;
        return s;
    }
    // One frame of the objects in pass 1 (with the deferred pass) or pass 0.
    std::unique_ptr<Frame> Draw(const std::vector<CDrawObj*>& objs, const CMapStatus& status, bool deferred = true) {
        Tilt(status.overlooking);
        std::vector<std::unique_ptr<At>> wrapped;
        for (CDrawObj* obj : objs) {
            wrapped.emplace_back(new At(obj, status));
            layer->Add(wrapped.back().get(), deferred ? 1 : 0);
        }
        view->Draw();
        layer->Clear();
        return std::unique_ptr<Frame>(new Frame(view->surface));
    }
    // The local pixel (x right, y up) of tile point (x, y, z) as the last
    // frame drew it for status.
    static bool Project(const CMapStatus& status, float x, float y, float z, int& px, int& py) {
        std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer ? layer->GetRenderEngine() : nullptr;
        if (!engine || !engine->m_camera) return false;
        _tavmo_vi::RenderMatrix model;
        CLineDrawObj::TileMatrix(_VDPoint{0.0, 0.0}, 18, status, model);
        float m[16];
        engine->m_camera->getMVPMatrix(model, m);
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        if (!(cw > 0.0f)) return false;
        px = static_cast<int>(std::lround((cx / cw + 1.0f) * 0.5f * drawharness::kSize - 0.5f));
        py = static_cast<int>(std::lround((cy / cw + 1.0f) * 0.5f * drawharness::kSize - 0.5f));
        return px >= 0 && py >= 0 && px < drawharness::kSize && py < drawharness::kSize;
    }
    static int Refs(const CVString& key) {
        CVertexDataBase* d = layer->RetainVertexData(key);
        if (!d) return 0;
        layer->ReleaseVertexData(key);
        return d->m_nRefCount;
    }

    View* view = nullptr;
    static drawharness::TestDrawLayer* layer;
};

inline drawharness::TestDrawLayer* TunnelTest::layer = nullptr;

}  // namespace tunneltest
