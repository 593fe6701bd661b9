#include "app/map/basemap/common/XmlPopView.h"

#include <memory>

#include "app/map/popupui/DialogBuilder.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CControlUI;
using _tavmo_framework::CDialogBuilder;
using _tavmo_framework::kPopVisible;
using _tavmo_framework::sPOIMark;
using _tavmo_framework::tagRECT;
using _tavmo_framework::tagSIZE;
using _tavmo_vi::CVString;

namespace {

constexpr EMAPDISSTYLE kIconStyle = static_cast<EMAPDISSTYLE>(0);
constexpr EMAPDISSTYLE kTextStyle = static_cast<EMAPDISSTYLE>(4);

std::shared_ptr<_tavmo_vi::RenderCamera> CameraOf(CBaseLayer* layer) {
    if (layer == nullptr) return nullptr;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    return engine ? engine->m_camera : nullptr;
}

}  // namespace

CXmlPopView::CXmlPopView() = default;

CXmlPopView::~CXmlPopView() { _tavmo_vi::VDelete(m_root); }

void CXmlPopView::Reset() {
    _tavmo_vi::VDelete(m_root);
    m_root = nullptr;
    m_templateId.Empty();
    m_templateName.Empty();
}

bool CXmlPopView::buildPopViewByTemplete(IVStyleInterface* style, const CVString& templateId,
                                         const CVString& templateName, EMAPSCENE scene) {
    Reset();
    if (style == nullptr) return false;
    unsigned char* buffer = nullptr;
    if (!style->LoadXml(templateName, &buffer, scene) || buffer == nullptr) {
        _tavmo_vi::CVMem::Deallocate(buffer);
        return false;
    }
    CControlUI* root = nullptr;
    {
        CDialogBuilder builder;
        root = builder.Create(reinterpret_cast<const char*>(buffer));
    }
    _tavmo_vi::CVMem::Deallocate(buffer);
    if (root == nullptr) return false;
    m_root = root;
    m_templateId = templateId;
    m_templateName = templateName;
    return true;
}

CControlUI* CXmlPopView::findViewByName(const CVString& name) {
    return m_root != nullptr ? m_root->findViewByName(name) : nullptr;
}

void CXmlPopView::AnchorOffsets(int iconHeight, int textHeight, float scale, int anchor, int& g, int& f) {
    g = f = 0;
    if (iconHeight >= 0) {
        g = static_cast<int>(static_cast<float>(iconHeight) * scale * 0.5f);
        if (anchor == 1 || anchor == 5 || anchor == 6) {
            f = -g;
        } else if (anchor == 2 || anchor == 4 || anchor == 7) {
            f = g;
        }
    } else if (textHeight >= 0) {
        g = static_cast<int>(static_cast<float>(textHeight) * scale * 0.5f);
    }
}

void CXmlPopView::PlaceAbovePoint(CControlUI* root, int w, int h, int g, int f) {
    root->reverseY(f + h + g);
    root->offsetX(w);
}

bool CXmlPopView::EstimatePos(CBaseLayer* layer, sPOIMark* mark, IVStyleInterface* style, EMAPSCENE scene) {
    if (m_root == nullptr) return true;
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(layer);
    if (!camera || mark == nullptr) return false;
    const tagSIZE size = m_root->EstimateSize(layer, style, scene, tagSIZE{0, 0});
    m_root->SetPos(style, scene, tagRECT{0, 0, size.cx, size.cy}, false);
    const float s = camera->getProjectionScale();
    const EMAPSCENE layerScene = layer->GetSceneMode();

    ImageTextrueRes* icon = nullptr;
    ImageTextrueRes* text = nullptr;
    void* iconParam =
        style != nullptr ? style->GetResParam(mark->styleId, mark->level, kIconStyle, layerScene) : nullptr;
    if (iconParam != nullptr) {
        auto* iconStyle = static_cast<tagMapDisIconStyle*>(iconParam);
        if (mark->iconKey.IsEmpty()) {
            mark->iconScale = iconStyle->fScale;
            mark->iconMargin = static_cast<unsigned short>(iconStyle->nValue7);
            CVString key = iconStyle->GetKey(nullptr);
            icon = layer->AddTextrueToGroup(key, iconStyle, nullptr, layerScene);
            if (icon != nullptr) mark->iconKey = key;
        } else {
            icon = layer->AddTextrueToGroup(mark->iconKey, iconStyle, nullptr, layerScene);
        }
    }
    if (!mark->text.IsEmpty() && icon == nullptr) {
        void* textParam =
            style != nullptr ? style->GetResParam(mark->styleId, mark->level, kTextStyle, layerScene) : nullptr;
        if (textParam != nullptr) {
            auto* textStyle = static_cast<tagMapDisFontStyle*>(textParam);
            if (mark->textKey.IsEmpty()) {
                mark->textMargin = static_cast<unsigned short>(textStyle->nValue9);
                CVString key;
                if (mark->isSimpleText) {
                    key = textStyle->GetKey(mark->text, 0);
                } else {
                    key = textStyle->GetKey(mark->text, static_cast<int>(mark->textPos));
                }
                text = layer->AddTextrueToGroup(key, textStyle, &mark->text.Get(), layerScene);
                if (text != nullptr) mark->textKey = key;
            } else {
                text = layer->AddTextrueToGroup(mark->textKey, textStyle, &mark->text.Get(), layerScene);
            }
        }
    }
    int g = 0, f = 0;
    AnchorOffsets(icon != nullptr ? static_cast<int>(icon->height) : -1,
                  text != nullptr ? static_cast<int>(text->height) : -1, s, static_cast<int>(mark->iconAlign), g, f);
    PlaceAbovePoint(m_root, size.cx, size.cy, g, f);
    return true;
}

