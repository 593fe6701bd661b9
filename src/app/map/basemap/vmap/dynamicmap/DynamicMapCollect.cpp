// Clustering of collect marks: collisions at a level, radii from the
// collect and cluster icons, the keep-or-split test of earlier clusters and
// the grouping of marks and clusters into new clusters.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/vmap/dynamicmap/DynamicMapData.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

bool Finite(const sDMapPoiMarkData* m) { return std::isfinite(m->m_dX) && std::isfinite(m->m_dY); }

// Rank style 7, or the built-in cluster style, and type 27.
void StyleRepresentative(sDMapPoiMarkData& rep) {
    sDMapRankStyle style;
    if (CDynamicDataManager::GetRankStyle(7, style)) {
        CDynamicDataManager::ApplyRankStyle(style, rep);
    } else {
        rep.m_nRank = 400000;
        rep.m_nStyleId = 71441;
        rep.m_nTagStyleId = 71471;
        rep.m_byFromLevel = 3;
        rep.m_byToLevel = 23;
        rep.m_bForceShowIcon = 1;
        rep.m_bStyled = 1;
    }
    rep.m_nType = 27;
}

void JoinTowards(sDMapPoiMarkData& m, const sDMapPoiMarkData& rep, uint32_t tick) {
    m.m_nAnimTargetX = TruncInt(rep.m_dX);
    m.m_nAnimTargetY = TruncInt(rep.m_dY);
    m.m_nAnimState = 1;
    m.m_nAnimStartTick = tick;
}

// The first level from n at which a and b no longer collide (n above 21: n).
int SplitLevel(sDMapPoiMarkData* a, sDMapPoiMarkData* b, float ra, float rb, int n) {
    if (n > 21) return n;
    int level = n;
    while (level < 22 && CDynamicMapData::isImpact(a, b, ra, rb, level)) ++level;
    return level;
}

}  // namespace

unsigned int CDynamicMapData::g_FocusIconStyleID = 71353;

namespace {

// isImpact with the level's map units per pixel s given (the same answer).
inline int Impact(const sDMapPoiMarkData* a, const sDMapPoiMarkData* b, float ra, float rb, float level, float s) {
    if (!a || !b || !(level < 21.0f)) return 0;
    const float dx = static_cast<float>(std::fabs(a->m_dX - b->m_dX)) / s;
    const float dy = static_cast<float>(std::fabs(a->m_dY - b->m_dY)) / s;
    const float d = std::sqrt(dx * dx + dy * dy);
    return ra + rb > 2.0f * d ? 1 : 0;
}

}  // namespace

int CDynamicMapData::isImpact(sDMapPoiMarkData* a, sDMapPoiMarkData* b, float ra, float rb, float level) {
    return Impact(a, b, ra, rb, level, std::exp2(18.0f - level));
}

void CDynamicMapData::CaluateCollectRadius(float& markRadius, float& clusterRadius, CMapStatus& status) {
    CBaseLayer* layer = m_pOwnerLayer;
    IVStyleInterface* styles = layer ? layer->GetStyle() : nullptr;
    if (!styles) return;
    sDMapRankStyle rank;
    const unsigned markStyle = CDynamicDataManager::GetRankStyle(1, rank) ? static_cast<unsigned>(rank.m_nStyleId) : 62033u;
    const unsigned clusterStyle =
        CDynamicDataManager::GetRankStyle(7, rank) ? static_cast<unsigned>(rank.m_nStyleId) : 71441u;
    const unsigned level = static_cast<unsigned>(RoundHalfAway(status.level));
    const EMAPSCENE scene = layer->GetSceneMode();
    float radius[2] = {0, 0};
    const unsigned ids[2] = {markStyle, clusterStyle};
    for (int i = 0; i < 2; ++i) {
        auto* style = static_cast<tagMapDisIconStyle*>(styles->GetResParam(ids[i], level, MAPDIS_ICON, scene));
        if (!style) return;
        const CVString key = style->GetKey(nullptr);
        if (ImageTextrueRes* res = layer->AddTextrueToGroup(key, style, nullptr, scene)) {
            radius[i] = static_cast<float>(res->height);
            layer->ReleaseTextrueFromGroup(key);
        }
    }
    markRadius = radius[0];
    clusterRadius = radius[1];
}

