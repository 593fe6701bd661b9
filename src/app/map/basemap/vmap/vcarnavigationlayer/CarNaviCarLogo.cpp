// The navigation car's speed logo (two icons turning with the car, a plate
// and the speed number) and its compass dial with the four letters.
#include <algorithm>
#include <cstdio>

#include "app/map/basemap/vmap/vcarnavigationlayer/CarNaviCarDrawObj.h"
#include "vi/com/render/render_math.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

struct CompassLetter {
    const char* text;
    int style;       // style variant 0
    int styleNight;  // style variant non-zero
    float dx, dy;
};
const CompassLetter kLetters[4] = {
    {"\xe4\xb8\x9c", 61, 63, 1.0f, 0.0f},   // east
    {"\xe5\x8d\x97", 61, 63, 0.0f, -1.0f},  // south
    {"\xe8\xa5\xbf", 61, 63, -1.0f, 0.0f},  // west
    {"\xe5\x8c\x97", 60, 62, 0.0f, 1.0f},   // north
};

}  // namespace

void CNaviCarDrawObj::SetCarLogoStatus() {
    if (m_speed > static_cast<double>(m_speedLimit) && m_speedHide == 0) {
        if (m_carLogoStatus != 1) m_carLogoStatusTick = V_GetTickCount();
        m_carLogoStatus = 1;
    } else {
        m_carLogoStatus = 0;
    }
}

void CNaviCarDrawObj::GetCarLogoDrawTextureParam(CMapStatus& status, NL_MAP_CarLogo_Draw_Param& param) {
    switch (param.type) {
        case NL_MAP_CARLOGO_BASE:
            param.scale = 1.1f;
            break;
        case NL_MAP_CARLOGO_ARROW:
            param.scale = 1.4f;
            break;
        case NL_MAP_CARLOGO_SPEED:
            param.scale = 1.0f;
            param.offsetX = 0.0f, param.offsetY = 9.0f, param.offsetZ = 0.0f;
            param.speed = static_cast<float>(m_speed);
            param.rotateWithHeading = 0;
            break;
        case NL_MAP_CARLOGO_PLATE:
            param.scale = 1.4f;
            param.offsetX = 0.0f, param.offsetY = -22.0f, param.offsetZ = 0.0f;
            param.rotateWithHeading = 0;
            break;
    }
    auto apply = [&](double f) {
        param.scale = static_cast<float>(param.scale * f);
        param.offsetX = static_cast<float>(param.offsetX / f);
        param.offsetY = static_cast<float>(param.offsetY / f);
        param.offsetZ = static_cast<float>(param.offsetZ / f);
    };
    if (status.naviStatus.words[3] != 0) apply(1.3);
    if (status.naviStatus.words[5] != 0) apply(1.15);
}

int CNaviCarDrawObj::GetCarLogoTextrueRes(CMapStatus&, ImageTextrueRes*& res, NL_MAP_CarLogo_DrawTexture_Enum type) {
    res = nullptr;
    CBaseLayer* owner = OwnerLayer();
    if (!owner) return 0;
    const int red = m_carLogoStatus == 1 ? 1 : 0;
    switch (type) {
        case NL_MAP_CARLOGO_BASE:
            res = StyleTexture(owner, kSlotBase, red ? 1027 : 1026);
            break;
        case NL_MAP_CARLOGO_ARROW:
            res = StyleTexture(owner, kSlotArrow, red ? 407 : 406);
            break;
        case NL_MAP_CARLOGO_PLATE:
            res = StyleTexture(owner, kSlotPlate, red ? 409 : 408);
            break;
        case NL_MAP_CARLOGO_SPEED: {
            // -1 stands for the hidden speed.
            int v = -1;
            if (!m_speedHide) {
                v = (m_speed >= 0.0 && m_speed < 1001.0) ? static_cast<int>(m_speed) : 0;
                if (v < 0 || v > 1000) v = 0;
            }
            if (v != m_speedValue || red != m_speedRed) {
                char text[16];
                if (v < 0)
                    std::snprintf(text, sizeof(text), "- -");
                else
                    std::snprintf(text, sizeof(text), "%d", v);
                char key[48];
                std::snprintf(key, sizeof(key), "carspeed_%s_%s", text, red ? "red" : "blue");
                m_speedText = CVString(text);
                m_speedKey = CVString(key);
                m_speedValue = v;
                m_speedRed = red;
                m_speedSlot = TextSlot();
            }
            res = SlotTexture(owner, m_speedSlot);
            if (!res) {
                res = HeldTextTexture(owner, m_speedKey, red ? &m_speedFontRed : &m_speedFontBlue, m_speedText,
                                      kHeldSpeed);
                FillSlot(owner, m_speedSlot, res);
            }
            break;
        }
    }
    return TextureReady(res) ? 1 : 0;
}

