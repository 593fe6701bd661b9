#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

namespace {

struct ByteTable {
    float v[256];
    constexpr ByteTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = static_cast<float>(i) / 255.0f;
    }
};

constexpr ByteTable kTable;

}  // namespace

const float CVColor::m_table[256] = {
#define VI_ROW(n) kTable.v[n], kTable.v[n + 1], kTable.v[n + 2], kTable.v[n + 3], kTable.v[n + 4], kTable.v[n + 5], \
                  kTable.v[n + 6], kTable.v[n + 7]
    VI_ROW(0),   VI_ROW(8),   VI_ROW(16),  VI_ROW(24),  VI_ROW(32),  VI_ROW(40),  VI_ROW(48),  VI_ROW(56),
    VI_ROW(64),  VI_ROW(72),  VI_ROW(80),  VI_ROW(88),  VI_ROW(96),  VI_ROW(104), VI_ROW(112), VI_ROW(120),
    VI_ROW(128), VI_ROW(136), VI_ROW(144), VI_ROW(152), VI_ROW(160), VI_ROW(168), VI_ROW(176), VI_ROW(184),
    VI_ROW(192), VI_ROW(200), VI_ROW(208), VI_ROW(216), VI_ROW(224), VI_ROW(232), VI_ROW(240), VI_ROW(248),
#undef VI_ROW
};

}  // namespace _tavmo_vi