void CDynamicMapData::CalNewCollectData(CMapStatus& status, CDMapMarkArray& marks, CDMapClusterArray& clusters,
                                        sDMapCollectData* cluster, float rMark, float rCluster) {
    if (!cluster) return;
    const float level = status.level;
    bool split = false;
    const int members = cluster->m_arrMarks.GetSize();
    const int children = cluster->m_arrChildren.GetSize();
    if (children == 0) {
        for (int i = 1; i < members && !split; ++i)
            split = !isImpact(cluster->m_arrMarks[i], cluster->m_arrMarks[0], rMark, rMark, level);
    } else {
        sDMapPoiMarkData* anchor = cluster->m_arrChildren[0]->m_pMark;
        for (int i = 1; i < children && !split; ++i)
            split = !isImpact(cluster->m_arrChildren[i]->m_pMark, anchor, rCluster, rCluster, level);
        for (int i = 0; i < members && !split; ++i)
            split = !isImpact(cluster->m_arrMarks[i], anchor, rMark, rCluster, level);
    }
    if (!split) {
        clusters.Add(cluster);
        return;
    }
    const uint32_t now = V_GetTickCount();
    FreeMark(cluster->m_pMark);
    cluster->m_pMark = nullptr;
    for (int i = 0; i < members; ++i) {
        sDMapPoiMarkData* m = cluster->m_arrMarks[i];
        m->m_nAnimState = 2;
        m->m_nAnimStartTick = now;
        marks.Add(m);
    }
    cluster->m_arrMarks.RemoveAll();
    for (int i = 0; i < children; ++i) {
        sDMapCollectData* child = cluster->m_arrChildren[i];
        if (child->m_pMark) {
            child->m_pMark->m_nAnimState = 2;
            child->m_pMark->m_nAnimStartTick = now;
        }
        CalNewCollectData(status, marks, clusters, child, rMark, rCluster);
    }
    cluster->m_arrChildren.RemoveAll();
    CDynamicDataManager::RemoveCollectData(cluster);
}

namespace {

// Indices of points by grid cell (side: the largest merge distance, map
// units). Finite points too far out for a cell are near every point (a plain
// walk over them); points that are not numbers are never near.
class PointGrid {
public:
    explicit PointGrid(double cell) : m_cell(cell) {}
    void Add(int i, double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        int64_t cx, cy;
        if (CellOf(x, y, cx, cy)) {
            m_cells[Key(cx, cy)].push_back(i);
        } else {
            m_far.push_back(i);
        }
    }
    void Remove(int i, double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        int64_t cx, cy;
        std::vector<int>* v = &m_far;
        if (CellOf(x, y, cx, cy)) {
            auto it = m_cells.find(Key(cx, cy));
            if (it == m_cells.end()) return;
            v = &it->second;
        }
        auto at = std::find(v->begin(), v->end(), i);
        if (at != v->end()) v->erase(at);
    }
    // Indices near (x, y), in no order.
    void Near(double x, double y, std::vector<int>& out) const {
        out.assign(m_far.begin(), m_far.end());
        int64_t cx, cy;
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        if (CellOf(x, y, cx, cy)) {
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    auto it = m_cells.find(Key(cx + dx, cy + dy));
                    if (it != m_cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
                }
        } else {
            for (const auto& c : m_cells) out.insert(out.end(), c.second.begin(), c.second.end());
        }
    }

private:
    // Cells within +-2^30 on both axes (so that a neighbour's index fits too).
    bool CellOf(double x, double y, int64_t& cx, int64_t& cy) const {
        const double fx = std::floor(x / m_cell), fy = std::floor(y / m_cell);
        if (!(std::fabs(fx) < 1073741824.0) || !(std::fabs(fy) < 1073741824.0)) return false;
        cx = static_cast<int64_t>(fx);
        cy = static_cast<int64_t>(fy);
        return true;
    }
    // Distinct for distinct cells: the two 32-bit indices side by side.
    static uint64_t Key(int64_t cx, int64_t cy) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
    }
    double m_cell;
    std::unordered_map<uint64_t, std::vector<int>> m_cells;
    std::vector<int> m_far;
};

