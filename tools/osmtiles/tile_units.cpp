#include "tile_units.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include <protozero/pbf_writer.hpp>

#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VString.h"

using namespace _tavmo_framework;

namespace osmtiles {

namespace {

constexpr int64_t kWorldLeft = -(int64_t{1} << 25);
constexpr int64_t kWorldBottom = -(int64_t{1} << 25);
constexpr uint32_t kViewMask = 255;
constexpr uint32_t kPrecision = 100;
constexpr uint32_t kPositionMode = 2;

// Layer types and object members (field numbers of GeoObjectMessage).
enum : uint32_t { kLayerPoi = 3, kLayerRoad = 4, kLayerRoadLabel = 5, kLayerArea = 7, kLayerBuilding = 8 };
enum : uint32_t { kMemberSurface = 2, kMemberSurface3D = 3, kMemberRoadLine = 4, kMemberPoi = 5, kMemberRoadLabel = 6 };

struct Rect {
    int64_t left, bottom, right, top;
};

using Tile = std::pair<int64_t, int64_t>;  // column, row

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

Rect TileRect(const TileGroup& g, const Tile& t) {
    const int64_t l = kWorldLeft + t.first * g.size, b = kWorldBottom + t.second * g.size;
    return Rect{l, b, l + g.size, b + g.size};
}

// Columns (or rows) whose closed extent holds some of [lo, hi].
std::pair<int64_t, int64_t> Span(int64_t lo, int64_t hi, int64_t origin, int64_t size) {
    return {FloorDiv(lo - origin - 1, size), FloorDiv(hi - origin, size)};
}

// a/b < c/d for b, d > 0.
bool Less(int64_t a, int64_t b, int64_t c, int64_t d) { return a * d < c * b; }

// Does segment pq have a point in the closed rectangle? Liang-Barsky with
// exact fractions.
bool SegmentMeets(const MapPoint& p, const MapPoint& q, const Rect& r) {
    const int64_t dx = q.x - p.x, dy = q.y - p.y;
    const int64_t ps[4] = {-dx, dx, -dy, dy};
    const int64_t qs[4] = {p.x - r.left, r.right - p.x, p.y - r.bottom, r.top - p.y};
    int64_t n0 = 0, d0 = 1, n1 = 1, d1 = 1;  // entry and exit parameters
    for (int i = 0; i < 4; ++i) {
        if (ps[i] == 0) {
            if (qs[i] < 0) return false;
            continue;
        }
        int64_t n = qs[i], d = ps[i];
        if (d < 0) {
            n = -n;
            d = -d;
            if (Less(n0, d0, n, d)) n0 = n, d0 = d;  // entering
        } else if (Less(n, d, n1, d1)) {
            n1 = n, d1 = d;  // leaving
        }
        if (Less(n1, d1, n0, d0)) return false;
    }
    return true;
}

// The columns and rows a group's tiles may take: those of the extract's box.
struct TileRange {
    std::pair<int64_t, int64_t> cols, rows;
};

TileRange RangeOf(const Extract& e, const TileGroup& g) {
    int64_t rect[4];  // left, top, right, bottom
    BoxToMap(e.box, rect);
    for (int64_t& v : rect) v = std::clamp(v, kWorldLeft, -kWorldLeft);
    return TileRange{Span(rect[0], rect[2], kWorldLeft, g.size), Span(rect[3], rect[1], kWorldBottom, g.size)};
}

std::pair<int64_t, int64_t> Within(std::pair<int64_t, int64_t> span, std::pair<int64_t, int64_t> limit) {
    return {std::max(span.first, limit.first), std::min(span.second, limit.second)};
}

// Calls meet(tile) for every tile of the range that segment ab meets, column
// by column over the rows the segment crosses there; false as soon as meet
// answers false.
template <class Meet>
bool SegmentTiles(const MapPoint& a, const MapPoint& b, const TileGroup& g, const TileRange& range, Meet meet) {
    const int64_t minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
    const auto cols = Within(Span(minX, maxX, kWorldLeft, g.size), range.cols);
    const auto rows = Within(Span(std::min(a.y, b.y), std::max(a.y, b.y), kWorldBottom, g.size), range.rows);
    for (int64_t c = cols.first; c <= cols.second; ++c) {
        // The segment's heights over the column, a unit wider each way.
        std::pair<int64_t, int64_t> over = rows;
        if (a.x != b.x) {
            const int64_t left = kWorldLeft + c * g.size;
            const double x0 = static_cast<double>(std::max(left, minX)),
                         x1 = static_cast<double>(std::min(left + g.size, maxX));
            const double slope = static_cast<double>(b.y - a.y) / static_cast<double>(b.x - a.x);
            const double y0 = static_cast<double>(a.y) + (x0 - static_cast<double>(a.x)) * slope;
            const double y1 = static_cast<double>(a.y) + (x1 - static_cast<double>(a.x)) * slope;
            over = Within(Span(static_cast<int64_t>(std::floor(std::min(y0, y1))) - 1,
                               static_cast<int64_t>(std::ceil(std::max(y0, y1))) + 1, kWorldBottom, g.size),
                          rows);
        }
        for (int64_t r = over.first; r <= over.second; ++r) {
            if (SegmentMeets(a, b, TileRect(g, {c, r})) && !meet(Tile{c, r})) return false;
        }
    }
    return true;
}

// The tiles of the range a ring meets: by its edges, then by the tile
// centres inside it (even-odd rule), row by row over the edges that cross
// the row's centre line. False when that is more than kMaxFeatureTiles.
bool RingTiles(const std::vector<MapPoint>& ring, const TileGroup& g, const TileRange& range, std::set<Tile>& tiles) {
    tiles.clear();
    auto add = [&](const Tile& t) {
        tiles.insert(t);
        return tiles.size() <= kMaxFeatureTiles;
    };
    int64_t minX = ring[0].x, maxX = minX, minY = ring[0].y, maxY = minY;
    for (size_t i = 0; i < ring.size(); ++i) {
        const MapPoint& a = ring[i];
        minX = std::min(minX, a.x), maxX = std::max(maxX, a.x);
        minY = std::min(minY, a.y), maxY = std::max(maxY, a.y);
        if (!SegmentTiles(a, ring[(i + 1) % ring.size()], g, range, add)) return false;
    }
    const auto cols = Within(Span(minX, maxX, kWorldLeft, g.size), range.cols);
    const auto rows = Within(Span(minY, maxY, kWorldBottom, g.size), range.rows);
    // Edges by their lower end; the active ones cross the current centre line.
    std::vector<size_t> edges(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) edges[i] = i;
    auto low = [&](size_t i) { return std::min(ring[i].y, ring[(i + 1) % ring.size()].y); };
    auto high = [&](size_t i) { return std::max(ring[i].y, ring[(i + 1) % ring.size()].y); };
    std::sort(edges.begin(), edges.end(), [&](size_t p, size_t q) { return low(p) < low(q); });
    std::vector<size_t> active;
    std::vector<double> crossings;
    size_t next = 0;
    const auto centre = [&](int64_t origin, int64_t index) {
        return static_cast<double>(origin + index * g.size + g.size / 2);
    };
    for (int64_t r = rows.first; r <= rows.second && cols.first <= cols.second; ++r) {
        const double y = centre(kWorldBottom, r);
        while (next < edges.size() && static_cast<double>(low(edges[next])) <= y) active.push_back(edges[next++]);
        active.erase(
            std::remove_if(active.begin(), active.end(), [&](size_t i) { return static_cast<double>(high(i)) <= y; }),
            active.end());
        crossings.clear();
        for (size_t i : active) {
            const double xi = static_cast<double>(ring[i].x), yi = static_cast<double>(ring[i].y);
            const MapPoint& j = ring[(i + 1) % ring.size()];
            const double xj = static_cast<double>(j.x), yj = static_cast<double>(j.y);
            if ((yi > y) != (yj > y)) crossings.push_back(xi + (y - yi) * (xj - xi) / (yj - yi));
        }
        std::sort(crossings.begin(), crossings.end());
        // A centre x is inside when an odd number of crossings lie at or left of it.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            int64_t c =
                std::max(cols.first, FloorDiv(static_cast<int64_t>(std::floor(crossings[k])) - kWorldLeft, g.size) - 1);
            for (; c <= cols.second && centre(kWorldLeft, c) < crossings[k + 1]; ++c) {
                if (centre(kWorldLeft, c) >= crossings[k] && !add(Tile{c, r})) return false;
            }
        }
    }
    return true;
}

struct DPoint {
    double x, y;
};

// Sutherland-Hodgman against the closed rectangle.
std::vector<DPoint> Clip(const std::vector<MapPoint>& ring, const Rect& r) {
    std::vector<DPoint> pts;
    pts.reserve(ring.size());
    for (const MapPoint& p : ring) pts.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    const double bounds[4] = {static_cast<double>(r.left), static_cast<double>(r.right),
                              static_cast<double>(r.bottom), static_cast<double>(r.top)};
    for (int side = 0; side < 4 && !pts.empty(); ++side) {
        const double limit = bounds[side];
        const bool onX = side < 2, keepAbove = side % 2 == 0;
        auto coord = [&](const DPoint& p) { return onX ? p.x : p.y; };
        auto in = [&](const DPoint& p) { return keepAbove ? coord(p) >= limit : coord(p) <= limit; };
        std::vector<DPoint> out;
        out.reserve(pts.size() + 4);
        for (size_t i = 0; i < pts.size(); ++i) {
            const DPoint& cur = pts[i];
            const DPoint& prev = pts[(i + pts.size() - 1) % pts.size()];
            const bool curIn = in(cur), prevIn = in(prev);
            if (curIn != prevIn) {
                const double t = (limit - coord(prev)) / (coord(cur) - coord(prev));
                DPoint cut{prev.x + t * (cur.x - prev.x), prev.y + t * (cur.y - prev.y)};
                if (onX) cut.x = limit; else cut.y = limit;
                out.push_back(cut);
            }
            if (curIn) out.push_back(cur);
        }
        pts.swap(out);
    }
    return pts;
}

// Map units to tile units from the tile's corner.
struct TileScale {
    Rect rect;
    double scale;  // 2^(data level - 18)
    int64_t X(double x) const { return std::llround((x - static_cast<double>(rect.left)) * scale); }
    int64_t Y(double y) const { return std::llround((y - static_cast<double>(rect.bottom)) * scale); }
};

uint32_t SignBit0(int64_t v) {
    const uint64_t mag = static_cast<uint64_t>(v < 0 ? -v : v);
    return static_cast<uint32_t>((mag << 1) | (v < 0 ? 1u : 0u));
}

// Running sums of tile-unit points, sign in bit 0.
class PointValues {
public:
    void Add(int64_t x, int64_t y) {
        m_values.push_back(SignBit0(x - m_x));
        m_values.push_back(SignBit0(y - m_y));
        m_x = x, m_y = y;
    }
    const std::vector<uint32_t>& values() const { return m_values; }

private:
    std::vector<uint32_t> m_values;
    int64_t m_x = 0, m_y = 0;
};

std::vector<uint32_t> RingValues(const std::vector<MapPoint>& ring, const TileScale& s) {
    std::vector<DPoint> clipped = Clip(ring, s.rect);
    if (clipped.empty()) {
        // Touching at a corner only: keep one point, so the object stays.
        const MapPoint& p = ring[0];
        clipped.push_back({static_cast<double>(std::clamp(p.x, s.rect.left, s.rect.right)),
                           static_cast<double>(std::clamp(p.y, s.rect.bottom, s.rect.top))});
    }
    PointValues v;
    for (const DPoint& p : clipped) v.Add(s.X(p.x), s.Y(p.y));
    return v.values();
}

struct RoadRun {
    size_t road;
    size_t first, last;  // segments
};

struct Content {
    std::vector<RoadRun> roads;
    std::vector<size_t> areas, buildings, pois;
};

// The rank of a road name of a class (1 the largest road, 15 the smallest).
uint32_t RoadNameRank(uint32_t roadClass) { return roadClass < 15 ? 100 - 5 * roadClass : 25; }

bool RoadInGroup(int roadClass, int group) {
    if (group <= 1) return true;
    return roadClass <= (group == 2 ? 10 : 4);
}

void AddRoads(const Extract& e, const TileGroup& g, const TileRange& range, std::map<Tile, Content>& tiles,
              std::vector<std::string>& capped) {
    for (size_t i = 0; i < e.roads.size(); ++i) {
        const Road& road = e.roads[i];
        if (!RoadInGroup(road.roadClass, g.group)) continue;
        std::map<Tile, std::pair<size_t, size_t>> runs;
        bool within = true;
        for (size_t s = 0; within && s + 1 < road.points.size(); ++s) {
            within = SegmentTiles(road.points[s], road.points[s + 1], g, range, [&](const Tile& t) {
                auto it = runs.find(t);
                if (it == runs.end())
                    runs.emplace(t, std::make_pair(s, s));
                else
                    it->second.second = s;
                return runs.size() <= kMaxFeatureTiles;
            });
        }
        if (!within) {
            capped.push_back(road.origin);
            continue;
        }
        for (const auto& [tile, run] : runs) tiles[tile].roads.push_back(RoadRun{i, run.first, run.second});
    }
}

template <class Shape>
void AddShapes(const std::vector<Shape>& shapes, const TileGroup& g, const TileRange& range,
               std::map<Tile, Content>& tiles, std::vector<size_t> Content::*list, std::vector<std::string>& capped) {
    std::set<Tile> met;
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (!RingTiles(shapes[i].points, g, range, met)) {
            capped.push_back(shapes[i].origin);
            continue;
        }
        for (const Tile& t : met) (tiles[t].*list).push_back(i);
    }
}