bool CNaviCarDrawObj::TurnedMvp(const CMapStatus& status, float* out) {
    // Within a Draw the logo, the compass and the flat car share one.
    if (m_frameEngine && m_frameTurnedValid) {
        std::copy(m_frameTurned, m_frameTurned + 16, out);
        return true;
    }
    if (!CarMvp(status, out)) return false;
    CarRotate(out, -status.rotation, 0.0f, 0.0f, 1.0f);
    CarRotate(out, -status.overlooking, 1.0f, 0.0f, 0.0f);
    if (m_frameEngine) {
        std::copy(out, out + 16, m_frameTurned);
        m_frameTurnedValid = true;
    }
    return true;
}

void CNaviCarDrawObj::DrawPointByTexture(CMapStatus& status, const NL_MAP_CarLogo_Draw_Param& param,
                                         const float* base) {
    ImageTextrueRes* res = param.texture;
    if (!TextureReady(res) || res->textureWidth == 0 || res->textureHeight == 0 || param.scale == 0.0f) return;
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    const float hw = (w / param.scale) / 2.0f, hh = (h / param.scale) / 2.0f;
    const float u = w / static_cast<float>(res->textureWidth), v = h / static_cast<float>(res->textureHeight);
    const _VPointF3 positions[4] = {{-hw, -hh, 0.0f}, {-hw, hh, 0.0f}, {hw, -hh, 0.0f}, {hw, hh, 0.0f}};
    const _VPointF2 texCoords[4] = {{0.0f, v}, {0.0f, 0.0f}, {u, v}, {u, 0.0f}};
    float mvp[16];
    if (base)
        std::copy(base, base + 16, mvp);
    else if (!TurnedMvp(status, mvp))
        return;
    if (param.rotateWithHeading) CarRotate(mvp, -(m_frameCar.rotation - status.rotation), 0.0f, 0.0f, 1.0f);
    if (param.offsetX != 0.0f || param.offsetY != 0.0f || param.offsetZ != 0.0f)
        CarTranslate(mvp, param.offsetX, param.offsetY, param.offsetZ);
    DrawTexture(res->texture, positions, texCoords, 4, 1.0f, mvp);
}

void CNaviCarDrawObj::DrawCarSpeedByTexture(CMapStatus& status, const NL_MAP_CarLogo_Draw_Param& param,
                                            const float* base) {
    NL_MAP_CarLogo_Draw_Param still = param;
    still.rotateWithHeading = 0;
    DrawPointByTexture(status, still, base);
}

