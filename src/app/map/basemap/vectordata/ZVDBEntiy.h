// The containers of a decoded tile: CZVDBGeoObjSet (the shared objects of one
// object type and style), CZVDBGeoLayer (one layer of a tile: a type code,
// drawing attributes and owned sets), CZVDBEntiy (one tile unit: its id, owned
// layers and shared indoor buildings) and CZVDBEntiySet (the answer to one data
// request: listed entities, some owned, and the union of their bounds).
//
// Ownership: owned sets, layers and entities are made with VNew and destroyed
// with VDelete; geo objects are shared through std::shared_ptr; an entity holds
// one reference to each of its indoor buildings. Every operation reports
// failure by its result and never throws. Deep copies go through the object
// factory (ZVDBGeoObjFactory.cpp, ZVDBCopy.cpp); the readers are in
// ZVDBReadChain.cpp and the thinning in ZVDBRare.cpp.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "app/map/basemap/vectordata/ZVDBTypes.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VZVDBBuffer.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVDBGeoObjSet : public CZVDBBase {
public:
    CZVDBGeoObjSet() = default;
    // Type, style and a copy of every object; one failed copy leaves the
    // target empty.
    CZVDBGeoObjSet(const CZVDBGeoObjSet& other);
    CZVDBGeoObjSet& operator=(const CZVDBGeoObjSet& other);
    ~CZVDBGeoObjSet() override { Release(); }

    // Releases the objects and sets the type; returns 1.
    int Init(EZVDBGeoObjType type);
    int GetType() const { return m_nType; }
    int SetStyle(unsigned style) {
        m_nStyle = style;
        return 1;
    }
    unsigned GetStyle() const { return m_nStyle; }
    std::vector<std::shared_ptr<CZVDBGeoObj>>& GetData() { return m_vecObjs; }

    // Appends a shared reference; an empty pointer is refused (0).
    int Add(std::shared_ptr<CZVDBGeoObj> const& obj);
    int Attach(std::shared_ptr<CZVDBGeoObj> const& obj) { return Add(obj); }
    // Appends every non-empty pointer of objs; 0, appending nothing, when objs
    // is empty or n < 1 (n only gates the call).
    int Attach(std::vector<std::shared_ptr<CZVDBGeoObj>> const& objs, int n);
    // Drops every reference; type and style stay.
    void Release();

    // The sum of the objects' sizes; the set's own storage is not counted.
    size_t GetMemSize() override;

    // A new object of the class of code; empty for codes without a class.
    static std::shared_ptr<CZVDBGeoObj> ConstructGeoObject(EZVDBGeoObjType code);
    // A copy of source as the class of code; empty when source is empty or of
    // another class, or when the code has no class.
    static std::shared_ptr<CZVDBGeoObj> CopyConstructGeoObject(EZVDBGeoObjType code,
                                                               std::shared_ptr<CZVDBGeoObj> const& source);

    // Readers of the object set at the context's cursor; 1 or 0 (the set
    // is then empty).
    int Read(CZVMDPBContex& ctx);
    int ReadTraffic(CZVMDPBContex& ctx);
    int ReadFootMark(CZVMDPBContex& ctx, int dataLevel);
    // Older binary format: one object-set area (count, record lengths,
    // records); the bytes consumed, 0 on failure (the set is then empty).
    int Read(char const* data, unsigned len, unsigned formatVersion);
    // Thins in place: removed objects leave empty entries. Returns 1.
    int Rare(unsigned char mask, int levelDiff, int factor, CZVDBBuffer* buffer, int sceneType);
    // Thinned copy into out (shares what it does not thin); 1 or 0.
    int Rare(unsigned char mask, int levelDiff, int factor, CZVDBBuffer* buffer, int sceneType,
             CZVDBGeoObjSet*& out);

    // Sets of type 3 (POI labels) and 6 (merged road labels): objects by
    // rank, higher first; entries of another class, then empty ones, go to
    // the back. Other types are left alone. Returns 1.
    int SortByRank();

    int m_nType = -1;
    unsigned m_nStyle = 0;
    std::vector<std::shared_ptr<CZVDBGeoObj>> m_vecObjs;
};

class CZVDBGeoLayer : public CZVDBBase {
public:
    CZVDBGeoLayer();
    // Type, drawing attributes and a deep copy of every set; a null set or a
    // failed copy leaves the target released.
    CZVDBGeoLayer(const CZVDBGeoLayer& other);
    CZVDBGeoLayer& operator=(const CZVDBGeoLayer& other);
    ~CZVDBGeoLayer() override { Release(); }

    CVArray<CZVDBGeoObjSet*>& GetData() { return m_arrObjSets; }
    // The number of sets; sets is pointed at the first only when there is one.
    int GetData(CZVDBGeoObjSet**& sets);
    int GetSize() const { return m_arrObjSets.GetSize(); }
    // Size of a layer head in the older binary format.
    int GetLength() const { return 3; }

