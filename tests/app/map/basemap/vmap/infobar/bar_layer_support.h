// The info-bar layer suites' records: specs of square-outlined bars, a data
// engine serving them as one block entity, and uid texts.
//
// Threads: the engine answers on the thread of the layer's request.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/infobar/BarLayer.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VMem.h"

namespace barlayertest {

using namespace _tavmo_framework;

inline std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

// A square outline of side 2 * half around (x, y).
inline CZVDBBarSurface Square(double x, double y, double half) {
    CZVDBBarSurface s;
    for (const _VDPoint& p : {_VDPoint{x - half, y - half}, _VDPoint{x + half, y - half}, _VDPoint{x + half, y + half},
                              _VDPoint{x - half, y + half}}) {
        _VDPoint q = p;
        s.Add(q);
    }
    return s;
}

struct Spec {
    Spec(std::string u, int p, int f, double cx, double cy, double h, std::string bytes, int lo = 3, int hi = 20,
         std::string bound = "")
        : uid(std::move(u)), priority(p), focusFlag(f), x(cx), y(cy), half(h), payload(std::move(bytes)),
          minLevel(lo), maxLevel(hi), searchBound(std::move(bound)) {}
    std::string uid;
    int priority;
    int focusFlag;
    double x, y, half;
    std::string payload;
    int minLevel;
    int maxLevel;
    std::string searchBound;
};

// Serves one block entity (one id) holding the records given.
class BarEngine : public IVMapDataengineInterface {
public:
    virtual ~BarEngine() { Clear(); }
    void Clear() {
        for (CZVDBBarPoiInfo* p : records) p->Release();
        records.clear();
        entity.Clear();
    }
    CZVDBBarPoiInfo* Add(const Spec& s) {
        auto* poi = VNEW(CZVDBBarPoiInfo);
        poi->AddRef();
        poi->m_strUid = CVString(s.uid.c_str());
        poi->m_nPriority = s.priority;
        poi->m_nFocusFlag = s.focusFlag;
        poi->m_nMinLevel = s.minLevel;
        poi->m_nMaxLevel = s.maxLevel;
        poi->m_strSearchBound = CVString(s.searchBound.c_str());
        auto* bytes = static_cast<unsigned char*>(CVMem::Allocate(s.payload.size() + 1, __FILE__, __LINE__));
        std::memcpy(bytes, s.payload.data(), s.payload.size());
        poi->TakeBarInfo(bytes, static_cast<int>(s.payload.size()));
        CZVDBBarSurface square = Square(s.x, s.y, s.half);
        poi->m_arrSurfaces.Add(square);
        records.push_back(poi);
        entity.m_id.m_rcBound = CVRect(0, 100000, 100000, 0);
        entity.AddPoiInfo(poi);
        return poi;
    }
    int GetIDSet(EZVDEQueryType type, unsigned short, tagQuadrangle*, CVArray<CZVDBID>& ids, int, CVBundle*,
                 unsigned int, CVRect*) override {
        if (static_cast<int>(type) != CBarLayer::kQueryType) return 0;
        ids.RemoveAll();
        ids.Add(entity.m_id);
        return 1;
    }
    int OnCommand(EZVDBAction action, void* in, void** out) override {
        if (static_cast<int>(action) != CBarLayer::kCmdBlocks) return 0;
        auto* ids = static_cast<CVArray<CZVDBID>*>(in);
        auto* list = static_cast<CVArray<CZVDBBarBlockEntity*, CZVDBBarBlockEntity*>*>(*out);
        for (int i = 0; i < ids->GetSize(); ++i) {
            if (!((*ids)[i] == entity.m_id)) continue;
            list->Add(VNew<CZVDBBarBlockEntity>(1, __FILE__, __LINE__, entity));
            ++served;
        }
        return 1;
    }
    std::vector<CZVDBBarPoiInfo*> records;
    CZVDBBarBlockEntity entity;
    int served = 0;
};

// A uid text that decodes to (high, low).
inline CVString Uid(unsigned high, unsigned low) {
    char text[32] = {};
    EXPECT_EQ(24, _tavmo_vi::FcryptUidCodec_encode(text, sizeof text, high, low));
    return CVString(text);
}

// Checks what GetMapBarData wrote into b for a bar of uid with payload,
// level and search bound (none: empty), then frees its "barinfo" handle,
// a block of the layer's file.
inline void ExpectBarData(const CVBundle& b, const std::string& uid, const std::string& payload, int level,
                          const std::string& bound) {
    EXPECT_EQ(uid, Text(b.GetStringOr(CVString("uid"))));
    EXPECT_EQ(static_cast<int>(payload.size()), b.GetInt(CVString("barinfo_size")));
    EXPECT_EQ(level, b.GetInt(CVString("level")));
    if (bound.empty()) {
        EXPECT_EQ(nullptr, b.GetString(CVString("searchbound")));
    } else {
        EXPECT_EQ(bound, Text(b.GetStringOr(CVString("searchbound"))));
    }
    void* handle = b.GetHandle(CVString("barinfo"));
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(payload, std::string(static_cast<const char*>(handle), payload.size()));
    const long live = CVMem::LiveBlocksFrom("infobar/BarLayer.cpp");
    CVMem::Deallocate(handle);
    EXPECT_EQ(live - 1, CVMem::LiveBlocksFrom("infobar/BarLayer.cpp"));
}

}  // namespace barlayertest
