// The walk navigation component: a reference-counted wrapper of the logic
// manager in the component manner (QueryInterface, Release, AddRef first).
// Nothing registers its factory; hosts use the flat API.
//
// Threads: the creator's thread.
#pragma once

#include "app/comserver/VComServer.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"

namespace walk_navi {

// The interface id QueryInterface accepts.
constexpr const char* kWalkNaviEngineIID = "walk_navi_engine_VCUID";
constexpr VHRESULT kWalkNaviNotImpl = static_cast<VHRESULT>(0x80004001u);

class IVWalkNaviInterface : public IVInterface {
public:
    VHRESULT QueryInterface(const CVString&, void**) override { return kWalkNaviNotImpl; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    virtual int Init(const _NL_Config_t& config) = 0;
    virtual int GetRouteDataBuffer(unsigned int& length, char* buffer) = 0;
    virtual int GetRouteInfoItemPano(unsigned int index, _NE_PanoramaRequestData_t& out) = 0;
    virtual int GetCurPanoramaRoute(unsigned int index, const _NE_Pos_Ex_t& position, unsigned int distance,
                                    _NE_PanoramaRoute_t& out) = 0;
    virtual int ReleasePanoramaRoute(_NE_PanoramaRoute_t& route) = 0;

protected:
    virtual ~IVWalkNaviInterface() = default;
};

class CWalkNaviInterface : public IVWalkNaviInterface {
public:
    // Creates (or counts) the logic manager and takes its guidance handle.
    CWalkNaviInterface();
    ~CWalkNaviInterface() override;

    VHRESULT QueryInterface(const CVString& id, void** out) override;
    // The new count; at zero the object is destroyed and its block freed.
    int Release() override;
    int AddRef() override;
    // 3 without a manager (or guidance handle for the route operations).
    int Init(const _NL_Config_t& config) override;
    int GetRouteDataBuffer(unsigned int& length, char* buffer) override;
    int GetRouteInfoItemPano(unsigned int index, _NE_PanoramaRequestData_t& out) override;
    int GetCurPanoramaRoute(unsigned int index, const _NE_Pos_Ex_t& position, unsigned int distance,
                            _NE_PanoramaRoute_t& out) override;
    int ReleasePanoramaRoute(_NE_PanoramaRoute_t& route) override;

private:
    int m_ref = 0;
    void* m_manager = nullptr;
    void* m_guidance = nullptr;
};

class IVWalkNaviFactory {
public:
    // 0 with *out the component; otherwise the component is destroyed, *out
    // null and the query's code (0x80004001 when it cannot be allocated).
    static VHRESULT CreateInstance(const CVString& id, void** out);
};

}  // namespace walk_navi
