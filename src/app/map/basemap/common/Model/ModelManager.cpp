#include "app/map/basemap/common/Model/ModelManager.h"

#include "app/map/basemap/common/Model/CustomModel.h"
#include "app/map/basemap/common/Model/ObjModel.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

ModelManager::ModelManager() { m_lock.Create(nullptr, 1); }

ModelManager::~ModelManager() {
    // Meshes give their image references back to their layer: not under the lock.
    Models models;
    std::vector<Model*> retired;
    m_lock.Lock();
    m_last.store(nullptr);
    models.swap(m_models);
    retired.swap(m_retired);
    m_lock.Unlock();
    for (auto& kv : models) Destroy(kv.second.model);
    for (Model* m : retired) Destroy(m);
}

ModelManager::KeyView ModelManager::ViewOf(const ModelData& d) {
    if (d.type != 1 && d.type != 2) return KeyView{0, kDefaultKey, {}, {}};
    return KeyView{d.type, d.directory, d.file, d.material};
}

Model* ModelManager::Create(int32_t type) {
    if (type == 2) return VNew<CustomModel>(1, __FILE__, __LINE__);
    return VNew<ObjModel>(1, __FILE__, __LINE__);
}

bool ModelManager::LoadModel(Model* model, CMapStatus& status, const ModelData& d) {
    if (d.type == 1) return model->Load(d.directory, d.file, d.material);
    if (d.type == 2) return model->Load(d.directory, d.file);
    return model->Load(status);
}

void ModelManager::Destroy(Model* model) {
    if (model) VDelete(model);
}

size_t ModelManager::Size() {
    CVMutexLock lock(m_lock);
    return m_models.size();
}

long long ModelManager::LockedLookups() {
    CVMutexLock lock(m_lock);
    return m_lockedLookups;
}

Model* ModelManager::GetModel(CMapStatus& status, const CBaseLayer* layer, const ModelData& data) {
    const KeyView view = ViewOf(data);
    if (const Models::value_type* last = m_last.load(std::memory_order_acquire)) {
        if (KeyLess::Compare(KeyLess::View(last->first), view) == 0) return last->second.model;
    }
    Model* stale = nullptr;
    uint64_t generation = 0;
    {
        CVMutexLock lock(m_lock);
        ++m_lockedLookups;
        auto it = m_models.find(view);
        if (it != m_models.end()) {
            const Entry& e = it->second;
            if (e.loaded) {
                m_last.store(&*it, std::memory_order_release);
                return e.model;
            }
            if (V_GetTickCountLL() - e.triedAt < kRetryMs) return e.model;
            stale = e.model;
            generation = e.generation;
        }
    }

    // Load outside the lock.
    Model* model = Create(data.type);
    if (!model) return stale;
    model->SetLayer(const_cast<CBaseLayer*>(layer));
    const bool loaded = LoadModel(model, status, data);
    const long long now = V_GetTickCountLL();

    Model* result = model;
    Model* discard = nullptr;
    {
        CVMutexLock lock(m_lock);
        ++m_loads;
        auto it = m_models.find(view);
        if (it == m_models.end()) {
            Key key{view.type, std::string(view.directory), std::string(view.file), std::string(view.material)};
            auto made = m_models.emplace(std::move(key), Entry{model, loaded, now, 1}).first;
            if (loaded) m_last.store(&*made, std::memory_order_release);
        } else {
            Entry& e = it->second;
            if (e.loaded || e.generation != generation || !loaded) {
                // The stored model stays: another caller stored one meanwhile,
                // or this load failed as well. This one, unseen, goes.
                if (e.generation == generation) e.triedAt = now;
                result = e.model;
                discard = model;
            } else {
                // Callers may still hold the failed model: it lives on.
                m_retired.push_back(e.model);
                e.model = model;
                e.loaded = true;
                e.triedAt = now;
                ++e.generation;
                m_last.store(&*it, std::memory_order_release);
            }
        }
    }
    Destroy(discard);
    return result;
}

}  // namespace _tavmo_framework