void AddRings(const Extract& e, const TileGroup& g, const TileRange& range, std::map<Tile, Content>& tiles,
              std::vector<std::string>& capped) {
    AddShapes(e.areas, g, range, tiles, &Content::areas, capped);
    if (g.group > 1) return;
    AddShapes(e.buildings, g, range, tiles, &Content::buildings, capped);
}

void AddPois(const Extract& e, const TileGroup& g, const TileRange& range, std::map<Tile, Content>& tiles) {
    if (g.group > 1) return;
    for (size_t i = 0; i < e.pois.size(); ++i) {
        const MapPoint& p = e.pois[i].at;
        const Tile t{FloorDiv(p.x - kWorldLeft, g.size), FloorDiv(p.y - kWorldBottom, g.size)};
        if (t.first < range.cols.first || t.first > range.cols.second || t.second < range.rows.first ||
            t.second > range.rows.second)
            continue;
        tiles[t].pois.push_back(i);
    }
}

// Building height in tile units: metres to map units at the building's
// latitude, then to the group's data level.
uint32_t BuildingHeight(const Building& b, int dataLevel) {
    const double v = b.metres / std::cos(b.latitude * M_PI / 180.0) * std::ldexp(1.0, dataLevel - 18);
    return static_cast<uint32_t>(std::clamp<int64_t>(std::llround(v), 1, 65535));
}

