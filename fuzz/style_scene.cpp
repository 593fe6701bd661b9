// Style files: the bytes as a ".sty" file. LoadMapStyle answers 0 or 1; on
// 1 every record a lookup returns, for every style id of every level and
// every kind, has the asked kind, and the defaults answer only kinds 0-5.
// Unload gives back every block the load took (a second load of the same
// file ends where the first one's Unload did: the level colours and the base
// style path outlive Unload by design).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/map/protocol/style_scene_message.h"
#include "app/map/style/StyleSence.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

namespace {

// Style ids of every level of the message (at most 256 per level).
std::vector<std::vector<unsigned int>> StyleIds(const uint8_t* data, size_t size) {
    std::vector<std::vector<unsigned int>> out;
    _pb_vevedu_vectorstyle_SceneMessage scene;
    std::memset(&scene, 0, sizeof(scene));
    std::vector<unsigned char> copy(data, data + size);
    if (nanopb_decode_vectorstyle_scenemessage(copy.data(), static_cast<int>(size), &scene)) {
        if (auto* levels = static_cast<CVPbStyleLevelArray*>(scene.level.arg)) {
            for (int i = 0; i < levels->GetSize(); ++i) {
                out.emplace_back();
                auto* sentinel = static_cast<tagVStyleCellNode*>((*levels)[i].cell.arg);
                if (!sentinel) continue;
                for (tagVStyleCellNode* n = sentinel->next; n != sentinel && out.back().size() < 256; n = n->next)
                    out.back().push_back(n->cell.style_id);
            }
        }
    }
    nanopb_release_vectorstyle_scenemessage(&scene);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string path = fuzzsupport::TempDir() + "/in.sty";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const CVString file(path.c_str());

    CVStyleSence scene(MapStyleSence::Map);
    const int first = scene.Load(file, CVString(), 1.0f, 0);
    FUZZ_CHECK(first == 0 || first == 1);
    scene.Unload();
    const long start = CVMem::LiveBlocks();
    const int result = scene.Load(file, CVString(), 1.0f, 0);
    FUZZ_CHECK(result == first);
    if (result == 1 && scene.IsStyleLoaded()) {
        const std::vector<std::vector<unsigned int>> levels = StyleIds(data, size);
        FUZZ_CHECK(static_cast<int>(levels.size()) == scene.GetLevelCount());
        for (size_t l = 0; l < levels.size() && l < 64; ++l) {
            for (unsigned int style : levels[l]) {
                for (int kind = MAPDIS_ICON; kind <= MAPDIS_GIF; ++kind) {
                    int found = 1;
                    auto* record = static_cast<tagMapDisStyle*>(scene.GetResParam(
                        style, static_cast<unsigned int>(l + 1), static_cast<EMAPDISSTYLE>(kind), found, 0));
                    FUZZ_CHECK(!record || record->nKind == kind);
                    FUZZ_CHECK(!record || found == 1);
                }
            }
        }
        if (!levels.empty()) {
            int found = 1;
            FUZZ_CHECK(scene.GetResParam(0, 1, MAPDIS_GIF, found, 1) == nullptr);
            for (int kind = MAPDIS_ICON; kind <= MAPDIS_ARROW; ++kind) {
                FUZZ_CHECK(scene.GetResParam(0, 1, static_cast<EMAPDISSTYLE>(kind), found, 1) ==
                           scene.GetRecord(CVStyleSence::kDefaultDrawId - static_cast<unsigned int>(kind)));
            }
        }
    }
    scene.Unload();
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
