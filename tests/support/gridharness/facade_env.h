// The real map data engine for the tile-layer suites: the facade
// ("tavmo_map_vmapdata_0") over the map sub-engine, its tiles served by the
// local data service on 127.0.0.1 from a tilegen unit directory (level 18
// over [0, 4000] x [0, 3000], the last tile without a unit). Made once per
// process on first use, kept to the end; tiles are fetched and stored
// before the first test uses them.
//
// Threads: Get on the test thread.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/query/ZVDEQuery.h"
#include "app/map/basemap/dataengine/query/service_support.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "support/vitest/wait.h"
#include "vi/vos/VStartupDefaults.h"

namespace gridharness {

class FacadeEnv {
public:
    // The engine with every served view tile stored; null when it could not
    // be started (Error() tells why).
    static FacadeEnv* Get() {
        static FacadeEnv* env = Open();
        return env && env->engine ? env : nullptr;
    }
    static std::string& Error() {
        static std::string e;
        return e;
    }

    IVMapDataengineInterface* engine = nullptr;
    // The view's tiles that have a unit, as GetIDSet gave them.
    std::vector<_tavmo_framework::CZVDBID> tiles;

private:
    static FacadeEnv* Open() {
        auto* env = new FacadeEnv();
        _tavmo_framework::g_FormatVersion = 4000;
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, "unit-key");
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY, "block-key");
        for (const char* d : {"cfg", "style", "idr", "vmp", "vmp/h", "tmp", "import", "past"})
            mkdir((env->m_root.path() + "/" + d).c_str(), 0755);
        if (!unittest::StartRuntime()) return Fail(env, "runtime");
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(_tavmo_framework::CZVDEQuery::kClassId),
                               &IVMapDataengineFactory::CreateInstance);
        env->m_units = std::make_unique<unittest::UnitDir>(1);
        env->m_service = std::make_unique<unittest::DataService>(env->m_units->Path(),
                                                                 std::vector<std::string>{"--key", "unit-key"});
        if (env->m_service->Port() <= 0) return Fail(env, "data service");
        const CVString host(env->m_service->Host().c_str());
        _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kVectorServiceHost, host);
        _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kNewDomainHost, host);
        env->m_ctx = std::make_shared<_tavmo_framework::CZVDBReqContext>();
        _tavmo_framework::CZVDBReqContext::SetCurrentContext(env->m_ctx);

        void* out = nullptr;
        CVComServer::ComCreateInstance(CVString(_tavmo_framework::CZVDEQuery::kClassId),
                                       CVString(_tavmo_framework::CZVDEQuery::kInterfaceId), &out);
        auto* engine = static_cast<IVMapDataengineInterface*>(out);
        if (!engine) return Fail(env, "no facade");
        if (engine->Init(env->Dir("cfg/"), env->Dir("style/"), env->Dir("idr/"), env->Dir("vmp/h/"),
                         env->Dir("tmp/"), env->Dir("past/"), env->Dir("import/"), CVSize(1080, 1920), 1, 64 << 20,
                         32 << 20, 16 << 20, 8 << 20) != 1)
            return Fail(env, "Init");
        tagQuadrangle q = {0, 0, 0, 3000, 4000, 3000, 4000, 0};
        CVArray<_tavmo_framework::CZVDBID> ids;
        if (engine->GetIDSet(static_cast<EZVDEQueryType>(1), 18, &q, ids, 1, nullptr, 0, nullptr) != 1 ||
            ids.GetSize() < 2)
            return Fail(env, "GetIDSet");
        CVArray<_tavmo_framework::CZVDBID> present;
        for (int i = 0; i + 1 < ids.GetSize(); ++i) present.Add(ids[i]);
        if (!vitest::WaitFor([&] { return engine->IsExisted(static_cast<EZVDEQueryType>(1), present) == 1; }, 30000))
            return Fail(env, "tiles not stored");
        for (int i = 0; i < present.GetSize(); ++i) env->tiles.push_back(present[i]);
        env->engine = engine;
        return env;
    }
    static FacadeEnv* Fail(FacadeEnv* env, const std::string& why) {
        Error() = why;
        return env;
    }
    CVString Dir(const std::string& sub) const { return CVString((m_root.path() + "/" + sub).c_str()); }

    ::TempDir m_root;
    std::unique_ptr<unittest::UnitDir> m_units;
    std::unique_ptr<unittest::DataService> m_service;
    std::shared_ptr<_tavmo_framework::CZVDBReqContext> m_ctx;
};

}  // namespace gridharness
