#include "app/map/basemap/drawobj/SceneManger.h"

#include <algorithm>
#include <cmath>

namespace _tavmo_framework {

namespace {

constexpr double kSameOrder = 1e-6;

bool IsRoadLineKey(int key) { return key == 4 || key == 16 || key == 31; }

constexpr int kHouseKey = 8;

}  // namespace

void CDrawObjLayer::Draw(CMapStatus& status, DRAW_TYPE type, std::vector<CDrawObj*>& deferred) {
    const bool houses = m_nGroupKey == kHouseKey;
    for (CDrawObj* obj : m_arrDrawObjs) {
        if (!obj) continue;
        if (obj->m_bDeferred && !status.noDeferredDraw) deferred.push_back(obj);
        if (houses && obj->IsNoDepthPass()) continue;
        obj->Draw(status, type);
    }
    if (IsRoadLineKey(m_nGroupKey)) {
        for (CDrawObj* obj : m_arrDrawObjs) {
            if (!obj || !obj->SetHaloPass(0)) continue;
            obj->Draw(status, type);
            obj->SetHaloPass(1);
        }
    }
    if (houses) {
        for (CDrawObj* obj : m_arrDrawObjs) {
            if (!obj || !obj->SetDepthPass(0)) continue;
            obj->Draw(status, type);
            obj->SetDepthPass(1);
        }
    }
}

int CSceneManger::TakeGroup() {
    if (m_nUsed == m_arrPool.size()) m_arrPool.emplace_back();
    CDrawObjLayer& g = m_arrPool[m_nUsed];
    g.m_arrDrawObjs.clear();
    return static_cast<int>(m_nUsed++);
}

void CSceneManger::InsertBeforeGreater(int index, float order, int key) {
    auto it = m_arrOrder.begin();
    const auto greater = [&](const CDrawObjLayer& g) {
        return g.m_fOrder > order || (g.m_fOrder == order && g.m_nGroupKey > key);
    };
    while (it != m_arrOrder.end() && !greater(m_arrPool[static_cast<size_t>(*it)])) ++it;
    m_arrOrder.insert(it, index);
}

void CSceneManger::AddByDataKey(std::vector<CDrawObj*>& objs, CDrawObj* obj) {
    // After every object of a key not greater: equal keys keep attach order.
    const auto at = std::upper_bound(objs.begin(), objs.end(), obj, [](const CDrawObj* a, const CDrawObj* b) {
        return a->m_nDataKey < (b ? b->m_nDataKey : CDrawObj::kNoDataKey);
    });
    objs.insert(at, obj);
}

int CSceneManger::AttachDrawObj(CDrawObj* obj) {
    if (!obj) return 0;
    for (int slot : m_arrOrder) {
        CDrawObjLayer& g = m_arrPool[static_cast<size_t>(slot)];
        const float diff = obj->m_fOrder - g.m_fOrder;
        if (std::fabs(static_cast<double>(diff)) < kSameOrder && g.m_nGroupKey == obj->m_nGroupKey) {
            AddByDataKey(g.m_arrDrawObjs, obj);
            return 1;
        }
    }
    const int slot = TakeGroup();
    CDrawObjLayer& g = m_arrPool[static_cast<size_t>(slot)];
    g.m_fOrder = obj->m_fOrder;
    g.m_nGroupKey = obj->m_nGroupKey;
    g.m_arrDrawObjs.push_back(obj);
    InsertBeforeGreater(slot, obj->m_fOrder, obj->m_nGroupKey);
    return 1;
}

int CSceneManger::AttachDrawLayer(CDrawObjLayer& group) {
    const int slot = TakeGroup();
    CDrawObjLayer& g = m_arrPool[static_cast<size_t>(slot)];
    g.m_fOrder = group.m_fOrder;
    g.m_nGroupKey = group.m_nGroupKey;
    g.m_arrDrawObjs.assign(group.m_arrDrawObjs.begin(), group.m_arrDrawObjs.end());
    if (group.m_fOrder == 0.0f) {
        m_arrOrder.insert(m_arrOrder.begin(), slot);
    } else {
        InsertBeforeGreater(slot, group.m_fOrder, group.m_nGroupKey);
    }
    return 1;
}

void CSceneManger::DrawDeferred(CMapStatus& status) {
    for (CDrawObj* obj : m_arrDeferred) obj->Draw(status, static_cast<DRAW_TYPE>(kDeferredDrawType));
    m_arrDeferred.clear();
}

void CSceneManger::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (m_arrOrder.empty()) return;
    m_arrDeferred.clear();
    for (int slot : m_arrOrder) {
        CDrawObjLayer& g = m_arrPool[static_cast<size_t>(slot)];
        if (!m_arrDeferred.empty() && g.m_fOrder >= kDeferredBoundary) DrawDeferred(status);
        g.Draw(status, type, m_arrDeferred);
    }
    DrawDeferred(status);
}

void CSceneManger::Clear() {
    for (size_t i = 0; i < m_nUsed; ++i) m_arrPool[i].m_arrDrawObjs.clear();
    m_nUsed = 0;
    m_arrOrder.clear();
    m_arrDeferred.clear();
}

}  // namespace _tavmo_framework