void WritePacked(protozero::pbf_writer& w, uint32_t field, const std::vector<uint32_t>& v) {
    w.add_packed_uint32(field, v.begin(), v.end());
}

// Objects of one layer grouped into sets by code (ascending).
template <class Item>
using Sets = std::map<uint32_t, std::vector<Item>>;
// Road sets from the smallest class (the largest code) to the largest, so
// that larger roads draw over smaller ones.
using RoadSets = std::map<uint32_t, std::vector<const RoadRun*>, std::greater<uint32_t>>;

// Draw orders of the layers: water and land use under the roads, buildings
// over them, names and POIs last.
enum : uint32_t { kOrderArea = 100, kOrderRoad = 200, kOrderBuilding = 300, kOrderRoadLabel = 400, kOrderPoi = 500 };

uint32_t DrawOrder(uint32_t type) {
    switch (type) {
        case kLayerArea: return kOrderArea;
        case kLayerRoad: return kOrderRoad;
        case kLayerBuilding: return kOrderBuilding;
        case kLayerRoadLabel: return kOrderRoadLabel;
        default: return kOrderPoi;
    }
}

class UnitWriter {
public:
    UnitWriter(const Extract& e, const TileGroup& g, const Rect& r)
        : m_e(e), m_g(g), m_scale{r, std::ldexp(1.0, g.dataLevel - 18)} {}