// The marks of one pass by cell of a dense grid over their bounding box
// (indices ascending within a cell, cells row by row): the three cells of a
// row are one run. Build fails for boxes of too many cells.
class DenseGrid {
public:
    bool Build(const CDMapMarkArray& marks, double cell) {
        const int n = marks.GetSize();
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        bool any = false;
        for (int i = 0; i < n; ++i) {
            const sDMapPoiMarkData* m = marks[i];
            if (!Finite(m)) continue;
            if (!any) {
                minX = maxX = m->m_dX;
                minY = maxY = m->m_dY;
                any = true;
            }
            minX = std::min(minX, m->m_dX);
            maxX = std::max(maxX, m->m_dX);
            minY = std::min(minY, m->m_dY);
            maxY = std::max(maxY, m->m_dY);
        }
        if (!any) return false;
        const double w = std::floor((maxX - minX) / cell) + 1, h = std::floor((maxY - minY) / cell) + 1;
        if (!(w * h <= 4.0 * n + 4096.0)) return false;
        m_cell = cell;
        m_minX = minX;
        m_minY = minY;
        m_w = static_cast<int>(w);
        m_h = static_cast<int>(h);
        m_start.assign(static_cast<size_t>(m_w) * m_h + 1, 0);
        std::vector<int> cellOf(static_cast<size_t>(n), -1);
        for (int i = 0; i < n; ++i) {
            if (!Finite(marks[i])) continue;
            cellOf[i] = CellIndex(marks[i]->m_dX, marks[i]->m_dY);
            ++m_start[static_cast<size_t>(cellOf[i]) + 1];
        }
        for (size_t c = 1; c < m_start.size(); ++c) m_start[c] += m_start[c - 1];
        m_items.assign(static_cast<size_t>(m_start.back()), 0);
        std::vector<int> fill(m_start.begin(), m_start.end() - 1);
        for (int i = 0; i < n; ++i)
            if (cellOf[i] >= 0) m_items[static_cast<size_t>(fill[static_cast<size_t>(cellOf[i])]++)] = i;
        return true;
    }
    // Indices near (x, y), in no order.
    void Near(double x, double y, std::vector<int>& out) const {
        out.clear();
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        const double fx = std::floor((x - m_minX) / m_cell), fy = std::floor((y - m_minY) / m_cell);
        if (!(fx > -2.0 && fx < m_w + 1.0 && fy > -2.0 && fy < m_h + 1.0)) return;
        const int cx = static_cast<int>(fx), cy = static_cast<int>(fy);
        const int x0 = std::max(cx - 1, 0), x1 = std::min(cx + 1, m_w - 1);
        if (x0 > x1) return;
        for (int row = std::max(cy - 1, 0); row <= std::min(cy + 1, m_h - 1); ++row) {
            const size_t base = static_cast<size_t>(row) * m_w;
            out.insert(out.end(), m_items.begin() + m_start[base + x0], m_items.begin() + m_start[base + x1 + 1]);
        }
    }

private:
    int CellIndex(double x, double y) const {
        const int cx = std::min(m_w - 1, static_cast<int>(std::floor((x - m_minX) / m_cell)));
        const int cy = std::min(m_h - 1, static_cast<int>(std::floor((y - m_minY) / m_cell)));
        return cy * m_w + cx;
    }
    double m_cell = 1, m_minX = 0, m_minY = 0;
    int m_w = 0, m_h = 0;
    std::vector<int> m_start, m_items;
};

}  // namespace

