#include "app/map/basemap/vectordata/ZVMDPBContex.h"

#include <chrono>
#include <cstring>

#include "app/map/protocol/vfootmark_message.h"
#include "app/map/protocol/vmap_data_message.h"
#include "app/map/protocol/vtraffic_message.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

std::atomic<int64_t> g_nPBParseTime{0};

namespace {

LocalReferenceCache g_defaults;  // zero-initialised static storage

// The element at i of the list in a slot, null when absent or out of range.
template <class List>
auto ElementAt(const pb_callback_s& slot, unsigned i) -> decltype(&static_cast<List*>(nullptr)->ElementAt(0)) {
    auto* list = static_cast<List*>(slot.arg);
    if (!list || i >= static_cast<unsigned>(list->GetSize())) return nullptr;
    return &list->ElementAt(static_cast<int>(i));
}

template <class List>
int CountOf(const pb_callback_s& slot) {
    auto* list = static_cast<const List*>(slot.arg);
    return list ? list->GetSize() : 0;
}

}  // namespace

LocalReferenceCache* LocalReferenceCache::m_pInstance = nullptr;
std::once_flag LocalReferenceCache::m_onceFlag;

void LocalReferenceCache::Init() { m_pInstance = &g_defaults; }

const LocalReferenceCache& CZVMDPBContex::Defaults() {
    std::call_once(LocalReferenceCache::m_onceFlag, LocalReferenceCache::Init);
    return *LocalReferenceCache::m_pInstance;
}

CZVMDPBContex::CZVMDPBContex() {
    memset(&m_msgNames, 0, sizeof(m_msgNames));
    memset(&m_msgBlockUnit, 0, sizeof(m_msgBlockUnit));
    memset(&m_msgRoadIndex, 0, sizeof(m_msgRoadIndex));
    memset(&m_msgTrafficBlockUnit, 0, sizeof(m_msgTrafficBlockUnit));
    memset(&m_msgFootMarkBlockUnit, 0, sizeof(m_msgFootMarkBlockUnit));
}

CZVMDPBContex::~CZVMDPBContex() { Release(); }

void CZVMDPBContex::Release() {
    nanopb_release_repeated_all_name_message(&m_msgNames);
    nanopb_release_repeated_vmap_block_unit_message(&m_msgBlockUnit);
    nanopb_release_repeated_traffic_block_unit_message(&m_msgTrafficBlockUnit);
    nanopb_release_repeated_footmark_block_unit_message(&m_msgFootMarkBlockUnit);
    memset(&m_msgNames, 0, sizeof(m_msgNames));
    memset(&m_msgBlockUnit, 0, sizeof(m_msgBlockUnit));
    memset(&m_msgTrafficBlockUnit, 0, sizeof(m_msgTrafficBlockUnit));
    memset(&m_msgFootMarkBlockUnit, 0, sizeof(m_msgFootMarkBlockUnit));
}

// --- Parsing ----------------------------------------------------------------------

int CZVMDPBContex::ParseNameSet(const void* data, int length) {
    nanopb_release_repeated_all_name_message(&m_msgNames);
    memset(&m_msgNames, 0, sizeof(m_msgNames));
    return nanopb_decode_repeated_all_name_message(data, length, &m_msgNames) ? 1 : 0;
}

int CZVMDPBContex::ParseUnit(const void* data, int length, int indoor) {
    nanopb_release_repeated_vmap_block_unit_message(&m_msgBlockUnit);
    memset(&m_msgBlockUnit, 0, sizeof(m_msgBlockUnit));
    return nanopb_decode_repeated_vmap_block_unit_message(data, length, &m_msgBlockUnit, indoor) ? 1 : 0;
}

int CZVMDPBContex::ParseBlockUnit(const void* data, int length) {
    auto start = std::chrono::steady_clock::now();
    int ok = ParseUnit(data, length, 1);
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    g_nPBParseTime.fetch_add(spent.count(), std::memory_order_relaxed);
    return ok;
}

int CZVMDPBContex::ParseIndoorBlockUnit(const void* data, int length) { return ParseUnit(data, length, 0); }

int CZVMDPBContex::ParseTrafficBlockUnit(const void* data, int length) {
    nanopb_release_repeated_traffic_block_unit_message(&m_msgTrafficBlockUnit);
    memset(&m_msgTrafficBlockUnit, 0, sizeof(m_msgTrafficBlockUnit));
    int ok = nanopb_decode_traffic_block_unit_parts(data, length, &m_msgTrafficBlockUnit, m_nTrafficParts) ? 1 : 0;
    const auto& unit = m_msgTrafficBlockUnit;
    if (unit.has_data_version) m_nDataVersion = static_cast<int>(unit.data_version);
    if (unit.has_city_type_info) {
        m_nCityType = static_cast<int>(unit.city_type_info.city_type);
        m_nStatusVersion = static_cast<int>(unit.city_type_info.status_version);
    }
    return ok;
}

