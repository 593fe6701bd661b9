// Clustering of collect marks: collisions at a level, radii from the
// collect and cluster icons, the keep-or-split test of earlier clusters and
// the grouping of marks and clusters into new clusters.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

int CDynamicMapData::isImpact(sDMapPoiMarkData* a, sDMapPoiMarkData* b, float ra, float rb, float level) {
    if (!a || !b || !(level < 21.0f)) return 0;
    const float s = std::exp2(18.0f - level);
    const float dx = static_cast<float>(std::fabs(a->m_dX - b->m_dX)) / s;
    const float dy = static_cast<float>(std::fabs(a->m_dY - b->m_dY)) / s;
    const float d = std::sqrt(dx * dx + dy * dy);
    return ra + rb > 2.0f * d ? 1 : 0;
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

// Marks by grid cell (side: the largest merge distance, map units). Finite
// marks too far out for a cell are near every point (a plain walk over them).
class MarkGrid {
public:
    MarkGrid(const CDMapMarkArray& marks, double cell) : m_cell(cell) {
        for (int i = 0; i < marks.GetSize(); ++i) {
            const sDMapPoiMarkData* m = marks[i];
            if (!Finite(m)) continue;
            int64_t cx, cy;
            if (CellOf(m->m_dX, m->m_dY, cx, cy)) {
                m_cells[Key(cx, cy)].push_back(i);
            } else {
                m_far.push_back(i);
            }
        }
    }
    // Indices near (x, y), descending.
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
            // A point too far out for a cell: every mark.
            out.clear();
            for (const auto& c : m_cells) out.insert(out.end(), c.second.begin(), c.second.end());
            out.insert(out.end(), m_far.begin(), m_far.end());
        }
        std::sort(out.begin(), out.end(), [](int a, int b) { return a > b; });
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

}  // namespace

void CDynamicMapData::GroupMarks(CDMapMarkArray& marks, CDMapClusterArray& clusters, const sDMapCollectParams& p,
                                 bool pairwise) {
    const int n = marks.GetSize();
    std::vector<char> gone(static_cast<size_t>(n), 0);
    const float s = std::exp2(18.0f - p.level);
    const bool merging = p.level < 21.0f && (p.rMark > 0 || p.rCluster > 0);
    const double reach = std::max(p.rMark, (p.rMark + p.rCluster) * 0.5f);
    std::unique_ptr<MarkGrid> grid;
    if (!pairwise && merging && reach > 0) grid.reset(new MarkGrid(marks, reach * s * 1.01 + 1e-9));
    std::vector<int> near, group;
    // Step 6: marks into clusters.
    for (int i = 0; merging && i < n; ++i) {
        if (gone[i]) continue;
        sDMapPoiMarkData* a = marks[i];
        group.clear();
        if (grid) {
            grid->Near(a->m_dX, a->m_dY, near);
            for (int j : near)
                if (j > i && !gone[j] && isImpact(marks[j], a, p.rMark, p.rMark, p.level)) group.push_back(j);
        } else {
            for (int j = n - 1; j > i; --j)
                if (!gone[j] && isImpact(marks[j], a, p.rMark, p.rMark, p.level)) group.push_back(j);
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
    // Step 7: clusters into clusters, remaining marks into them.
    std::vector<sDMapCollectData*> list;
    for (int i = 0; i < clusters.GetSize(); ++i) list.push_back(clusters[i]);
    for (size_t q = 0; merging && q < list.size();) {
        sDMapCollectData* K = list[q];
        std::vector<sDMapCollectData*> cgroup{K};
        for (size_t j = list.size() - 1; j > q; --j) {
            if (isImpact(list[j]->m_pMark, K->m_pMark, p.rCluster, p.rCluster, p.level)) {
                cgroup.push_back(list[j]);
                list.erase(list.begin() + static_cast<long>(j));
            }
        }
        group.clear();
        if (grid) {
            grid->Near(K->m_pMark->m_dX, K->m_pMark->m_dY, near);
            for (int j : near)
                if (!gone[j] && isImpact(marks[j], K->m_pMark, p.rMark, p.rCluster, p.level)) group.push_back(j);
        } else {
            for (int j = n - 1; j >= 0; --j)
                if (!gone[j] && isImpact(marks[j], K->m_pMark, p.rMark, p.rCluster, p.level)) group.push_back(j);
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