void CDynamicMapData::GroupMarks(CDMapMarkArray& marks, CDMapClusterArray& clusters, const sDMapCollectParams& p,
                                 bool pairwise) {
    const int n = marks.GetSize();
    std::vector<char> gone(static_cast<size_t>(n), 0);
    const float s = std::exp2(18.0f - p.level);
    const bool merging = p.level < 21.0f && (p.rMark > 0 || p.rCluster > 0);
    const double reach = std::max(std::max(p.rMark, p.rCluster), (p.rMark + p.rCluster) * 0.5f);
    const double cell = reach * s * 1.01 + 1e-9;
    // The marks' grid: dense over their box, else hashed cells.
    struct MarkCells {
        DenseGrid dense;
        bool isDense = false;
        std::unique_ptr<PointGrid> hashed;
        void Near(double x, double y, std::vector<int>& out) const {
            if (isDense) {
                dense.Near(x, y, out);
            } else {
                hashed->Near(x, y, out);
            }
        }
    };
    std::unique_ptr<MarkCells> grid;
    if (!pairwise && merging && reach > 0) {
        grid.reset(new MarkCells);
        grid->isDense = grid->dense.Build(marks, cell);
        if (!grid->isDense) {
            grid->hashed.reset(new PointGrid(cell));
            for (int i = 0; i < n; ++i) grid->hashed->Add(i, marks[i]->m_dX, marks[i]->m_dY);
        }
    }
    std::vector<int> near, group;
    // Step 6: marks into clusters.
    for (int i = 0; merging && i < n; ++i) {
        if (gone[i]) continue;
        sDMapPoiMarkData* a = marks[i];
        group.clear();
        if (grid) {
            grid->Near(a->m_dX, a->m_dY, near);
            for (int j : near)
                if (j > i && !gone[j] && Impact(marks[j], a, p.rMark, p.rMark, p.level, s)) group.push_back(j);
            std::sort(group.begin(), group.end(), std::greater<int>());
        } else {
            for (int j = n - 1; j > i; --j)
                if (!gone[j] && Impact(marks[j], a, p.rMark, p.rMark, p.level, s)) group.push_back(j);
        }
        if (group.empty()) continue;
        group.insert(group.begin(), i);
        sDMapCollectData* c = NewCluster();
        sDMapPoiMarkData* rep = NewMark();
        if (!c || !rep) {
            FreeMark(rep);
            if (c) VDelete(c);
            continue;
        }
        double sx = 0, sy = 0;
        for (int j : group) {
            sx += marks[j]->m_dX;
            sy += marks[j]->m_dY;
        }
        rep->m_dX = sx / static_cast<double>(group.size());
        rep->m_dY = sy / static_cast<double>(group.size());
        rep->m_nAnimState = 1;
        rep->m_nAnimStartTick = p.tick;
        for (int j : group) {
            JoinTowards(*marks[j], *rep, p.tick);
            c->m_arrMarks.Add(marks[j]);
            gone[j] = 1;
        }
        c->m_pMark = rep;
        c->m_nCount = static_cast<int>(group.size());
        clusters.Add(c);
    }
    // Step 7: clusters into clusters, remaining marks into them. Slots keep
    // the list's order; a slot taken into a group dies, a new cluster takes
    // the slot of the one it replaces.
    std::vector<sDMapCollectData*> list;
    for (int i = 0; i < clusters.GetSize(); ++i) list.push_back(clusters[i]);
    std::vector<char> dead(list.size(), 0);
    std::unique_ptr<PointGrid> clusterGrid;
    if (grid) {
        clusterGrid.reset(new PointGrid(cell));
        for (size_t i = 0; i < list.size(); ++i)
            clusterGrid->Add(static_cast<int>(i), list[i]->m_pMark->m_dX, list[i]->m_pMark->m_dY);
    }
    std::vector<int> nearClusters;
    for (size_t q = 0; merging && q < list.size();) {
        if (dead[q]) {
            ++q;
            continue;
        }
        sDMapCollectData* K = list[q];
        const double kx = K->m_pMark->m_dX, ky = K->m_pMark->m_dY;
        std::vector<sDMapCollectData*> cgroup{K};
        std::vector<size_t> taken;
        auto hits = [&](size_t j) {
            return j > q && !dead[j] && Impact(list[j]->m_pMark, K->m_pMark, p.rCluster, p.rCluster, p.level, s);
        };
        if (clusterGrid) {
            clusterGrid->Near(kx, ky, nearClusters);
            for (int j : nearClusters)
                if (hits(static_cast<size_t>(j))) taken.push_back(static_cast<size_t>(j));
            std::sort(taken.begin(), taken.end(), std::greater<size_t>());
        } else {
            for (size_t j = list.size() - 1; j > q; --j)
                if (hits(j)) taken.push_back(j);
        }
        for (size_t j : taken) {
            cgroup.push_back(list[j]);
            dead[j] = 1;
            if (clusterGrid) clusterGrid->Remove(static_cast<int>(j), list[j]->m_pMark->m_dX, list[j]->m_pMark->m_dY);
        }
        group.clear();
        if (grid) {
            grid->Near(kx, ky, near);
            for (int j : near)
                if (!gone[j] && Impact(marks[j], K->m_pMark, p.rMark, p.rCluster, p.level, s)) group.push_back(j);
            std::sort(group.begin(), group.end(), std::greater<int>());
        } else {
            for (int j = n - 1; j >= 0; --j)
                if (!gone[j] && Impact(marks[j], K->m_pMark, p.rMark, p.rCluster, p.level, s)) group.push_back(j);
        }
        if (cgroup.size() == 1 && group.empty()) {
            ++q;
            continue;
        }
        sDMapCollectData* c = NewCluster();
        sDMapPoiMarkData* rep = NewMark();
        if (!c || !rep) {
            FreeMark(rep);
            if (c) VDelete(c);
            for (size_t j : taken) {
                dead[j] = 0;
                if (clusterGrid) clusterGrid->Add(static_cast<int>(j), list[j]->m_pMark->m_dX, list[j]->m_pMark->m_dY);
            }
            ++q;
            continue;
        }
        double sx = 0, sy = 0;
        int count = 0;
        for (sDMapCollectData* g : cgroup) {
            sx += g->m_pMark->m_dX;
            sy += g->m_pMark->m_dY;
            count += g->m_nCount;
        }
        for (int j : group) {
            sx += marks[j]->m_dX;
            sy += marks[j]->m_dY;
        }
        const double parts = static_cast<double>(cgroup.size() + group.size());
        rep->m_dX = sx / parts;
        rep->m_dY = sy / parts;
        rep->m_nAnimState = 1;
        rep->m_nAnimStartTick = p.tick;
        for (sDMapCollectData* g : cgroup) {
            JoinTowards(*g->m_pMark, *rep, p.tick);
            c->m_arrChildren.Add(g);
        }
        for (int j : group) {
            JoinTowards(*marks[j], *rep, p.tick);
            c->m_arrMarks.Add(marks[j]);
            gone[j] = 1;
        }
        c->m_pMark = rep;
        c->m_nCount = count + static_cast<int>(group.size());
        list[q] = c;
        if (clusterGrid) {
            clusterGrid->Remove(static_cast<int>(q), kx, ky);
            clusterGrid->Add(static_cast<int>(q), rep->m_dX, rep->m_dY);
        }
    }
    {
        std::vector<sDMapCollectData*> alive;
        for (size_t i = 0; i < list.size(); ++i)
            if (!dead[i]) alive.push_back(list[i]);
        list.swap(alive);
    }
    // Step 8: styles, split levels and labels.
    const int n0 = static_cast<int>(std::ceil(p.level));
    for (sDMapCollectData* c : list) {
        sDMapPoiMarkData* rep = c->m_pMark;
        StyleRepresentative(*rep);
        const int members = c->m_arrMarks.GetSize();
        const int children = c->m_arrChildren.GetSize();
        if (children == 0) {
            rep->m_nSplitLevel =
                members < 2 ? n0 + 2 : SplitLevel(c->m_arrMarks[0], c->m_arrMarks[1], p.rMark, p.rMark, n0);
        } else if (children >= 2) {
            rep->m_nSplitLevel = SplitLevel(c->m_arrChildren[0]->m_pMark, c->m_arrChildren[1]->m_pMark, p.rCluster,
                                            p.rCluster, n0);
        } else if (members >= 1) {
            rep->m_nSplitLevel =
                SplitLevel(c->m_arrChildren[0]->m_pMark, c->m_arrMarks[0], p.rCluster, p.rMark, n0);
        } else {
            rep->m_nSplitLevel = n0;
        }
        CVString count;
        count.Format("%d", c->m_nCount);
        rep->m_strNote = CVString("共") + count + CVString("个");
        rep->m_strName = c->m_nCount >= 100 ? CVString("99+") : count;
    }
    clusters.RemoveAll();
    for (sDMapCollectData* c : list) clusters.Add(c);
    CDMapMarkArray left;
    for (int i = 0; i < n; ++i)
        if (!gone[i]) left.Add(marks[i]);
    marks.Copy(left);
}

