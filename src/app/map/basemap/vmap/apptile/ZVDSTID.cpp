#include "app/map/basemap/vmap/apptile/ZVDSTID.h"

#include <cstdio>
#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

const int gZVSTLayer[kSDKTileLevelRows][5] = {
    {22, 22, 22, 16, 16},           {21, 21, 21, 32, 32},           {20, 20, 20, 64, 64},
    {19, 19, 19, 128, 128},         {18, 18, 18, 256, 256},         {17, 17, 17, 512, 512},
    {16, 16, 16, 1024, 1024},       {15, 15, 15, 2048, 2048},       {14, 14, 14, 4096, 4096},
    {13, 13, 13, 8192, 8192},       {12, 12, 12, 16384, 16384},     {11, 11, 11, 32768, 32768},
    {10, 10, 10, 65536, 65536},     {9, 9, 9, 131072, 131072},      {8, 8, 8, 262144, 262144},
    {7, 7, 7, 524288, 524288},      {6, 6, 6, 1048576, 1048576},    {5, 5, 5, 2097152, 2097152},
    {4, 4, 4, 4194304, 4194304},    {3, 3, 3, 8388608, 8388608},
};

int CZVDSTID_GetID(int row, int tileLevel, int viewLevel, const CVRect& rect, CVArray<CZVDBID>& out) {
    if (row < 0 || row >= kSDKTileLevelRows) return 0;
    const int left = rect.left > kSDKTileWorldMin ? rect.left : kSDKTileWorldMin;
    const int right = rect.right < kSDKTileWorldMax ? rect.right : kSDKTileWorldMax;
    const int bottom = rect.bottom > kSDKTileWorldMin ? rect.bottom : kSDKTileWorldMin;
    const int top = rect.top < kSDKTileWorldMax ? rect.top : kSDKTileWorldMax;
    if (left >= right || bottom >= top) return 0;
    const int size = gZVSTLayer[row][3];
    out.RemoveAll();
    out.SetSize(0, kSDKTileMaxIds);
    // Grid lines at or west (south) of the clipped edges; the world edge is
    // itself a grid line of every level.
    const long long x0 = left - (static_cast<long long>(left) - kSDKTileWorldMin) % size;
    const long long y0 = bottom - (static_cast<long long>(bottom) - kSDKTileWorldMin) % size;
    for (long long y = y0; y < top && out.GetSize() < kSDKTileMaxIds; y += size) {
        for (long long x = x0; x < right && out.GetSize() < kSDKTileMaxIds; x += size) {
            CZVDBID id;
            id.m_nIdKind = kSDKTileIdKind;
            id.m_cLevelGroup = static_cast<int8_t>(row);
            id.m_cGroupFirstLevel = static_cast<int8_t>(gZVSTLayer[row][0]);
            id.m_cDataLevel = static_cast<int8_t>(gZVSTLayer[row][2]);
            id.m_cReqLevel = static_cast<int8_t>(tileLevel);
            id.m_cViewLevel = static_cast<int8_t>(viewLevel);
            id.m_nCol = static_cast<int32_t>(x / size);
            id.m_nRow = static_cast<int32_t>(y / size);
            id.m_rcBound = CVRect(static_cast<int>(x), static_cast<int>(y + size), static_cast<int>(x + size),
                                  static_cast<int>(y));
            if (out.Add(id) < 0) return out.GetSize() > 0 ? 1 : 0;
        }
    }
    return out.GetSize() > 0 ? 1 : 0;
}

int CZVDSTID_Query(unsigned short level, CVRect* rect, CVArray<CZVDBID>& out, unsigned short back) {
    if (!rect || rect->right <= rect->left || rect->top <= rect->bottom) return 0;
    int row = -1;
    for (int i = 0; i < kSDKTileLevelRows; ++i) {
        if (gZVSTLayer[i][0] <= level && level <= gZVSTLayer[i][1]) {
            row = i;
            break;
        }
    }
    if (row < 0) return 0;
    row += back;
    if (row >= kSDKTileLevelRows) return 0;
    const int tileLevel = back == 0 ? static_cast<int>(level) : gZVSTLayer[row][1];
    return CZVDSTID_GetID(row, tileLevel, level, *rect, out);
}

long long CZVDSTID_DistanceKey(const CZVDBID& id, const _tavmo_vi::CVPoint& centre) {
    const CVRect& r = id.m_rcBound;
    const long long cx = r.left + ((static_cast<long long>(r.right) - r.left) >> 1);
    const long long cy = r.bottom + ((static_cast<long long>(r.top) - r.bottom) >> 1);
    const long long dx = cx - centre.x, dy = cy - centre.y;
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

int CZVDSTCallBack_Compare_ID(void const* a, void const* b, void const* centre) {
    if (!a || !b || !centre) return 0;
    const auto& c = *static_cast<const _tavmo_vi::CVPoint*>(centre);
    const long long ka = CZVDSTID_DistanceKey(*static_cast<const CZVDBID*>(a), c);
    const long long kb = CZVDSTID_DistanceKey(*static_cast<const CZVDBID*>(b), c);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

namespace {

// What the quick sorter moves: an id's key and place (ids own strings and a
// table, so they are not moved byte-wise).
struct SDKTileSortRecord {
    long long key;
    int index;
};

int CompareSDKTileSortRecords(void const* a, void const* b, void const*) {
    const long long ka = static_cast<const SDKTileSortRecord*>(a)->key;
    const long long kb = static_cast<const SDKTileSortRecord*>(b)->key;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

}  // namespace

void CZVDSTID_SortByDistance(CVArray<CZVDBID>& ids, const _tavmo_vi::CVPoint& centre) {
    const int n = ids.GetSize();
    if (n < 2) return;
    std::vector<SDKTileSortRecord> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) records[static_cast<size_t>(i)] = {CZVDSTID_DistanceKey(ids[i], centre), i};
    CZVMTQSorter sorter;
    sorter.QSort(records.data(), static_cast<unsigned>(n), sizeof(SDKTileSortRecord), nullptr,
                 &CompareSDKTileSortRecords);
    CVArray<CZVDBID> sorted;
    sorted.SetSize(0, n);
    for (const SDKTileSortRecord& r : records) sorted.Add(ids[r.index]);
    if (sorted.GetSize() == n) ids.Swap(sorted);
}

void CZVDSTPrintLog(const CVString* line) {
    if (line) _tavmo_vi::CVLog::Log(_tavmo_vi::kLogInfo, *line);
}

void CZVDSTPrintLog(const char* line) {
    if (line) _tavmo_vi::CVLog::Write(_tavmo_vi::kLogInfo, nullptr, line);
}

void CZVDSTPrintTileLog(const char* prefix, int zoom, int x, int y) {
    char line[192];
    std::snprintf(line, sizeof(line), "%s(zoom_x_y) = %d_%d_%d", prefix ? prefix : "", zoom, x, y);
    CZVDSTPrintLog(line);
}

CVString CZVDSTLogUrl(const CVString& url) {
    int cut = url.GetLength();
    for (const char stop : {'?', '#'}) {
        const int found = url.Find(stop);
        if (found >= 0 && found < cut) cut = found;
    }
    return url.Left(cut);
}

void CZVDSTPrintUrlLog(const char* prefix, const CVString& url) {
    CVString line(prefix ? prefix : "");
    line += CZVDSTLogUrl(url);
    CZVDSTPrintLog(&line);
}

}  // namespace _tavmo_framework