    std::string Write(const Content& c, Unit& unit) {
        std::string out;
        protozero::pbf_writer msg{out};
        Sets<size_t> areas, buildings, pois;
        RoadSets roads;
        for (size_t i : c.areas) areas[static_cast<uint32_t>(m_e.areas[i].kind)].push_back(i);
        for (size_t i : c.buildings) buildings[1].push_back(i);
        for (const RoadRun& r : c.roads) roads[static_cast<uint32_t>(m_e.roads[r.road].roadClass)].push_back(&r);
        for (size_t i : c.pois) pois[static_cast<uint32_t>(m_e.pois[i].category)].push_back(i);
        unit.areas = static_cast<int>(c.areas.size());
        unit.buildings = static_cast<int>(c.buildings.size());
        unit.roads = static_cast<int>(c.roads.size());
        unit.pois = static_cast<int>(c.pois.size());

        uint32_t layers = 0;
        if (!areas.empty()) {
            WriteLayer(msg, kLayerArea, areas, [&](protozero::pbf_writer& obj, size_t i) {
                protozero::pbf_writer s{obj, kMemberSurface};
                s.add_uint32(1, kViewMask);
                WritePacked(s, 2, RingValues(m_e.areas[i].points, m_scale));
            });
            ++layers;
        }
        if (!buildings.empty()) {
            WriteLayer(msg, kLayerBuilding, buildings, [&](protozero::pbf_writer& obj, size_t i) {
                const Building& b = m_e.buildings[i];
                protozero::pbf_writer s{obj, kMemberSurface3D};
                s.add_uint32(1, kViewMask);
                WritePacked(s, 2, RingValues(b.points, m_scale));
                s.add_uint32(3, BuildingHeight(b, m_g.dataLevel));
            });
            ++layers;
        }
        if (!roads.empty()) {
            const uint32_t roadLayer = layers;
            WriteLayer(msg, kLayerRoad, roads, [&](protozero::pbf_writer& obj, const RoadRun* r) {
                const Road& road = m_e.roads[r->road];
                PointValues v;
                for (size_t k = r->first; k <= r->last + 1; ++k) {
                    v.Add(m_scale.X(static_cast<double>(road.points[k].x)),
                          m_scale.Y(static_cast<double>(road.points[k].y)));
                }
                protozero::pbf_writer line{obj, kMemberRoadLine};
                line.add_uint32(1, kViewMask);
                WritePacked(line, 2, v.values());
            });
            ++layers;
            WriteRoadLabels(msg, roads, roadLayer);
        }
        if (!pois.empty()) {
            WriteLayer(msg, kLayerPoi, pois, [&](protozero::pbf_writer& obj, size_t i) {
                const Poi& p = m_e.pois[i];
                protozero::pbf_writer m{obj, kMemberPoi};
                m.add_uint32(1, static_cast<uint32_t>(p.at.x - m_scale.rect.left));
                m.add_uint32(2, static_cast<uint32_t>(p.at.y - m_scale.rect.bottom));
                m.add_uint32(3, kViewMask);
                m.add_uint64(4, p.id);
                m.add_uint32(5, static_cast<uint32_t>(p.rank));
                m.add_uint32(6, 0);  // text position: below the icon
                m.add_bytes(8, p.name);
            });
        }
        return out;
    }

private:
    template <class SetMap, class WriteObject>
    void WriteLayer(protozero::pbf_writer& msg, uint32_t type, const SetMap& sets, WriteObject write) {
        protozero::pbf_writer layer{msg, 1};
        layer.add_uint32(1, type);
        layer.add_uint32(3, DrawOrder(type));
        for (const auto& [code, items] : sets) {
            protozero::pbf_writer set{layer, 2};
            set.add_uint32(1, code);
            for (const auto& item : items) {
                protozero::pbf_writer obj{set, 2};
                write(obj, item);
            }
        }
        layer.add_uint32(7, kPrecision);
    }