    // Takes the set over; null refused (0).
    int Add(CZVDBGeoObjSet* set);
    // Appends a deep copy; 0 when it cannot be made.
    int Add(CZVDBGeoObjSet& set);
    // Shares obj into the first set of that type and style, or a new set.
    int Add(EZVDBGeoObjType type, unsigned style, std::shared_ptr<CZVDBGeoObj> const& obj);
    int Attach(EZVDBGeoObjType type, unsigned style, std::shared_ptr<CZVDBGeoObj> const& obj) {
        return Add(type, style, obj);
    }
    // With group non-zero: the first set of that type and style whose first
    // object has obj's view mask; with group zero only the last set is
    // considered. Otherwise a new set receives obj.
    int AddTraffic(EZVDBGeoObjType type, unsigned style, std::shared_ptr<CZVDBGeoObj> const& obj, int group);
    // Layers of type 3 or 6 only: shares every object of set into the first
    // set (made, with the layer's type, when there is none).
    int AML(CZVDBGeoObjSet& set);
    // Type -1, every set destroyed; the drawing attributes stay.
    void Release();

    size_t GetMemSize() override;

    // Readers of the layer at the context's cursor; 0 refuses the layer.
    int Read(CZVMDPBContex& ctx, int unused);
    // Older binary format: one 3-byte layer head (set count, type); makes the
    // layer's empty sets. 3, or 0 for a type the format does not have.
    int Read(char const* data, unsigned len, unsigned formatVersion);
    int ReadTraffic(CZVMDPBContex& ctx);
    int ReadFootMark(CZVMDPBContex& ctx, int dataLevel);
    // Thins every set in place; returns 1.
    int Rare(unsigned char mask, int levelDiff, int factor, CZVDBBuffer* buffer, int sceneType);
    // Thinned copy into out (sets in reverse order); 1 or 0.
    int Rare(unsigned char mask, int levelDiff, int factor, CZVDBBuffer* buffer, int sceneType,
             CZVDBGeoLayer*& out);
    // Type -1 refused; the object type of the layer type's sets, -1 for a
    // type the protobuf reader refuses.
    static int MapObjType(int layerType);

    // Layers of type 3 and 6: every set sorted by rank (the set's type
    // decides its order), from the last set to the first. Returns 1.
    int SortByRank();

    int m_nType = -1;
    CVArray<CZVDBGeoObjSet*> m_arrObjSets;  // owned
    uint32_t m_nDrawOrder = 0;
    int32_t m_nBorder = 0;
    uint64_t m_nLayerExt = 0;
    int32_t m_nDrawFlag = 0;

private:
    CZVDBGeoObjSet* AppendNewSet(int type, unsigned style);
};

class CZVDBEntiy : public CZVDBBase {
public:
    CZVDBEntiy();
    // Marks, id, a deep copy of every layer and shared indoor buildings; a
    // null layer or a failed copy leaves no layers.
    CZVDBEntiy(const CZVDBEntiy& other);
    CZVDBEntiy& operator=(const CZVDBEntiy& other);
    ~CZVDBEntiy() override { Release(); }

    int SetID(CZVDBID const& id) {
        m_id = id;
        return 1;
    }
    CZVDBID& GetID() { return m_id; }
    CVArray<CZVDBGeoLayer*>& GetData() { return m_arrLayers; }
    int GetSize() const { return m_arrLayers.GetSize(); }

    // Takes the layer over; a null layer is ignored. Returns 1.
    int Add(CZVDBGeoLayer* layer);
    // Append / insert in front a deep copy; 0 when it cannot be made.
    int Add(CZVDBGeoLayer& layer);
    int AddHead(CZVDBGeoLayer& layer);

    // Append the entity's layers of the role, in layer order; return the size
    // of out afterwards. The layers stay owned by the entity.
    int GetBacks(CVArray<CZVDBGeoLayer*>& out);
    int GetRoads(CVArray<CZVDBGeoLayer*>& out);
    int GetLabel(CVArray<CZVDBGeoLayer*>& out);
    // The first layer of a label type; 0 for other types or when none has it.
    int GetLabel(EZVDBGeoLayerType type, CZVDBGeoLayer*& layer);
    // The same search; returns that layer's GetData(sets).
    int GetLabel(EZVDBGeoLayerType type, CZVDBGeoObjSet**& sets);

    int GetIndoorBuildingCount() const { return m_arrIndoorBuildings.GetSize(); }
    // Null outside 0 .. count-1.
    CZVDBIndoorBuilding* GetIndoorBuilding(int i);
    // The first building with one more reference (the caller releases it); 0
    // when there is none.
    int GetIndoorBuilding(CZVDBIndoorBuilding*& building);
    // Takes one reference; null refused (0).
    int SetIndoorBuilding(CZVDBIndoorBuilding* building);

    // Destroys the layers and releases the buildings; the id, the online mark
    // and the data stamp stay.
    void Release();