int CZVMDPBContex::ParseFootMarkBlockUnit(const void* data, int length) {
    nanopb_release_repeated_footmark_block_unit_message(&m_msgFootMarkBlockUnit);
    memset(&m_msgFootMarkBlockUnit, 0, sizeof(m_msgFootMarkBlockUnit));
    return nanopb_decode_repeated_footmark_block_unit_message(data, length, &m_msgFootMarkBlockUnit) ? 1 : 0;
}

// --- Names ------------------------------------------------------------------------

int CZVMDPBContex::GetName(unsigned index, char*& name) const {
    const pb_callback_s* slot = ElementAt<CVPbSlotArray>(m_msgNames.name, index);
    if (!slot) return 0;
    name = static_cast<char*>(slot->arg);
    return name ? 1 : 0;
}

// --- Map block unit ---------------------------------------------------------------

const _pb_vevedu_vectordata_GeoLayerMessage* CZVMDPBContex::LayerAt(unsigned layer) const {
    auto* p = ElementAt<CVPbGeoLayerArray>(m_msgBlockUnit.geo_layer, layer);
    return p ? *p : nullptr;
}

const _pb_vevedu_vectordata_GeoObjectSetMessage* CZVMDPBContex::ObjSetAt(unsigned layer, unsigned set) const {
    const auto* l = LayerAt(layer);
    return l ? ElementAt<CVPbGeoObjectSetArray>(l->object_set, set) : nullptr;
}

const _pb_vevedu_vectordata_GeoObjectMessage* CZVMDPBContex::ObjAt(unsigned layer, unsigned set,
                                                                    unsigned obj) const {
    const auto* s = ObjSetAt(layer, set);
    if (!s) return nullptr;
    auto* p = ElementAt<CVPbGeoObjectArray>(s->object, obj);
    return p ? *p : nullptr;
}

int CZVMDPBContex::GetLayerCount() const { return CountOf<CVPbGeoLayerArray>(m_msgBlockUnit.geo_layer); }

int CZVMDPBContex::GetLayerType() const {
    const auto* l = LayerAt(m_nLayer);
    return l ? static_cast<int>(l->type) : -1;
}

int CZVMDPBContex::GetObjSetCount() const {
    const auto* l = LayerAt(m_nLayer);
    return l ? CountOf<CVPbGeoObjectSetArray>(l->object_set) : 0;
}

unsigned CZVMDPBContex::GetFeatureID() const {
    const auto* s = ObjSetAt(m_nLayer, m_nObjSet);
    return s ? s->feature_id : 0;
}

int CZVMDPBContex::GetSceneType() const {
    const auto* s = ObjSetAt(m_nLayer, m_nObjSet);
    return s ? s->scene_type : 0;
}

int CZVMDPBContex::GetObjCount() const {
    const auto* s = ObjSetAt(m_nLayer, m_nObjSet);
    return s ? CountOf<CVPbGeoObjectArray>(s->object) : 0;
}

unsigned CZVMDPBContex::GetPrecision() const {
    const auto* l = LayerAt(m_nLayer);
    return l && l->has_precision ? l->precision : 0;
}

unsigned CZVMDPBContex::GetAttachedRoadLinePrecision() const {
    const auto* l = LayerAt(m_nRoadLayer);
    return l && l->has_precision ? l->precision : 0;
}

const _pb_vevedu_vectordata_GeoLayerMessage* CZVMDPBContex::GetLayer() const {
    const auto* l = LayerAt(m_nLayer);
    return l ? l : &Defaults().layer;
}

const _pb_vevedu_vectordata_GeoObjectMessage* CZVMDPBContex::GetObj() const {
    const auto* o = ObjAt(m_nLayer, m_nObjSet, m_nObj);
    return o ? o : &Defaults().obj;
}

const _pb_vevedu_vectordata_GeoObjectMessage& CZVMDPBContex::Holding(pb_size_t member) const {
    const auto* o = ObjAt(m_nLayer, m_nObjSet, m_nObj);
    return o && o->which_member == member ? *o : Defaults().obj;
}

const _pb_vevedu_vectordata_RoadLineMessage* CZVMDPBContex::GetAttachedRoadLine() const {
    const auto* o = ObjAt(m_nRoadLayer, m_msgRoadIndex.set_index, m_msgRoadIndex.object_index);
    return o && o->which_member == pb_vevedu_vectordata_GeoObjectMessage_road_line_tag ? &o->road_line
                                                                                       : &Defaults().attachedRoadLine;
}

// --- Traffic ----------------------------------------------------------------------

const _pb_vevedu_vectortraffic_GeoLayerMessage* CZVMDPBContex::TrafficLayer() const {
    return ElementAt<CVPbTrafficLayerArray>(m_msgTrafficBlockUnit.geo_layer, m_nLayer);
}

