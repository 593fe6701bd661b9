// The POI label record of the POI layout. Texture keys hold references in
// the owner layer's texture group; copying or freeing a mark does not touch
// them (whoever copies or frees one takes or gives them back).
#pragma once

#include <atomic>
#include <cstring>
#include <memory>

#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/com/image/gif_loader.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

class CXmlPopView;

namespace _tavmo_framework {

// An atomic opacity that copies its value: the layout reads a shown mark's
// alpha while the GL thread fades it.
struct sAtomicAlpha : std::atomic<float> {
    sAtomicAlpha() : std::atomic<float>(0.0f) {}
    sAtomicAlpha(const sAtomicAlpha& o) : std::atomic<float>(o.load(std::memory_order_relaxed)) {}
    sAtomicAlpha& operator=(const sAtomicAlpha& o) {
        store(o.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    sAtomicAlpha& operator=(float v) {
        store(v, std::memory_order_relaxed);
        return *this;
    }
};

enum EPOIPOS : unsigned int { POI_POS_BELOW = 0, POI_POS_RIGHT = 1, POI_POS_ABOVE = 2, POI_POS_LEFT = 3, POI_POS_CENTER = 4 };

struct sPOIMark {
    enum : unsigned int { FLAG_VIEW_KEPT = 1, FLAG_PLACED = 2, FLAG_DEFEATED = 4, FLAG_MISSED = 8 };

    sPOIMark() = default;
    sPOIMark(const sPOIMark& o) { *this = o; }
    sPOIMark& operator=(const sPOIMark& o) = default;
    ~sPOIMark() {
        popupView.reset();
        gifLoader.reset();
    }

    CVString iconKey;
    CVString textKey;
    CVString text;
    unsigned int styleId = 0;
    unsigned char level = 0;
    unsigned int uid0 = 0;
    unsigned int uid1 = 0;
    _VPoint3 position{0, 0, 0};
    EPOIPOS textPos = POI_POS_BELOW;
    sAtomicAlpha alpha;
    unsigned short iconMargin = 0;
    unsigned short textMargin = 0;
    float iconScale = 0.0f;
    unsigned int reserved0 = 0;
    unsigned int rank = 0;
    CVString reserved1;
    unsigned int clickable = 0;
    unsigned int objectWord = 0;
    unsigned char noMask = 0;
    unsigned int flags = 0;
    _VPointF2 layoutCentre{0.0f, 0.0f};
    int maskWidth = 0;
    int maskHeight = 0;
    short maskOffsetX = 0;
    short maskOffsetY = 0;
    CVString reserved2;
    unsigned short reserved3 = 0;
    CVString tagIconKey;
    CVString tagTextKey;
    CVString tagText;
    unsigned int tagStyleId = 0;
    unsigned int extraIconStyleId = 0;
    int streetKind = 0;
    unsigned int extraIconPos = 2;
    CVString extraIconKey;
    unsigned int interveneType = 0;
    unsigned int extraValue = 0;
    unsigned int tapMessage = 0;
    unsigned char uidFlag = 0;
    unsigned char isGif = 0;
    unsigned char isSimpleText = 0;
    unsigned char forceShow = 0;
    std::shared_ptr<_tavmo_vi::GIF_Loader> gifLoader;
    _EIconAlignType iconAlign = _EIconAlignType(0);
    std::shared_ptr<CXmlPopView> popupView;
};

}  // namespace _tavmo_framework

namespace _tavmo_vi {

// Marks are allocated as other VNew blocks, but no count gives no block.
template <>
inline _tavmo_framework::sPOIMark* VNew<_tavmo_framework::sPOIMark>(int count, const char* file, int line) {
    if (count <= 0) return nullptr;
    const size_t bytes = kVNewHeader + sizeof(_tavmo_framework::sPOIMark) * static_cast<size_t>(count);
    void* block = CVMem::Allocate(bytes, file, line);
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    *static_cast<int64_t*>(block) = count;
    auto* first = reinterpret_cast<_tavmo_framework::sPOIMark*>(static_cast<char*>(block) + kVNewHeader);
    for (int i = 0; i < count; ++i) new (first + i) _tavmo_framework::sPOIMark();
    return first;
}

}  // namespace _tavmo_vi
