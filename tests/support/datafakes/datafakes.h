// Fake sub-engines of the map data engine for the families not built yet
// (satellite, traffic, heat map, info bars): each records the calls it gets
// and answers as the test set it. SubEngineFactory is registered under the
// sub-engine class id before the engine registers its own; it hands the map
// id to the real CZVDEDataMap and the other ids to fakes kept in Fakes().
//
// Threads: the test thread sets answers; the engine may call from any thread
// (the call log is locked).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/dataengine/query/ZVDBaseInterface.h"
#include "app/map/basemap/dataengine/query/ZVDEDataMap.h"
#include "app/map/basemap/dataengine/query/ZVDEQuery.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/text.h"
#include "vi/vos/VMem.h"

namespace datafakes {

using _tavmo_framework::CZVDBEntiySet;
using _tavmo_framework::CZVDBID;

class FakeSubEngine final : public IVZVDBaseInterface {
public:
    explicit FakeSubEngine(std::string iid) : m_iid(std::move(iid)) {}
    ~FakeSubEngine() = default;

    // Answers.
    int initResult = 1;
    int idResult = 1;
    std::vector<CZVDBID> ids;  // appended by GetIDSet and GetIDTab
    int backsResult = 1;       // GetBacks hands out an empty set when non-zero
    int existedResult = 0;
    int commandResult = 7;

    // What was asked.
    struct Call {
        std::string name;
        int arg = 0;  // Init: p2; OnCommand: the action; GetBacks: the count
    };
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_calls;
    }
    int Count(const std::string& name) {
        int n = 0;
        for (const Call& c : Calls()) n += c.name == name;
        return n;
    }
    int initParams[5] = {};
    int lowMemory = -1;

    VHRESULT QueryInterface(const CVString& iid, void** out) override {
        if (!out || vitest::Narrow(iid) != m_iid) return V_E_NOINTERFACE;
        AddRef();
        *out = static_cast<IVZVDBaseInterface*>(this);
        return V_S_OK;
    }
    int AddRef() override { return m_nRef.fetch_add(1) + 1; }
    int Release() override {
        const int left = m_nRef.fetch_sub(1) - 1;
        Record("Release", left);
        return left;  // Fakes() owns the object
    }
    int Init(const CVString&, const CVString&, const CVString&, const CVString&, _tavmo_framework::CZVDEDataCfg*,
             CZVDBBuffer*, int p1, int p2, int p3, int p4, int p5) override {
        const int p[5] = {p1, p2, p3, p4, p5};
        for (int i = 0; i < 5; ++i) initParams[i] = p[i];
        lowMemory = m_nLowMemoryMode;
        Record("Init", p2);
        m_bInitOK = initResult;
        return initResult;
    }
    int GetIDSet(unsigned short, tagQuadrangle*, IDArray& out, int, CVBundle*) override {
        Record("GetIDSet", 0);
        for (const CZVDBID& id : ids) out.Add(id);
        return idResult;
    }
    using IVZVDBaseInterface::GetIDSet;
    int IsExisted(IDArray&) override {
        Record("IsExisted", 0);
        return existedResult;
    }
    int GetIDTab(unsigned short, tagQuadrangle*, IDArray& in, IDArray& out, CVBundle*) override {
        Record("GetIDTab", in.GetSize());
        for (const CZVDBID& id : ids) out.Add(id);
        return idResult;
    }
    int GetBacks(CZVDBID*, int n, CZVDBEntiySet*& out) override {
        Record("GetBacks", n);
        if (backsResult) out = VNEW(CZVDBEntiySet);
        return backsResult;
    }
    int OnCommand(EZVDBAction action, void*, void**) override {
        Record("OnCommand", static_cast<int>(action));
        return commandResult;
    }
    int OpenCache() override {
        Record("OpenCache", 0);
        return 2;
    }
    int CloseCache() override {
        Record("CloseCache", 0);
        return 4;
    }

private:
    void Record(const char* name, int arg) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_calls.push_back({name, arg});
    }
    std::string m_iid;
    std::mutex m_lock;
    std::vector<Call> m_calls;
};

// The fakes made by SubEngineFactory, by interface id; they live until
// ResetFakes (the engine only drops its references).
inline std::map<std::string, FakeSubEngine*>& Fakes() {
    static std::map<std::string, FakeSubEngine*> fakes;
    return fakes;
}
inline void ResetFakes() {
    for (auto& f : Fakes()) delete f.second;
    Fakes().clear();
}
inline FakeSubEngine* Fake(const std::string& iid) {
    auto it = Fakes().find(iid);
    return it == Fakes().end() ? nullptr : it->second;
}

// The ids a fresh FakeSubEngine is made for.
inline const std::vector<std::string>& FakeIds() {
    static const std::vector<std::string> ids = {"tavmo_map_zvde_dom_engine", "tavmo_map_zvde_its_engine",
                                                 "tavmo_map_zvde_hem_engine", "tavmo_map_zvde_bar_engine"};
    return ids;
}

inline VHRESULT SubEngineFactory(const CVString& iid, void** out) {
    if (!out) return V_E_NOTIMPL;
    const std::string id = vitest::Narrow(iid);
    if (id == _tavmo_framework::CZVDEDataMap::kInterfaceId) return IVZVDEBaseFactory::CreateInstance(iid, out);
    for (const std::string& known : FakeIds()) {
        if (id != known) continue;
        FakeSubEngine*& f = Fakes()[id];
        if (f && f->m_nRef.load() == 0) {  // released by an earlier engine: start afresh
            delete f;
            f = nullptr;
        }
        if (!f) f = new FakeSubEngine(id);
        return f->QueryInterface(iid, out);
    }
    return V_E_NOTIMPL;
}

// Registers SubEngineFactory; call on a fresh registry, before the engine's Init.
inline bool RegisterFakes() {
    return CVComServer::ComRegist(CVString(_tavmo_framework::CZVDEQuery::kBaseClassId), &SubEngineFactory) == V_S_OK;
}

}  // namespace datafakes