int CDynamicMapData::CaluateCollectAnim(CMapStatus& status, CDMapMarkArray& marks, CDMapClusterArray& clusters,
                                        int keepOutside) {
    CDynamicDataManager* store = m_pManager;
    if (!store) return 1;
    int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (const CVPoint& g : status.geoBound) {
        minX = std::min(minX, g.x);
        maxX = std::max(maxX, g.x);
        minY = std::min(minY, g.y);
        maxY = std::max(maxY, g.y);
    }
    auto inside = [&](const sDMapPoiMarkData* m) {
        if (!m || !Finite(m)) return false;
        const int x = TruncInt(m->m_dX), y = TruncInt(m->m_dY);
        return x >= minX && x < maxX && y >= minY && y < maxY;
    };
    CDMapMarkArray stored;
    CDMapClusterArray storedClusters;
    int changed = 0;
    store->GetCollectData(stored, storedClusters, changed);
    // Without rank style 1 the store hands out no marks: they stay stored, unshown.
    CDMapMarkArray outside;
    sDMapRankStyle collectStyle;
    if (!CDynamicDataManager::GetRankStyle(1, collectStyle)) {
        CVMutexLock guard(store->m_mutex);
        outside.Copy(store->m_arrCollect);
    }
    float rMark = 0, rCluster = 0;
    CaluateCollectRadius(rMark, rCluster, status);
    CDMapClusterArray kept, fresh;
    CDMapMarkArray inView;
    for (int i = 0; i < storedClusters.GetSize(); ++i) {
        sDMapCollectData* c = storedClusters[i];
        if (keepOutside && !inside(c->m_pMark)) {
            kept.Add(c);
        } else {
            CalNewCollectData(status, inView, fresh, c, rMark, rCluster);
        }
    }
    for (int i = 0; i < stored.GetSize(); ++i) {
        if (inside(stored[i])) {
            inView.Add(stored[i]);
        } else {
            outside.Add(stored[i]);
        }
    }
    sDMapCollectParams p;
    p.rMark = rMark;
    p.rCluster = rCluster;
    p.level = status.level;
    p.changed = changed;
    p.tick = changed ? 0u : V_GetTickCount();
    GroupMarks(inView, fresh, p);
    for (int i = 0; i < fresh.GetSize(); ++i) clusters.Add(fresh[i]);
    for (int i = 0; i < inView.GetSize(); ++i) marks.Add(inView[i]);
    CDMapMarkArray allMarks;
    allMarks.Copy(outside);
    for (int i = 0; i < inView.GetSize(); ++i) allMarks.Add(inView[i]);
    CDMapClusterArray allClusters;
    allClusters.Copy(kept);
    for (int i = 0; i < fresh.GetSize(); ++i) allClusters.Add(fresh[i]);
    store->SetCollectData(allMarks, allClusters, 0);
    return 1;
}

}  // namespace _tavmo_framework
