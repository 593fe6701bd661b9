// Painting of controls: texture lookup and the plain, nine-grid and point-9
// quads, drawn through the layer's texture renderer.
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/popupui/ControlUI.h"
#include "app/map/popupui/PopHttpDownloadFinishNotify.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/texture_renderer.h"

namespace _tavmo_framework {

namespace {

// The style resource whose parameters make a popup image's texture.
constexpr unsigned int kPopupTextureResource = 154;
constexpr unsigned int kPopupTextureLevel = 18;

// One quad from screen edges and texture edges; corners in the given order
// of (left|right, upper|lower) pairs.
PopQuad Cell(float left, float right, float upper, float lower, float u0, float u1, float vUpper, float vLower,
             bool upperFirst) {
    PopQuad q;
    if (upperFirst) {
        // upper-left, lower-left, lower-right, upper-right
        q.v[0] = {left, upper, 0.0f};
        q.t[0] = {u0, vUpper};
        q.v[1] = {left, lower, 0.0f};
        q.t[1] = {u0, vLower};
        q.v[2] = {right, lower, 0.0f};
        q.t[2] = {u1, vLower};
        q.v[3] = {right, upper, 0.0f};
        q.t[3] = {u1, vUpper};
    } else {
        // lower-left, upper-left, upper-right, lower-right
        q.v[0] = {left, lower, 0.0f};
        q.t[0] = {u0, vLower};
        q.v[1] = {left, upper, 0.0f};
        q.t[1] = {u0, vUpper};
        q.v[2] = {right, upper, 0.0f};
        q.t[2] = {u1, vUpper};
        q.v[3] = {right, lower, 0.0f};
        q.t[3] = {u1, vLower};
    }
    return q;
}

// Point-9 lines along one axis: offsets from the start edge and texture
// lines. extent: the control's size; recorded: the image's recorded size.
void StretchLines(const _tavmo_vi::CVArray<short, short>& list, int extent, int recorded, float imageSize,
                  float textureSize, std::vector<float>& lines, std::vector<float>& tex) {
    int n = list.GetSize() & ~1;
    if (n > 4) n = 4;
    const float e = static_cast<float>(extent - recorded);
    lines.clear();
    tex.clear();
    lines.push_back(0.0f);
    tex.push_back(0.0f);
    if (e < 1.0f || n < 2) {
        lines.push_back(static_cast<float>(recorded));
        tex.push_back(imageSize / textureSize);
        return;
    }
    const float a = list[0], b = list[1];
    if (n == 2) {
        lines.insert(lines.end(), {a, b + e, static_cast<float>(extent)});
        tex.insert(tex.end(), {a / textureSize, b / textureSize, imageSize / textureSize});
        return;
    }
    const float c = list[2], d = list[3];
    const float total = (b - a) + (d - c);
    // Two empty ranges share the extra width evenly instead of dividing by 0.
    const float s = total != 0.0f ? (b - a) / total : 0.5f;
    lines.insert(lines.end(), {a, b + e * s, c + e * s, d + e, static_cast<float>(extent)});
    tex.insert(tex.end(),
               {a / textureSize, b / textureSize, c / textureSize, d / textureSize, imageSize / textureSize});
}

}  // namespace

void CControlUI::BuildImageQuads(int mode, const tagRECT& rc, const PopImage& image, const PopTextureSize& size,
                                 std::vector<PopQuad>& out) {
    out.clear();
    if (size.textureWidth <= 0.0f || size.textureHeight <= 0.0f) return;
    const float left = static_cast<float>(rc.left);
    const float right = static_cast<float>(rc.right);
    const float top = static_cast<float>(rc.top);
    const float bottom = static_cast<float>(rc.bottom);
    const float w = size.width, h = size.height, tw = size.textureWidth, th = size.textureHeight;
    if (mode == 2) {
        const float x1 = image.area[0], x2 = image.area[1], y1 = image.area[2], y2 = image.area[3];
        const float width = static_cast<float>(std::abs(rc.right - rc.left));
        const float rw = static_cast<float>(image.width), rh = static_cast<float>(image.height);
        const float cols[4] = {left, left + x1, left + x1 + (width - x1 - (rw - x2)),
                               left + x1 + (width - x1 - (rw - x2)) + (w - x2)};
        const float rows[4] = {top, top - y1, bottom + (rh - y2), bottom + (rh - y2) - (h - y2)};
        const float us[4] = {0.0f, x1 / tw, x2 / tw, w / tw};
        const float vs[4] = {0.0f, y1 / th, y2 / th, h / th};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                out.push_back(
                    Cell(cols[c], cols[c + 1], rows[r], rows[r + 1], us[c], us[c + 1], vs[r], vs[r + 1], false));
            }
        }
        return;
    }
    if (mode == 1) {
        std::vector<float> xs, us, ys, vs;
        StretchLines(image.scaleX, std::abs(rc.right - rc.left), image.width, w, tw, xs, us);
        StretchLines(image.scaleY, std::abs(rc.top - rc.bottom), image.height, h, th, ys, vs);
        for (size_t r = 0; r + 1 < ys.size(); ++r) {
            for (size_t c = 0; c + 1 < xs.size(); ++c) {
                out.push_back(Cell(left + xs[c], left + xs[c + 1], top - ys[r], top - ys[r + 1], us[c], us[c + 1],
                                   vs[r], vs[r + 1], true));
            }
        }
        return;
    }
    out.push_back(Cell(left, right, top, bottom, 0.0f, w / tw, 0.0f, h / th, false));
}

