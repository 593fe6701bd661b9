#include "app/map/basemap/common/IntervePOIManager.h"

#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

bool IsChange(unsigned int type) { return type == 2 || type == 5 || type == 6 || type == 7; }

}  // namespace

CIntervePOIManager::CIntervePOIManager() {
    m_added.max_load_factor(1.0f);
    m_changed.max_load_factor(1.0f);
    m_added.rehash(10);
    m_changed.rehash(10);
}

CIntervePOIManager::~CIntervePOIManager() { Clear(); }

sInterPOIKey CIntervePOIManager::KeyOf(const sPOIMark& mark) {
    sInterPOIKey k;
    k.uid0 = mark.uid0;
    k.uid1 = mark.uid1;
    k.flag = mark.uidFlag;
    return k;
}

void CIntervePOIManager::SetIntervePOIData(sPOIMark* mark) {
    if (!mark) return;
    Table* table = nullptr;
    if (mark->interveneType == TYPE_ADD || mark->interveneType == TYPE_RECOMMEND)
        table = &m_added;
    else if (mark->interveneType == TYPE_HIDE || IsChange(mark->interveneType))
        table = &m_changed;
    if (!table) return;
    const sInterPOIKey key = KeyOf(*mark);
    if (table->find(key) != table->end()) return;
    sPOIMark* copy = VNew<sPOIMark>(1, __FILE__, __LINE__);
    if (!copy) {
        CVLog::Log(kLogError, "intervened POI: no memory for a mark");
        return;
    }
    *copy = *mark;
    table->emplace(key, copy);
}

void CIntervePOIManager::GetIntervePOIData(sPOIMark* mark, int& suppress) {
    if (!mark) return;
    if (mark->interveneType != TYPE_NONE) {
        suppress = 1;
        return;
    }
    const sInterPOIKey key = KeyOf(*mark);
    auto changed = m_changed.find(key);
    if (changed != m_changed.end() && changed->second->uidFlag == mark->uidFlag) {
        if (changed->second->interveneType == TYPE_HIDE) {
            suppress = 1;
            return;
        }
        if (IsChange(changed->second->interveneType)) *mark = *changed->second;
    }
    auto added = m_added.find(key);
    if (added != m_added.end() && added->second->uidFlag == mark->uidFlag && added->second->interveneType == TYPE_ADD)
        suppress = 1;
}

bool CIntervePOIManager::Rewrites(const sPOIMark& mark) const {
    if (mark.interveneType != TYPE_NONE || m_changed.empty()) return false;
    auto changed = m_changed.find(KeyOf(mark));
    return changed != m_changed.end() && changed->second->uidFlag == mark.uidFlag &&
           IsChange(changed->second->interveneType);
}

void CIntervePOIManager::GetAllAddPOIMark(std::vector<sPOIMark*>& out) {
    for (auto& e : m_added) {
        sPOIMark* m = e.second;
        if (m->interveneType == TYPE_ADD) {
            if (m->forceShow) m->rank = 999999;
            out.push_back(m);
        } else if (m->interveneType == TYPE_RECOMMEND && m_scene == 1) {
            out.push_back(m);
        }
    }
}

void CIntervePOIManager::Empty(Table& table) {
    for (auto& e : table) VDelete(e.second);
    table.clear();
}

long CIntervePOIManager::Clear() {
    Empty(m_changed);
    Empty(m_added);
    return CVMem::LiveBlocks();
}

CVString GetPoiKey(const sPOIMark* mark) {
    if (!mark) return CVString();
    CVString key;
    key.Format("_x=%lld,y=%lld_level=%d", static_cast<long long>(mark->position.x) * 100,
               static_cast<long long>(mark->position.y) * 100, static_cast<int>(mark->level));
    key += mark->text;
    return key;
}

}  // namespace _tavmo_framework