    // One label per named road object, in a set of the road's class and
    // ranked by it; its position is the run's middle point.
    void WriteRoadLabels(protozero::pbf_writer& msg, const RoadSets& roads, uint32_t roadLayer) {
        bool any = false;
        for (const auto& entry : roads) {
            for (const RoadRun* r : entry.second) any = any || !m_e.roads[r->road].name.empty();
        }
        if (!any) return;
        protozero::pbf_writer layer{msg, 1};
        layer.add_uint32(1, kLayerRoadLabel);
        layer.add_uint32(3, DrawOrder(kLayerRoadLabel));
        uint32_t setIndex = 0;
        for (const auto& [code, runs] : roads) {
            bool named = false;
            for (const RoadRun* r : runs) named = named || !m_e.roads[r->road].name.empty();
            if (named) {
                protozero::pbf_writer set{layer, 2};
                set.add_uint32(1, code);
                for (size_t k = 0; k < runs.size(); ++k) {
                    const RoadRun* r = runs[k];
                    const std::string& name = m_e.roads[r->road].name;
                    if (name.empty()) continue;
                    protozero::pbf_writer obj{set, 2};
                    protozero::pbf_writer label{obj, kMemberRoadLabel};
                    // Rank: the larger road's name goes first (POIs rank 10 to 60).
                    label.add_uint32(1, RoadNameRank(code));
                    label.add_bytes(3, name);
                    {
                        protozero::pbf_writer index{label, 5};
                        index.add_uint32(1, setIndex);
                        index.add_uint32(2, static_cast<uint32_t>(k));
                    }
                    label.add_uint32(6, roadLayer);
                    {
                        protozero::pbf_writer pos{label, 7};
                        pos.add_uint32(1, static_cast<uint32_t>((r->last - r->first + 1) / 2));
                        pos.add_uint32(2, kViewMask);
                    }
                    label.add_uint32(8, kPositionMode);
                }
            }
            ++setIndex;
        }
        layer.add_uint32(7, kPrecision);
    }