ImageTextrueRes* CControlUI::GetImageTextrueRes(CBaseLayer* layer, const PopImage& image) {
    if (layer == nullptr || image.name.IsEmpty()) return nullptr;
    if (image.source == 2) return nullptr;  // file images are never loaded
    const EMAPSCENE scene = layer->GetSceneMode();
    IVStyleInterface* style = layer->GetStyle();
    ImageTextrueRes* res = nullptr;
    if (image.source == 1) {
        CPopHttpDownloadFinishNotify* remote = CPopHttpDownloadFinishNotify::GetInstance();
        remote->RequestImage(image.name);
        res = remote->getImageTextrueRes(image.name, layer);
        if (res == nullptr) return nullptr;
    } else {
        res = layer->GetImageFromGroup(image.name);
        if (res == nullptr) {
            if (style == nullptr) return nullptr;
            std::shared_ptr<_tavmo_vi::VImage> loaded;
            if (!style->LoadImage(image.name, loaded, scene) || !loaded) return nullptr;
            res = layer->AddImageToGroup(image.name, loaded);
            if (res == nullptr) return nullptr;
        }
    }
    if (res->texture) return res;
    void* param = style != nullptr ? style->GetResParam(kPopupTextureResource, kPopupTextureLevel,
                                                        static_cast<EMAPDISSTYLE>(0), scene)
                                   : nullptr;
    if (param == nullptr) return res;
    return layer->AttachTextrueToGroup(image.name, static_cast<tagMapDisStyle*>(param), nullptr, scene);
}

namespace {

void DrawQuads(CBaseLayer* layer, ImageTextrueRes* res, const std::vector<PopQuad>& quads, const float* matrix) {
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = layer->GetTextureRenderer();
    if (!renderer || !res->texture) return;
    for (const PopQuad& q : quads) renderer->Draw(res->texture, q.v, q.t, 4, matrix);
}

PopTextureSize SizeOf(const ImageTextrueRes& res) {
    return PopTextureSize{static_cast<float>(res.width), static_cast<float>(res.height),
                          static_cast<float>(res.textureWidth), static_cast<float>(res.textureHeight)};
}

}  // namespace

void CControlUI::PaintImage(CBaseLayer* layer, const float* matrix, PopImage image) {
    if (layer == nullptr || image.name.IsEmpty()) return;
    ImageTextrueRes* res = GetImageTextrueRes(layer, image);
    if (res == nullptr) return;
    std::vector<PopQuad> quads;
    BuildImageQuads(0, m_rcItem, image, SizeOf(*res), quads);
    DrawQuads(layer, res, quads, matrix);
}

void CControlUI::Paint9ggImage(CBaseLayer* layer, const float* matrix, PopImage image) {
    if (layer == nullptr || image.name.IsEmpty()) return;
    ImageTextrueRes* res = GetImageTextrueRes(layer, image);
    if (res == nullptr) return;
    std::vector<PopQuad> quads;
    BuildImageQuads(2, m_rcItem, image, SizeOf(*res), quads);
    DrawQuads(layer, res, quads, matrix);
}

void CControlUI::PaintPonit9Image(CBaseLayer* layer, const float* matrix, PopImage image) {
    if (layer == nullptr || image.name.IsEmpty()) return;
    ImageTextrueRes* res = GetImageTextrueRes(layer, image);
    if (res == nullptr) return;
    std::vector<PopQuad> quads;
    BuildImageQuads(1, m_rcItem, image, SizeOf(*res), quads);
    DrawQuads(layer, res, quads, matrix);
}

void CControlUI::PaintBkImage(CBaseLayer* layer, const float* matrix) {
    if (layer == nullptr || m_bkImage.name.IsEmpty()) return;
    if (m_bkImage.mode == 1) {
        PaintPonit9Image(layer, matrix, m_bkImage);
    } else if (m_bkImage.mode == 2) {
        Paint9ggImage(layer, matrix, m_bkImage);
    } else {
        PaintImage(layer, matrix, m_bkImage);
    }
}

void CControlUI::PaintForeImage(CBaseLayer* layer, const float* matrix) {
    if (layer == nullptr || m_foreImage.name.IsEmpty()) return;
    if (m_foreImage.mode == 1) {
        PaintPonit9Image(layer, matrix, m_foreImage);
    } else if (m_foreImage.mode == 2) {
        Paint9ggImage(layer, matrix, m_foreImage);
    } else {
        PaintImage(layer, matrix, m_foreImage);
    }
}

void CControlUI::PaintText(CBaseLayer*, const float*) {}

bool CControlUI::DoPaint(CBaseLayer* layer, const float* imageMatrix, const float* textMatrix) {
    if (layer == nullptr) return false;
    if (m_visibility == kPopVisible) {
        CPopHttpDownloadFinishNotify::GetInstance()->setLayer(layer);
        PaintBkImage(layer, imageMatrix);
        PaintForeImage(layer, imageMatrix);
        PaintText(layer, textMatrix);
    }
    return true;
}

}  // namespace _tavmo_framework
