// Route styles of the car navigation layer (the drawn id per mode, day or
// night and selection) and the vertex buffers of a route's covered stretch.
#include <cmath>

#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

constexpr int kTableKeys[12] = {1000, 1010, 1011, 1100, 1110, 1111, 2000, 2010, 2011, 5000, 5010, 5011};
// Per source style, its drawn style in each table of kTableKeys; 0: no entry.
constexpr int kRouteStyles[][13] = {
    {598, 602, 598, 599, 634, 632, 633, 618, 616, 617, 943, 941, 942},
    {611, 615, 611, 612, 640, 638, 639, 624, 622, 623, 949, 947, 948},
    {662, 666, 662, 663, 650, 648, 649, 630, 628, 629, 955, 953, 954},
    {653, 657, 653, 654, 645, 643, 644, 627, 625, 626, 952, 950, 951},
    {604, 608, 604, 605, 637, 635, 636, 621, 619, 620, 946, 944, 945},
    {660, 661, 660, 660, 647, 646, 646, 661, 660, 660, 661, 660, 660},
    {1042, 1043, 1042, 1042, 1045, 1044, 1044, 1043, 1042, 1042, 1043, 1042, 1042},
    {1126, 1127, 1126, 1126, 1129, 1128, 1128, 1127, 1126, 1126, 1127, 1126, 1126},
    {651, 0, 651, 652, 641, 641, 642, 0, 0, 652, 0, 0, 0},
    {803, 0, 803, 803, 802, 802, 802, 0, 803, 803, 0, 0, 0},
    {600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 600, 601},
    {613, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 613, 614},
    {664, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 664, 665},
    {655, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 655, 656},
    {606, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 606, 607},
};

// Styles whose texture v is not snapped.
bool Unsnapped(int style) { return style == 631 || style == 660 || style == 1042 || style == 1126; }

// Half a repeat never ends in mid-pattern: a fraction in (0.37, 0.63) becomes 0.37.
float SnapV(float v) {
    const float whole = std::floor(v);
    const float frac = v - whole;
    return frac > 0.37f && frac < 0.63f ? whole + 0.37f : v;
}

}  // namespace

void CZCarNavigationLayer::InitRouteStyleIDMap() {
    for (int t = 0; t < 12; ++t) {
        std::map<int, int>& table = m_routeStyleIdMap[kTableKeys[t]];
        for (const auto& row : kRouteStyles)
            if (row[t + 1] != 0) table[row[0]] = row[t + 1];
    }
    m_nodeStyleIdMap = {{659, 658}, {610, 609}, {1019, 1019}, {1020, 1020}};
}

int CZCarNavigationLayer::RouteTableKey(const CMapStatus& status, int selected) {
    const int mode = status.naviStatus.naviState();
    // Bounded so the key cannot overflow: other modes have no table anyway.
    const int m = mode < 0 || mode > 1000000 ? 0 : mode;
    return 1000 * m + (m == 1 && status.naviStatus.styleIndex() != 0 ? 100 : 0) + (selected ? 11 : 0);
}

int CZCarNavigationLayer::MapRouteStyle(int tableKey, int style) const {
    auto table = m_routeStyleIdMap.find(tableKey);
    if (table == m_routeStyleIdMap.end()) return style;
    auto it = table->second.find(style);
    return it == table->second.end() ? style : it->second;
}

int CZCarNavigationLayer::MapNodeStyle(int style) const {
    auto it = m_nodeStyleIdMap.find(style);
    return it == m_nodeStyleIdMap.end() ? style : it->second;
}

int CZCarNavigationLayer::BuildRouteBuffers(const CMapStatus& status, RouteData& route, int first, int last) {
    const int count = static_cast<int>(route.shapes.size());
    if (first < 0 || last <= first || last >= count || route.normals.size() != route.shapes.size() ||
        route.styles.size() != route.shapes.size() || route.distances.size() != route.shapes.size())
        return 0;
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return 0;
    const long long reach = static_cast<long long>(last) + static_cast<long long>(0.5 * (last - first + 1));
    const int bufferLast = static_cast<int>(reach < count - 1 ? reach : count - 1);
    const int pairs = bufferLast - first + 2;
    const unsigned vertices = 2u * static_cast<unsigned>(pairs);
    auto positions = engine->createBufferWithLength(vertices * 12u, eStorageModeMemory);
    auto texCoords = engine->createBufferWithLength(vertices * 8u, eStorageModeMemory);
    if (!positions || !texCoords || !positions->getBufferData() || !texCoords->getBufferData()) return 0;
    const float s = static_cast<float>(std::pow(2.0, 18.0 - status.level));
    const float w = (status.naviStatus.fullView() != 0 ? 12.0f : 15.0f) * s;
    const float length = 8.0f * w;
    // Written from the far end back: buffer pair p holds pair (pairs - 1 - p).
    auto* pos = static_cast<float*>(positions->getBufferData());
    auto* tex = static_cast<float*>(texCoords->getBufferData());
    route.bufferStyles.assign(vertices, 0);
    float v = 0.0f;
    for (int k = 0; k < pairs; ++k) {
        const int i = k == 0 ? first : first + k - 1;
        if (k > 1) v += (route.distances[i] - route.distances[i - 1]) / length;
        const int style = route.styles[i];
        if (!Unsnapped(style)) v = SnapV(v);
        const _VPointF3& p = route.shapes[i];
        const _VPointF3& n = route.normals[i];
        const int out = pairs - 1 - k;
        // The reversed order keeps each pair's left vertex first.
        const float left[3] = {p.x + n.x * w, p.y + n.y * w, p.z};
        const float right[3] = {p.x - n.x * w, p.y - n.y * w, p.z};
        float* dst = pos + out * 6;
        dst[0] = right[0], dst[1] = right[1], dst[2] = right[2];
        dst[3] = left[0], dst[4] = left[1], dst[5] = left[2];
        float* uv = tex + out * 4;
        uv[0] = 0.9375f, uv[1] = v, uv[2] = 0.0625f, uv[3] = v;
        route.bufferStyles[2 * out] = route.bufferStyles[2 * out + 1] = style;
    }
    route.bufferLevel = status.level;
    route.bufferFirst = first;
    route.bufferLast = bufferLast;
    route.passedIndex = first;
    route.positionBuffer = std::move(positions);
    route.texCoordBuffer = std::move(texCoords);
    return 1;
}
