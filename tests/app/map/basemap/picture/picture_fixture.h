// Tile pictures in the harness view: raster images of type-9 layers and
// building models of type-25 layers, made in memory from encoded pictures
// (PNG written by the host's writer, JPEG by cjpeg at build time).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/GridImageDrawObj.h"
#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBuilding3D.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "support/drawharness/drawharness.h"
#include "support/vitest/process_tmp.h"
#include "support/vitest/wait.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

namespace picturetest {

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::View;

// A picture of w x h in one colour (0xRRGGBBAA).
inline host::Image Solid(int w, int h, uint32_t colour) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i)
        image.rgba.insert(image.rgba.end(), {static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour >> 16),
                                             static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)});
    return image;
}

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0x00FF00FFu;
constexpr uint32_t kBlue = 0x0000FFFFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFF00FFu;

// n x n, top left red, top right green, bottom left blue, bottom right white.
inline host::Image Quadrants(int n) {
    host::Image image = Solid(n, n, kRed);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const uint32_t c = y < n / 2 ? (x < n / 2 ? kRed : kGreen) : (x < n / 2 ? kBlue : kWhite);
            for (int k = 0; k < 4; ++k)
                image.rgba[static_cast<size_t>((y * n + x) * 4 + k)] = static_cast<uint8_t>(c >> (24 - 8 * k));
        }
    }
    return image;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The PNG file of image, as the host's writer makes it.
inline std::vector<unsigned char> Png(const host::Image& image) {
    static int n = 0;
    const std::string path = vitest::ProcessTempDir() + "picture_" + std::to_string(n++) + ".png";
    if (!host::WritePng(path, image)) return {};
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::remove(path.c_str());
    return bytes;
}

inline std::shared_ptr<_tavmo_vi::VImage> Decode(const std::vector<unsigned char>& bytes) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    if (bytes.empty() ||
        !_tavmo_vi::ImageDecoder::DecodeMemory(bytes.data(), static_cast<unsigned>(bytes.size()), image.get(), nullptr))
        return nullptr;
    return image;
}

inline std::shared_ptr<CZVDBGeoImage> GeoImage(const host::Image& picture, short x, short y) {
    auto geo = std::make_shared<CZVDBGeoImage>();
    geo->SetImage(Decode(Png(picture)));
    geo->m_nParamA = x;
    geo->m_nParamB = y;
    return geo;
}

// A vertex of a model: position and normal.
struct ModelVertex {
    _VPointF3 p;
    _VPointF3 n;
    _VPointF2 uv;
};

// A flat square facing up (two triangles, counter-clockwise seen from
// above, as outward faces are wound) at height z.
inline void Square(std::vector<ModelVertex>& out, float x0, float y0, float x1, float y1, float z) {
    const _VPointF3 up{0.0f, 0.0f, 1.0f};
    auto v = [&](float x, float y, float u, float w) { out.push_back({{x, y, z}, up, {u, w}}); };
    v(x0, y0, 0, 1), v(x1, y0, 1, 1), v(x1, y1, 1, 0);
    v(x0, y0, 0, 1), v(x1, y1, 1, 0), v(x0, y1, 0, 0);
}

// A closed box of 12 triangles wound as Square: top, bottom and four walls.
inline std::vector<ModelVertex> Cube(float x0, float y0, float x1, float y1, float h) {
    std::vector<ModelVertex> out;
    Square(out, x0, y0, x1, y1, h);
    auto tri = [&](_VPointF3 a, _VPointF3 b, _VPointF3 c, _VPointF3 n) {
        out.push_back({a, n, {0, 0}});
        out.push_back({b, n, {0, 0}});
        out.push_back({c, n, {0, 0}});
    };
    auto quad = [&](_VPointF3 a, _VPointF3 b, _VPointF3 c, _VPointF3 d, _VPointF3 n) {
        tri(a, b, c, n);
        tri(a, c, d, n);
    };
    const _VPointF3 p[8] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0},
                            {x0, y0, h}, {x1, y0, h}, {x1, y1, h}, {x0, y1, h}};
    quad(p[0], p[3], p[2], p[1], {0, 0, -1});
    quad(p[0], p[1], p[5], p[4], {0, -1, 0});
    quad(p[1], p[2], p[6], p[5], {1, 0, 0});
    quad(p[2], p[3], p[7], p[6], {0, 1, 0});
    quad(p[3], p[0], p[4], p[7], {-1, 0, 0});
    return out;
}

// A sub-mesh: vertices [first, last] with a texture index (-1 none).
struct Mesh {
    int first;
    int last;
    int texture;
};