bool CXmlPopView::Draw(CMapStatus& status, CBaseLayer* layer, sPOIMark* mark) {
    if (m_root == nullptr || m_root->getVisibility() != kPopVisible || mark == nullptr) return false;
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(layer);
    if (!camera) return false;
    const float dx = static_cast<float>(static_cast<double>(mark->position.x) - status.centerX);
    const float dy = static_cast<float>(static_cast<double>(mark->position.y) - status.centerY);
    float billboard[16];
    camera->getBillBoardMatrix(billboard, dx, dy, 0.0f);
    const float s = camera->getProjectionScale();
    ImageTextrueRes* icon = mark->iconKey.IsEmpty() ? nullptr : layer->GetImageFromGroup(mark->iconKey);
    _tavmo_vi::CVPoint centre(0, 0);
    layer->AdjustPOICenter(centre, mark->iconAlign, icon, s);
    billboard[12] += static_cast<float>(centre.x) * s;
    billboard[13] += static_cast<float>(centre.y) * s;
    _tavmo_vi::RenderMatrix model;
    model.loadMatrixf(billboard);
    float mvp[16];
    camera->getBillBoardMVPMatrix(model, mvp);
    m_root->DoPaint(layer, mvp, billboard);
    return true;
}

bool CXmlPopView::PopControlUIClicked(CBaseLayer* layer, sPOIMark* mark, const _tavmo_vi::CVPoint& point,
                                      CVString& action) {
    if (m_root == nullptr || m_root->getVisibility() != kPopVisible || layer == nullptr || mark == nullptr) {
        return false;
    }
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(layer);
    if (!camera) return false;
    ImageTextrueRes* icon = mark->iconKey.IsEmpty() ? nullptr : layer->GetImageFromGroup(mark->iconKey);
    ImageTextrueRes* text = mark->textKey.IsEmpty() ? nullptr : layer->GetImageFromGroup(mark->textKey);
    if (icon == nullptr && text == nullptr) return false;
    const CMapStatus& kept = layer->GetKeptStatus();
    float sx = 0.0f, sy = 0.0f;
    if (!camera->world2Screen(static_cast<float>(mark->position.x - kept.centerX),
                              static_cast<float>(mark->position.y - kept.centerY), 0.0f, sx, sy)) {
        return false;
    }
    _tavmo_vi::_VPoint screen{static_cast<int>(sx), static_cast<int>(sy)};
    const float scale = camera->get2DScale(screen, kept.overlooking) * camera->getDpiScale();
    _tavmo_vi::CVPoint centre(0, 0);
    layer->AdjustPOICenter(centre, mark->iconAlign, icon, scale);
    const _tavmo_vi::_VPointF2 origin{sx + static_cast<float>(centre.x), sy - static_cast<float>(centre.y)};
    return PopControlUIClicked(m_root, origin, point, scale, action);
}

bool CXmlPopView::PopControlUIClicked(CControlUI* root, const _tavmo_vi::_VPointF2& origin,
                                      const _tavmo_vi::CVPoint& point, float scale, CVString& action) {
    if (root == nullptr || root->getVisibility() != kPopVisible) return false;
    return root->onInterceptClickEvent(origin, _tavmo_framework::tagPOINT{point.x, point.y}, scale, action);
}
