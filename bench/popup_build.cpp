// A 50-element popup template: our in-place reader beside the platform's
// XML reader (xmlParseBuff) on the same text, and the whole build (read,
// controls, attributes), estimate and placement beside that same reader.
// Targets: reading at least 2x faster than xmlParseBuff; build, estimate
// and placement at most 3x its parse.
#include <benchmark/benchmark.h>

#include <string>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/popupui/ContainerUI.h"
#include "app/map/popupui/DialogBuilder.h"
#include "app/map/popupui/Markup.h"
#include "host/Jvm.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VXml.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using namespace _tavmo_framework;

namespace {

// A vertical layout of 7 rows, each a horizontal layout holding an icon,
// three labels and a button: 50 elements.
std::string Template() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<VerticalLayout name=\"root\" childpadding=\"4\" bkimage=\"res='bubble.png' fillArea='10,70,8,40'\" "
        "padding=\"2,2,2,2\">\n";
    for (int row = 0; row < 7; ++row) {
        const std::string r = std::to_string(row);
        xml += "  <HorizontalLayout name=\"row" + r + "\" childvalign=\"vcenter\" childpadding=\"3\">\n";
        xml +=
            "    <ImageView name=\"icon" + r + "\" bkimage=\"poi_icon_" + r + ".png\" width=\"24\" height=\"24\"/>\n";
        xml += "    <Label name=\"title" + r + "\" text=\"Caf&amp;e number " + r +
               "\" fontSize=\"16\" width=\"auto\" textColor=\"#FF202020\" gravity=\"left top\"/>\n";
        xml += "    <Label name=\"sub" + r +
               "\" text=\"Open until 22:00\" fontSize=\"12\" width=\"auto\" "
               "textColor=\"#FF808080\" margin=\"2,0,2,0\"/>\n";
        xml += "    <Label name=\"dist" + r + "\" text=\"" + r + "00 m\" fontSize=\"12\" width=\"auto\"/>\n";
        xml += "    <Button name=\"go" + r + "\" text=\"Go\" clickAction=\"route:" + r +
               "\" fontSize=\"14\" width=\"auto\" bkimage=\"res='btn.png' dial='4,20,4,20'\"/>\n";
        xml += "  </HorizontalLayout>\n";
    }
    xml += "</VerticalLayout>\n";
    return xml;
}

const std::string& Xml() {
    static const std::string xml = Template();
    return xml;
}

bool StartJava() {
    static bool started = [] {
        if (host::StartJvm(&_tavmo_vi::VAndroidOnLoad) == nullptr) return false;
        _tavmo_vi::vi_map::Init_FontRenderer();
        return _tavmo_vi::vi_map::IsFontRendererBound();
    }();
    return started;
}

void BM_PopupMarkupParse_Ours(benchmark::State& state) {
    CMarkup markup;
    for (auto _ : state) {
        bool ok = markup.Load(Xml().c_str());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Xml().size()));
}

void BM_PopupMarkupParse_Peer(benchmark::State& state) {
    _tavmo_vi::CVString text(Xml().c_str());
    for (auto _ : state) {
        _tavmo_vi::tag_XML_NodeInfo* doc = _tavmo_vi::xmlParseBuff(text);
        benchmark::DoNotOptimize(doc);
        _tavmo_vi::xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Xml().size()));
}

// Read, build, estimate (text measured through the font bridge, widths
// cached after the first run), place, mirror, then free the tree.
void BM_PopupBuildLayout_Ours(benchmark::State& state) {
    if (!StartJava()) {
        state.SkipWithError("no Java VM");
        return;
    }
    IVBasemaplayerInterface layer;  // every operation a no-op
    const EMAPSCENE scene = static_cast<EMAPSCENE>(0);
    for (auto _ : state) {
        CDialogBuilder builder;
        CControlUI* root = builder.Create(Xml().c_str());
        const tagSIZE size = root->EstimateSize(&layer, nullptr, scene, tagSIZE{0, 0});
        root->SetPos(nullptr, scene, tagRECT{0, 0, size.cx, size.cy});
        root->reverseY(size.cy);
        root->offsetX(size.cx);
        benchmark::DoNotOptimize(size);
        _tavmo_vi::VDelete(root);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PopupMarkupParse_Ours);
BENCHMARK(BM_PopupMarkupParse_Peer);
BENCHMARK(BM_PopupBuildLayout_Ours);

}  // namespace
