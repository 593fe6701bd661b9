// ModelManager: the model cache of the car icon. It turns a model description
// into a loaded model, loads each model once and owns it until the cache
// dies; every pointer it returns stays valid until then.
//
// Threads: GetModel on any thread. Models load outside the lock; the lock
// (m_lock, a leaf: nothing is called while it is held) guards the tables;
// m_last is read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/map/basemap/common/Model/Model.h"
#include "vi/vos/VLock.h"

// A model description: the files of a model and the loader they need.
struct ModelData {
    std::string directory;
    std::string file;
    // A Wavefront MTL file beside the model; only the OBJ loader reads it.
    std::string material;
    // 1: Wavefront OBJ/MTL, 2: the binary format, any other: the built-in model.
    int32_t type = 0;
};

namespace _tavmo_framework {

class ModelManager {
public:
    // The key of every description that selects the built-in model.
    static constexpr const char* kDefaultKey = "default_3d_car";
    // A failed load is tried again at most this often.
    static constexpr long long kRetryMs = 1000;

    ModelManager();
    ~ModelManager();
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    // The model of the description, loaded on first use (never null, null
    // only when memory is out). A model whose load failed is empty; it is
    // loaded again on a call at least kRetryMs after the last try.
    Model* GetModel(CMapStatus& status, const CBaseLayer* layer, const ModelData& data);

    // Entries, loads tried and look-ups that took the lock (for tests).
    size_t Size();
    long long Loads() const { return m_loads.load(); }
    long long LockedLookups();

private:
    // Type (0 for the built-in model), directory, file and material file.
    struct Key {
        int32_t type = 0;
        std::string directory;
        std::string file;
        std::string material;
    };
    struct KeyView {
        int32_t type;
        std::string_view directory;
        std::string_view file;
        std::string_view material;
    };
    struct KeyLess {
        using is_transparent = void;
        static KeyView View(const Key& k) { return KeyView{k.type, k.directory, k.file, k.material}; }
        static KeyView View(const KeyView& k) { return k; }
        static int Compare(const KeyView& a, const KeyView& b) {
            if (a.type != b.type) return a.type < b.type ? -1 : 1;
            if (int c = a.material.compare(b.material)) return c;
            if (int c = a.file.compare(b.file)) return c;
            return a.directory.compare(b.directory);
        }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return Compare(View(a), View(b)) < 0;
        }
    };
    struct Entry {
        Model* model = nullptr;
        bool loaded = false;
        long long triedAt = 0;
        // Raised by every load stored, so a load that raced another can tell.
        uint64_t generation = 0;
    };

    static KeyView ViewOf(const ModelData& data);
    static Model* Create(int32_t type);
    static bool LoadModel(Model* model, CMapStatus& status, const ModelData& data);
    static void Destroy(Model* model);

    using Models = std::map<Key, Entry, KeyLess>;
    Models m_models;
    // The entry of the last hit on a loaded model: its key and model never
    // change and the node never moves, so a repeated description (the car
    // icon asks for one on every frame) is answered without the lock.
    std::atomic<const Models::value_type*> m_last{nullptr};
    // Models replaced by a later load: kept until the cache dies.
    std::vector<Model*> m_retired;
    _tavmo_vi::CVMutex m_lock;
    std::atomic<long long> m_loads{0};
    long long m_lockedLookups = 0;  // under m_lock
};

}  // namespace _tavmo_framework