    const Extract& m_e;
    const TileGroup& m_g;
    TileScale m_scale;
};

std::string Utf8(const CVString& s) {
    std::vector<char> buf(static_cast<size_t>(s.GetLength()) * 3 + 1);
    const int n = CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

// The engine's id of the tile; false when the grid disagrees with the rect.
bool TileKey(const TileGroup& g, const Rect& r, std::string& key) {
    CVRect inner(static_cast<int>(r.left + 1), static_cast<int>(r.top - 1), static_cast<int>(r.right - 1),
                 static_cast<int>(r.bottom + 1));
    CVArray<CZVDBID> ids;
    if (!CZVMDID_Query(static_cast<unsigned short>(g.firstLevel), &inner, ids, 0, 0, 0, nullptr, 0, 0) ||
        ids.GetSize() != 1)
        return false;
    const CVRect& b = ids[0].m_rcBound;
    if (b.left != r.left || b.bottom != r.bottom || b.right != r.right || b.top != r.top) return false;
    CVString text;
    ids[0].GetMapCID(text);
    key = Utf8(text);
    return !key.empty();
}

}  // namespace

bool LevelGroups(std::vector<TileGroup>& out) {
    static const int kFirstLevels[] = {18, 16, 14, 11};
    out.clear();
    for (int level : kFirstLevels) {
        CVRect rect(0, 1, 1, 0);
        CVArray<CZVDBID> ids;
        if (!CZVMDID_Query(static_cast<unsigned short>(level), &rect, ids, 0, 0, 0, nullptr, 0, 0)) return false;
        const CZVDBID& id = ids[0];
        out.push_back(TileGroup{id.m_cLevelGroup, id.m_cGroupFirstLevel, id.m_cDataLevel, id.m_rcBound.Width()});
    }
    return true;
}

bool MakeUnits(const Extract& extract, const TileGroup& g, std::vector<Unit>& out, std::vector<std::string>& capped) {
    std::map<Tile, Content> tiles;
    const TileRange range = RangeOf(extract, g);
    AddRings(extract, g, range, tiles, capped);
    AddRoads(extract, g, range, tiles, capped);
    AddPois(extract, g, range, tiles);
    for (const auto& [tile, content] : tiles) {
        const Rect r = TileRect(g, tile);
        Unit unit;
        if (!TileKey(g, r, unit.key)) return false;
        UnitWriter writer(extract, g, r);
        unit.bytes = writer.Write(content, unit);
        out.push_back(std::move(unit));
    }
    std::sort(out.begin(), out.end(), [](const Unit& a, const Unit& b) { return a.key < b.key; });
    return true;
}

void BoxToMap(const double box[4], int64_t rect[4]) {
    const MapPoint lb = ToMap(box[0], box[1]), rt = ToMap(box[2], box[3]);
    rect[0] = lb.x;
    rect[1] = rt.y;
    rect[2] = rt.x;
    rect[3] = lb.y;
}

}  // namespace osmtiles
