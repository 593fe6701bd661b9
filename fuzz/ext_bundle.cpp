// Bytes as the "render_json" text of an extension layer bundle, read by an
// extension data buffer of a layer without render engine, by a route-mark
// buffer, and (the text's document turned into a bundle) by both again in the
// native form. Every kept line has two points or more, elements never
// outnumber the "dataset" items, a refused text keeps nothing; the route
// marks answer 1 exactly when a label was read, never more labels than the
// set's items; every point move has a third as many points as its
// "pointArray" has values, and a length and heading per point (none below
// two points); releasing the buffers and the layer frees every block.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/map/basemap/extension/ExtensionData.h"
#include "app/map/basemap/extension/ExtensionLayer.h"
#include "app/map/basemap/extension/RouteMarkData.h"
#include "support/fuzz_check.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CExtensionData;
using _tavmo_framework::CExtensionLayer;
using _tavmo_framework::CRouteMarkData;

namespace {

// A JSON point move the reader must take: the value count of its "pointArray".
bool CompleteMove(const cJSON* move, int& values) {
    if (!cJSON_IsObject(move)) return false;
    for (const char* key : {"pointStyle", "duration", "easingCurve"})
        if (!cJSON_IsNumber(cJSON_GetObjectItem(move, key))) return false;
    const cJSON* points = cJSON_GetObjectItem(move, "pointArray");
    if (!cJSON_IsArray(points)) return false;
    values = 0;
    for (const cJSON* v = cJSON_GetFirstChild(points); v; v = cJSON_GetNext(v)) {
        if (!cJSON_IsNumber(v) || !std::isfinite(v->valuedouble)) return false;
        ++values;
    }
    return values % 3 == 0 && values / 3 <= CExtensionData::kMaxMovePoints;
}

void CheckMoves(const CExtensionData& buffer) {
    for (const auto& move : buffer.PointMoves()) {
        const size_t n = move->path.size();
        const size_t expect = n >= 2 ? n : 0;
        FUZZ_CHECK(move->lengths.size() == expect && move->headings.size() == expect);
    }
}

void CheckMarks(CRouteMarkData& marks, int read, int items) {
    const int labels = marks.Source().LabelCount();
    FUZZ_CHECK(read == (labels > 0 ? 1 : 0));
    FUZZ_CHECK(labels <= (items > 0 ? items : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The dataset's item count, the value counts of its complete point
    // moves, and the label set's item count, as references.
    int items = -1, labelItems = -1;
    std::vector<int> moves;
    CVBundle native;
    if (cJSON* root = cJSON_Parse(text.c_str(), 1)) {
        const cJSON* set = cJSON_GetObjectItem(root, "dataset");
        if (cJSON_IsArray(set)) {
            items = cJSON_GetArraySize(set);
            for (const cJSON* item = cJSON_GetFirstChild(set); item; item = cJSON_GetNext(item)) {
                int values = 0;
                if (cJSON_IsObject(item) && CompleteMove(cJSON_GetObjectItem(item, "pointMove"), values))
                    moves.push_back(values);
            }
        }
        const cJSON* labels = cJSON_GetObjectItem(root, "labelset");
        if (cJSON_IsArray(labels)) labelItems = cJSON_GetArraySize(labels);
        if (cJSON_IsObject(root)) native.InitWithJsonObject(root);
        cJSON_Delete(root);
    }
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    {
        // A fresh layer each time: its route animation keeps what a text sets.
        auto* layer = _tavmo_vi::VNew<CExtensionLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        {
            CExtensionData buffer;
            buffer.Init(layer);
            CVBundle bundle;
            bundle.SetString(CVString("render_json"), CVString(text.c_str(), static_cast<int>(text.size())));
            CMapStatus status;
            status.level = 15.0f;
            status.dpiScale = 1.0f;
            const int read = buffer.SetData(bundle, status);
            const auto& source = buffer.Source().m_elements;
            if (!read) FUZZ_CHECK(source.GetSize() == 0);
            if (read) FUZZ_CHECK(items >= 0 && source.GetSize() <= items);
            for (int i = 0; i < source.GetSize(); ++i)
                if (source[i].m_geoPt.GetType() == 2) FUZZ_CHECK(source[i].m_geoPt.GetPointCount() >= 2);
            FUZZ_CHECK(buffer.GetData().m_elements.GetSize() == source.GetSize());
            const auto& kept = buffer.PointMoves();
            FUZZ_CHECK(kept.size() == (read ? moves.size() : 0));
            for (size_t i = 0; i < kept.size() && read; ++i)
                FUZZ_CHECK(static_cast<int>(kept[i]->path.size()) * 3 == moves[i]);
            CheckMoves(buffer);
            buffer.Release();
            FUZZ_CHECK(buffer.PointMoves().empty() && buffer.TrackMoves().empty());

            // The native form of the same document.
            buffer.SetData(native, status);
            CheckMoves(buffer);
            buffer.Release();

            CRouteMarkData marks;
            marks.Init(layer, nullptr);
            CheckMarks(marks, marks.SetData(bundle, status), labelItems);
            CRouteMarkData nativeMarks;
            nativeMarks.Init(layer, nullptr);
            const CVArray<CVBundle>* set = native.GetBundleArray(CVString("labelset"));
            CheckMarks(nativeMarks, nativeMarks.SetData(native, status), set ? set->GetSize() : 0);
            marks.CalculateGeoElement(status);
        }
        layer->Release();
    }
    FUZZ_CHECK(_tavmo_vi::CVMem::LiveBlocks() == before);
    return 0;
}