    size_t GetMemSize() override;

    // Readers of whole units; the length on success, 0 on failure. Null
    // bytes or length 0 leave the entity as it was; undecodable bytes leave
    // it empty. id receives the traffic tile's versions (null: the own id);
    // the footmark reader hands id's data level to its objects.
    int Read(CZVMDPBContex& ctx, char const* data, unsigned len, unsigned formatVersion, int layerArg);
    int ReadIndoor(CZVMDPBContex& ctx, char const* data, unsigned len);
    int ReadTraffic(CZVMDPBContex& ctx, char const* data, unsigned len, unsigned unused, CZVDBID* id);
    // The versions, period and city of a decoded traffic unit into id, as
    // ReadTraffic takes them.
    static void TakeTrafficVersions(CZVMDPBContex const& ctx, CZVDBID& id);
    int ReadFootMark(CZVMDPBContex& ctx, char const* data, unsigned len, unsigned unused, CZVDBID* id);
    // Older binary format (layer heads, set directory, set areas; see
    // ZVDBOlderRead.cpp); the length, or 0 with the entity released.
    // formatVersion is handed to the object readers.
    int Read(char const* data, unsigned len, unsigned formatVersion);

    // Thins in place for the id's request level; 0 when buffer is null.
    int Rare(CZVDBBuffer* buffer);
    // A new thinned entity of one layer group in out; 1 or 0.
    int Rare(EZVDBLayerGroupType group, CZVDBBuffer* buffer, CZVDBEntiy*& out);
    // Level mask M and thinning factor T for request level L, group first
    // level F and data level D (shifts modulo 32).
    static unsigned char RareMask(int reqLevel, int firstLevel);
    static int RareFactor(int reqLevel, int dataLevel);
    // Exempt object types: never removed nor thinned.
    static bool IsRareExempt(int objType);

    // Every layer sorted by rank, from the last to the first. Returns 1.
    int Sort();

    int32_t m_bNoData = 0;
    int32_t m_nOnlineMark = 0;
    // Raised by the dataset while layers read the entity.
    std::atomic<uint32_t> m_nDataStamp{0};
    CVArray<CZVDBIndoorBuilding*> m_arrIndoorBuildings;  // one reference each
    CZVDBID m_id;
    CVArray<CZVDBGeoLayer*> m_arrLayers;  // owned

private:
    int Select(CVArray<CZVDBGeoLayer*>& out, bool (*role)(int));
    // Shared layer loop of the map and indoor readers: 0 after an
    // allocation failure (entity released).
    int ReadLayers(CZVMDPBContex& ctx, int layerArg);
    // The level mask after the level-20 fallback.
    unsigned char EffectiveRareMask();
};

class CZVDBEntiySet {
public:
    CZVDBEntiySet();
    // Level, bound and one block of deep copies of the entities; a null entry
    // or a failed copy leaves the target released.
    CZVDBEntiySet(const CZVDBEntiySet& other);
    CZVDBEntiySet& operator=(const CZVDBEntiySet& other);
    virtual ~CZVDBEntiySet() { Release(); }

    int Init() {
        Release();
        return 1;
    }
    int IsValid() const { return m_rcBound.IsRectEmpty() ? 0 : 1; }
    int SetLevel(unsigned short level) {
        m_nLevel = level;
        return 1;
    }
    unsigned short GetLevel() const { return m_nLevel; }
    CVRect GetBound() const { return m_rcBound; }
    CVArray<CZVDBEntiy*>& GetData() { return m_arrEntiys; }

    // Grows the bound to the union with r (y grows upwards); an empty r is
    // refused (0).
    int MixBound(CVRect const& r);
    // Lists the entity (the caller keeps and frees it); refused for null or
    // an entity whose id bound is empty.
    int Attach(CZVDBEntiy* entity);
    // As Attach, and the set takes the entity over.
    int Add(CZVDBEntiy* entity);
    // Lists the entity at index (0 .. count) and takes it over.
    int InsertAt(int index, CZVDBEntiy* entity);
    // Lists and owns a deep copy; 0 when it cannot be made or its bound is empty.
    int Add(CZVDBEntiy& entity);
    // Level 0, bound empty, owned entities destroyed; attached ones are left.
    void Release();

    unsigned short m_nLevel = 0;
    CVRect m_rcBound;
    CVArray<CZVDBEntiy*> m_arrEntiys;
    CVArray<CZVDBEntiy*> m_arrOwned;
    CZVDBEntiy* m_pCopyBlock = nullptr;  // VNew block of copies (owned)
};

// Three-way rank comparisons for CZVBTQSorter over arrays of label pointers
// (merged road labels; POI labels, then names): -1 when a's rank is higher;
// 0 for a null record or label.
int CZVBTCallBack_Compare_ARCRank(void const* a, void const* b);
int CZVBTCallBack_Compare_POIRank(void const* a, void const* b);

}  // namespace _tavmo_framework