// A building as the tile reader leaves it. An empty picture is a texture
// slot without data; withCoords gives one texture pair per vertex.
inline std::shared_ptr<CZVDBGeoBuilding3D> Building(const CVString& uid, const std::vector<ModelVertex>& vertices,
                                                    const std::vector<Mesh>& meshes,
                                                    const std::vector<std::vector<unsigned char>>& textures = {},
                                                    bool withCoords = false) {
    auto b = std::make_shared<CZVDBGeoBuilding3D>();
    b->m_strUid = uid;
    const size_t bytes = vertices.size() * sizeof(_VPointF3);
    if (bytes) {
        b->m_pVertices = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
        b->m_pNormals = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
        for (size_t i = 0; i < vertices.size(); ++i) {
            b->m_pVertices[i] = vertices[i].p;
            b->m_pNormals[i] = vertices[i].n;
        }
    }
    b->m_nVertexCount = static_cast<int32_t>(vertices.size());
    b->m_nVertexBytes = static_cast<int32_t>(bytes);
    for (const Mesh& m : meshes) {
        auto* mesh = VNew<CZVDBGeoSubMesh>(1, __FILE__, __LINE__);
        mesh->m_nStart = m.first;
        mesh->m_nEnd = m.last;
        mesh->m_nTextureIndex = m.texture;
        b->m_arrSubMeshes.Add(mesh);
    }
    for (const std::vector<unsigned char>& picture : textures) {
        auto* texture = VNew<CZVDBGeoTexture>(1, __FILE__, __LINE__);
        if (!picture.empty()) {
            texture->m_pData = static_cast<unsigned char*>(CVMem::Allocate(picture.size(), __FILE__, __LINE__));
            std::copy(picture.begin(), picture.end(), texture->m_pData);
            texture->m_nDataLength = static_cast<int32_t>(picture.size());
        }
        b->m_arrTextures.Add(texture);
    }
    if (withCoords)
        for (const ModelVertex& v : vertices) b->m_vecTexCoords.push_back(v.uv);
    return b;
}

// Channel c (0 red .. 2 blue) of a 0xRRGGBBAA pixel and of a style word.
inline int PixelChannel(uint32_t px, int c) { return static_cast<int>((px >> (24 - 8 * c)) & 0xFF); }
inline int StyleChannel(unsigned word, int c) { return static_cast<int>((word >> (8 * c)) & 0xFF); }

// The pixel of a style colour lit by a face facing up, blended over the
// magenta clear colour with alpha a.
inline int LitChannel(unsigned word, int c, float a) {
    const float light = 0.98f + 0.23f * 2.0f / std::sqrt(5.0f);  // n . eye = 2 / sqrt(5), normalised
    const float lit = std::min(255.0f, static_cast<float>(StyleChannel(word, c)) * light);
    const int bg = PixelChannel(drawharness::kMagenta, c);
    return static_cast<int>(std::lround(lit * a + bg * (1.0f - a)));
}

// Draws an object for its own status, centred on (cx, cy) at level.
class At : public CDrawObj {
public:
    At(CDrawObj* obj, double cx, double cy, float level) : m_pObj(obj), m_status(drawharness::Status(cx, cy, level)) {
        m_fOrder = obj->m_fOrder;
        m_nGroupKey = obj->m_nGroupKey;
    }
    void Draw(CMapStatus& status, DRAW_TYPE type) override {
        m_status.noDeferredDraw = status.noDeferredDraw;
        m_pObj->Draw(m_status, type);
    }

private:
    CDrawObj* m_pObj;
    CMapStatus m_status;
};

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        if (!layer) {
            layer = _tavmo_vi::VNew<drawharness::TestDrawLayer>(1, __FILE__, __LINE__);
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(1, view->AddLayer(layer));
            layer->AttachSytleMan(view->control->GetStyle());
        }
        layer->Clear();
        layer->ReleaseImageRes();
        ASSERT_TRUE(layer->GetRenderEngine());
        CModelDrawObj::SetFocusUid(CVString(""));
        CModelDrawObj::SetSearchFocusUid(CVString(""));
    }
    void TearDown() override {
        layer->Clear();
        layer->ReleaseImageRes();
        CModelDrawObj::SetFocusUid(CVString(""));
        CModelDrawObj::SetSearchFocusUid(CVString(""));
    }
    // Draws obj alone in one frame of the view, centred on (cx, cy).
    void DrawAlone(CDrawObj& obj, double cx = 512.0, double cy = 512.0, float level = 18.0f) {
        At at(&obj, cx, cy, level);
        layer->Clear();
        layer->Add(&at);
        view->Draw();
        layer->Clear();
    }
    // The surface-3D record of a style at level 18, or null.
    const tagMapDisSurface3DStyle* Record(unsigned style) {
        const auto* r = static_cast<const tagMapDisStyle*>(
            layer->GetStyle()->GetResParam(style, 18, MAPDIS_SURFACE3D, layer->GetSceneMode()));
        return r && r->nKind == MAPDIS_SURFACE3D ? static_cast<const tagMapDisSurface3DStyle*>(r) : nullptr;
    }
    // A model of building at origin (0, 0), level 18.
    void Make(CModelDrawObj& model, CZVDBGeoBuilding3D& building, const tagMapDisSurface3DStyle* style,
              const tagMapDisSurface3DStyle* focus) {
        model.Init(_VDPoint{0.0, 0.0}, layer, 18, 10.0f);
        model.Calculate(&building, style, focus, CVString("k"));
    }
    // The group's count of key (0 when absent).
    int GroupCount(const CVString& key) {
        const ImageTextrueRes* e = layer->GetImageFromGroup(key);
        return e ? e->refCount : 0;
    }

    View* view = nullptr;
    static drawharness::TestDrawLayer* layer;
};

inline drawharness::TestDrawLayer* PictureTest::layer = nullptr;

}  // namespace picturetest