int CNaviCarDrawObj::DrawDynamicCarLogo(CMapStatus& status) {
    CBaseLayer* owner = OwnerLayer();
    if (!owner || !owner->GetStyle()) return 0;
    const NL_MAP_CarLogo_DrawTexture_Enum kinds[4] = {NL_MAP_CARLOGO_BASE, NL_MAP_CARLOGO_ARROW, NL_MAP_CARLOGO_SPEED,
                                                      NL_MAP_CARLOGO_PLATE};
    ImageTextrueRes* tex[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < 4; ++i)
        if (!GetCarLogoTextrueRes(status, tex[i], kinds[i])) return 0;
    auto param = [&](int i) {
        NL_MAP_CarLogo_Draw_Param p;
        p.texture = tex[i];
        p.type = kinds[i];
        GetCarLogoDrawTextureParam(status, p);
        return p;
    };
    // The four quads share the car's matrix turned with the map.
    float base[16];
    const float* shared = TurnedMvp(status, base) ? base : nullptr;
    DrawPointByTexture(status, param(0), shared);
    const NL_MAP_CarLogo_Draw_Param arrow = param(1);
    DrawPointByTexture(status, arrow, shared);
    SetCarSize(static_cast<int>(static_cast<float>(tex[1]->width) * arrow.scale),
               static_cast<int>(static_cast<float>(tex[1]->height) * arrow.scale));
    DrawPointByTexture(status, param(3), shared);
    DrawCarSpeedByTexture(status, param(2), shared);
    return 1;
}

void CNaviCarDrawObj::DrawCompass(CMapStatus& status) {
    CBaseLayer* owner = OwnerLayer();
    if (!owner) return;
    const int night = status.naviStatus.words[6] != 0 ? 1 : 0;
    ImageTextrueRes* dial = StyleTexture(owner, kSlotDial, night ? 1029 : 1028);
    if (!TextureReady(dial)) return;
    ImageTextrueRes* letters[4];
    for (int i = 0; i < 4; ++i) {
        Letter& l = m_letters[night * 4 + i];
        if (l.text.IsEmpty()) {
            l.styleId = night ? kLetters[i].styleNight : kLetters[i].style;
            l.text = CVString(kLetters[i].text);
        }
        letters[i] = SlotTexture(owner, l.slot);
        if (!letters[i]) {
            letters[i] = GetCompassTextTextureRes(l.styleId, l.text);
            FillSlot(owner, l.slot, letters[i]);
        }
        if (!TextureReady(letters[i])) return;
    }
    const float f = status.naviStatus.words[3] != 0 ? 0.8f : 1.0f;
    float mvp[16];
    if (!TurnedMvp(status, mvp)) return;
    if (m_car3D)
        CarRotate(mvp, status.overlooking * 0.667f, 1.0f, 0.0f, 0.0f);
    else if (status.naviStatus.words[12] == 5)
        CarRotate(mvp, std::min(10.0f + status.overlooking, -45.0f), 1.0f, 0.0f, 0.0f);
    CarRotate(mvp, status.rotation, 0.0f, 0.0f, 1.0f);
    DrawTexture(status, dial, f, mvp);
    const float r = static_cast<float>(static_cast<double>(dial->width) * (f * 0.85) * 0.5);
    for (int i = 0; i < 4; ++i) {
        float letter[16];
        std::copy(mvp, mvp + 16, letter);
        CarTranslate(letter, kLetters[i].dx * r, kLetters[i].dy * r, 0.0f);
        CarRotate(letter, -status.rotation, 0.0f, 0.0f, 1.0f);
        DrawTexture(status, letters[i], f, letter);
    }
}

ImageTextrueRes* CNaviCarDrawObj::GetCompassTextTextureRes(int styleId, const CVString& text) {
    CBaseLayer* owner = OwnerLayer();
    IVStyleInterface* style = owner ? owner->GetStyle() : nullptr;
    if (!style || text.IsEmpty()) return nullptr;
    auto* font = static_cast<tagMapDisFontStyle*>(style->GetFontDrawParam(styleId));
    if (!font) return nullptr;
    // The key of the letter, made once per style and text.
    for (Letter& l : m_letters)
        if (l.styleId == styleId && l.text == text) {
            if (l.key.IsEmpty()) l.key = font->GetKey(text, 0);
            return HeldTextTexture(owner, l.key, font, text, kHeldLetter);
        }
    return HeldTextTexture(owner, font->GetKey(text, 0), font, text, kHeldLetter);
}
