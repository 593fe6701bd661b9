// tagItemDrawParam: one item (marker) of the item layer, as the item UI data
// control builds it from the host's item bundle and the layer draws it; and
// tagFSData, a shared position read from a bundle.
//
// Copying a record copies every field: strings and arrays deeply, the GIF
// decoder shared (one more reference; DestroyGifLoader runs when the last
// copy goes). Items never hold images, only image keys (img_ids) into the
// control's image cache and texture names (tex_names) into the layer's
// texture group, parallel arrays indexed by tex_index.
//
// The data control's own names of the fields, for readers of its code:
//
//   field          control's name         field          control's name
//   x, y           m_dX, m_dY             visible        (item-layer word)
//   name           m_strName              release_tex    m_strReleaseTexKey
//   ipaotype       m_nPaoType             type           m_nAnimType
//   tex_index      m_nCurImg              dur            m_nAnimDur
//   bound          m_nBound               st_w, st_h     m_nAnimStartW, m_nAnimStartH
//   level_show     m_bShow                en_w, en_h     m_nAnimEndW, m_nAnimEndH
//   w, h           m_size                 anim_start     m_nAnimStartTick
//   offset_y       m_nDrawOffY            color          m_nColor
//   offset_x       m_nDrawOffX            ring_points    m_arrCircle
//   ax, ay         m_fAnchorX, m_fAnchorY delay_type     m_nDelayType
//   geoz           m_fGeoZ                delay_time     m_nDelayTime
//   rects          m_arrClickRect         itemaddr       m_pLayer
//   tex_names      m_arrTexKey            delay_pending  m_bDelayPending
//   img_ids        m_arrImgKey            delay_start    m_nDelayStartTick
//   click_cb       m_pfnClick             indoorpoi      m_nIndoorPoi
//   imgindex       m_nImgIndex            gifsize        m_nGifSize
//   extparam       m_strExtParam          gifscale       m_fGifScale
//   level          m_nLevel               gif_loader     m_spGif
//   mask           m_bMask
//
// Units: x, y map units of the map's Mercator plane; w, h, offsets, rects
// and the animation sizes screen pixels; times milliseconds of the platform
// tick (V_GetTickCount, wrapping at 2^32; 0 means not started).
//
// Threads: one thread at a time per record; copies may be used on other
// threads (the shared decoder is one thread at a time, see gif_loader.h).
#pragma once

#include <memory>

#include "vi/com/image/gif_loader.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

// Click callback of an item: (index of the rectangle hit, the item's extparam).
typedef int (*ItemClickCallback)(int index, const CVString& text);

struct tagItemDrawParam {
    double x = 0, y = 0;
    CVString name;
    int ipaotype = 0;  // the add call's "ipaotype"; carried
    int tex_index = 0;
    int bound = 0;  // carried
    int level_show = 0;  // 1 when imgindex >= 0; the layer recomputes it by level
    int w = 0, h = 0;  // display size
    int offset_y = 0, offset_x = 0;  // written by the layer's drawing
    float ax = 0, ay = 0;  // anchor, fractions of the image (0, 0 top left)
    float geoz = 0;  // carried
    // Relative to the image's bottom centre, y down; the first is the main one.
    CVArray<_VRect> rects;
    CVArray<CVString> tex_names;
    CVArray<unsigned long> img_ids;
    ItemClickCallback click_cb = nullptr;
    int imgindex = 0;  // negative: no image
    CVString extparam;
    int level = 0;  // lowest map level shown at
    int mask = 0;
    int visible = 0;  // the layer's masking result
    CVString release_tex;  // a texture the layer gives back at the next draw
    int type = 0;  // animation type, 0 none
    unsigned dur = 0;
    int st_w = 0, st_h = 0;
    int en_w = 0, en_h = 0;
    unsigned anim_start = 0;
    int color = 0;  // of animation type 2; carried
    CVArray<_VPointF3> ring_points;  // triangle list of the type-2 disc, item-local
    int delay_type = 0;  // 0 none, 1 hidden until the delay ends, 2 removed when it ends
    unsigned delay_time = 0;
    void* itemaddr = nullptr;  // the owning item layer (items with a delay)
    int delay_pending = 1;
    unsigned delay_start = 0;
    int indoorpoi = 0;  // carried
    int gifsize = 0;  // non-zero: the image data is a GIF of that many bytes
    float gifscale = 0;
    std::shared_ptr<_tavmo_vi::GIF_Loader> gif_loader;
};

// A shared position.
struct tagFSData {
    CVString m_strId;
    CVString m_strName;
    double m_dLocX = 0, m_dLocY = 0;
    float m_fSpeed = 0, m_fAccuracy = 0;
    int m_nStatus = 0;
    int m_nShare = 0;
};

}  // namespace _tavmo_framework
