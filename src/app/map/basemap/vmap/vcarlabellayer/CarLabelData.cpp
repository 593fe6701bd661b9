#include "app/map/basemap/vmap/vcarlabellayer/CarLabelData.h"

#include <algorithm>
#include <optional>

#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarlabellayer/CameraLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelTypes.h"
#include "app/map/basemap/vmap/vcarlabellayer/DestNodeLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/EnterRoadLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/GuideLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/JamLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/NoConditionLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteDescLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabelOld.h"
#include "app/map/basemap/vmap/vcarlabellayer/TrafficLightLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/TrafficSignLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/UgcLabel.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

CarLabelData::~CarLabelData() { Release(); }

void CarLabelData::Release() {
    std::vector<CarLabel*> labels;
    labels.swap(m_labels);
    for (CarLabel* l : labels) VDelete(l);
}

void CarLabelData::ReleaseForgettingMasks() {
    for (CarLabel* l : m_labels) l->ForgetMasks();
    Release();
}

void CarLabelData::KeepWidgets() {
    for (CarLabel* l : m_labels) l->KeepWidget();
}

CarLabel* CarLabelData::CreateLabel(int type, int priority, CarLabelContext& context) {
    switch (type) {
        case kCarLabelCamera:
            return VNew<CameraLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelUgc:
            return VNew<UgcLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelEnterRoad:
            return VNew<EnterRoadLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelJam:
            return VNew<JamLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelRoute:
            return VNew<RouteLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelRouteOld:
            return VNew<RouteLabelOld>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelTrafficSign:
            return VNew<TrafficSignLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelTrafficLight:
            return VNew<TrafficLightLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelGuide:
            return VNew<GuideLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelRouteDesc:
            return VNew<RouteDescLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelDestNode:
            return VNew<DestNodeLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelNoCondition:
            return VNew<NoConditionLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelConditionForecast:
            return VNew<RouteConditionForecastLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelConstruction:
            return VNew<ConstructionLabel>(1, __FILE__, __LINE__, priority, context);
        case kCarLabelRouteExplain:
            return VNew<RouteExplainLabel>(1, __FILE__, __LINE__, priority, context);
        default:
            return nullptr;  // not built yet, or no type
    }
}

void CarLabelData::Insert(CarLabel* label, bool limit) {
    // After every label of a smaller or equal priority (the list is sorted).
    const auto at = std::upper_bound(m_labels.begin(), m_labels.end(), label->priority,
                                     [](int p, const CarLabel* l) { return p < l->priority; });
    m_labels.insert(at, label);
    while (limit && m_labels.size() > static_cast<size_t>(kLimit)) {
        CarLabel* cut = m_labels.back();
        m_labels.pop_back();
        VDelete(cut);
    }
}

void CarLabelData::SetData(CMapStatus& status, CVBundle& reply, std::vector<CarLabelContext*>& contexts,
                           CarLabelData& previous) {
    CVArray<CVBundle>* items = reply.GetBundleArray(CVString("labels"));
    if (!items) return;
    const bool limit = reply.GetBool(CVString("limit"));
    const bool dyneff = reply.GetBool(CVString("dyneff"));
    const bool labelsOff = status.naviStatus.labelsOff() != 0;
    const CVString typeKey("type"), priorityKey("priority");
    // One translator for the whole pass (made with its first label).
    std::optional<CoordinateTranslator> translator;
    for (int i = 0; i < items->GetSize(); ++i) {
        CVBundle& item = (*items)[i];
        const int type = carlabel::ReadInt(item, typeKey, kCarLabelNone);
        if (type < kCarLabelCamera || type > kCarLabelRouteExplain) {
            CVLog::Log(kLogWarn, "carlabel: item %d refused, no label type\n", i);
            continue;
        }
        CarLabelContext* context = nullptr;
        for (CarLabelContext* c : contexts)
            if (c && c->Type() == type) {
                context = c;
                break;
            }
        if (!context || !context->Update(item) || labelsOff) continue;
        const int priority = carlabel::ReadInt(item, priorityKey);
        if (limit && m_labels.size() >= static_cast<size_t>(kLimit) && priority >= m_labels.back()->priority) continue;
        CarLabel* label = CreateLabel(type, priority, *context);
        if (!label) continue;
        label->dynamicEffect = dyneff ? 1 : 0;
        if (!translator) translator.emplace(status, context->Layer().GetRenderEngine());
        label->placing = &*translator;
        const int placed = label->SetData(status, item, previous.m_labels);
        label->placing = nullptr;
        if (placed)
            Insert(label, limit);
        else
            VDelete(label);
    }
}