const _pb_vevedu_vectortraffic_GeoObjectSetMessage* CZVMDPBContex::TrafficObjSet() const {
    const auto* l = TrafficLayer();
    return l ? ElementAt<CVPbTrafficObjectSetArray>(l->object_set, m_nObjSet) : nullptr;
}

int CZVMDPBContex::GetTrafficLayerCount() const {
    return CountOf<CVPbTrafficLayerArray>(m_msgTrafficBlockUnit.geo_layer);
}

int CZVMDPBContex::GetTrafficLayerType() const {
    const auto* l = TrafficLayer();
    return l ? static_cast<int>(l->type) : -1;
}

int CZVMDPBContex::GetTrafficObjSetCount() const {
    const auto* l = TrafficLayer();
    return l ? CountOf<CVPbTrafficObjectSetArray>(l->object_set) : 0;
}

unsigned CZVMDPBContex::GetTrafficFeatureID() const {
    const auto* s = TrafficObjSet();
    return s ? s->feature_id : 0;
}

int CZVMDPBContex::GetTrafficObjCount() const {
    const auto* s = TrafficObjSet();
    return s ? CountOf<CVPbTrafficObjectArray>(s->object) : 0;
}

unsigned CZVMDPBContex::GetTrafficPrecision() const {
    const auto* l = TrafficLayer();
    return l && l->has_precision ? l->precision : 0;
}

const _pb_vevedu_vectortraffic_GeoObjectMessage* CZVMDPBContex::GetTrafficObj() const {
    const auto* s = TrafficObjSet();
    const auto* o = s ? ElementAt<CVPbTrafficObjectArray>(s->object, m_nObj) : nullptr;
    return o ? o : &Defaults().trafficObj;
}

// --- Footmark ---------------------------------------------------------------------

const _pb_vevedu_vectorfootmark_GeoLayerMessage* CZVMDPBContex::FootMarkLayer() const {
    return ElementAt<CVPbFootMarkLayerArray>(m_msgFootMarkBlockUnit.geo_layer, m_nLayer);
}

const _pb_vevedu_vectorfootmark_GeoObjectSetMessage* CZVMDPBContex::FootMarkObjSet() const {
    const auto* l = FootMarkLayer();
    return l ? ElementAt<CVPbFootMarkObjectSetArray>(l->object_set, m_nObjSet) : nullptr;
}

int CZVMDPBContex::GetFootMarkLayerCount() const {
    return CountOf<CVPbFootMarkLayerArray>(m_msgFootMarkBlockUnit.geo_layer);
}

int CZVMDPBContex::GetFootMarkObjSetCount() const {
    const auto* l = FootMarkLayer();
    return l ? CountOf<CVPbFootMarkObjectSetArray>(l->object_set) : 0;
}

unsigned CZVMDPBContex::GetFootMarkFeatureID() const {
    const auto* s = FootMarkObjSet();
    return s ? s->feature_id : 0;
}

int CZVMDPBContex::GetFootMarkObjCount() const {
    const auto* s = FootMarkObjSet();
    return s ? CountOf<CVPbFootMarkObjectArray>(s->object) : 0;
}

const _pb_vevedu_vectorfootmark_GeoObjectMessage* CZVMDPBContex::GetFootMarkObj() const {
    const auto* s = FootMarkObjSet();
    const auto* o = s ? ElementAt<CVPbFootMarkObjectArray>(s->object, m_nObj) : nullptr;
    return o ? o : &Defaults().footMarkObj;
}

// --- Indoor buildings -------------------------------------------------------------

int CZVMDPBContex::GetIndoorBuildCount() const {
    return CountOf<CVPbIndoorBuildingArray>(m_msgBlockUnit.indoor_building);
}

const _pb_vevedu_vectordata_IndoorBuildingMessage* CZVMDPBContex::GetIndoorBuilding() const {
    const auto* b = ElementAt<CVPbIndoorBuildingArray>(m_msgBlockUnit.indoor_building, m_nIndoorBuilding);
    return b ? b : &Defaults().indoorBuilding;
}

const _pb_vevedu_vectordata_IndoorDesMessage* CZVMDPBContex::GetIndoorDes() const {
    return &GetIndoorBuilding()->des;
}

int CZVMDPBContex::GetIndoorFloorCount() const { return CountOf<CVPbIndoorFloorArray>(GetIndoorBuilding()->floor); }

int CZVMDPBContex::GetIndoorDesBoundCount() const { return CountOf<CVPbSurfaceArray>(GetIndoorDes()->outline); }

const _pb_vevedu_vectordata_IndoorFloorMessage* CZVMDPBContex::GetIndoorFloor() const {
    const auto* f = ElementAt<CVPbIndoorFloorArray>(GetIndoorBuilding()->floor, m_nIndoorFloor);
    return f ? f : &Defaults().indoorFloor;
}

}  // namespace _tavmo_framework
