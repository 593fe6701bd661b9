// Every message family of the fixtures, cut at every byte offset: the
// decode may fail, never crashes, and its release returns to the starting
// live CVMem count (malloc'd records are left to LeakSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/map/protocol/bar_message.h"
#include "app/map/protocol/dynamic_result_message.h"
#include "app/map/protocol/misc_message.h"
#include "app/map/protocol/offline_version_message.h"
#include "app/map/protocol/style_container_message.h"
#include "app/map/protocol/style_scene_message.h"
#include "wire.h"

using namespace _tavmo_vi;

namespace {

typedef bool (*WireDecode)(const void*, int, void*);
typedef void (*Release)(void*);

bool DecodeScene(const void* b, int n, void* r) {
    return nanopb_decode_vectorstyle_scenemessage(static_cast<unsigned char*>(const_cast<void*>(b)), n, r);
}
bool DecodeVersion(const void* b, int n, void* r) { return nanopb_decode_offline_version(const_cast<void*>(b), n, r); }
bool DecodeDesExt(const void* b, int n, void* r) {
    return nanopb_decode_des_ext(static_cast<unsigned char*>(const_cast<void*>(b)), n, r);
}
bool DecodeMaterial(const void* b, int n, void* r) { return nanopb_decode_map_material_sdk(const_cast<void*>(b), n, r); }

struct Family {
    const char* fixture;
    WireDecode decode;
    Release release;
};

const Family kFamilies[] = {
    {"dynamic_result.bin", nanopb_decode_dynamic_result_message, nanopb_release_dynamic_result_message},
    {"style_scene.bin", DecodeScene, nanopb_release_vectorstyle_scenemessage},
    {"style_container.bin", nanopb_decode_container_message, nanopb_release_container_message},
    {"unver_block_unit.bin", nanopb_decode_repeated_unver_block_unit_message,
     nanopb_release_repeated_unver_block_unit_message},
    {"bar.bin", nanopb_decode_map_bar_messgae, nanopb_release_map_bar_message},
    {"bar_poiinfo.bin", nanopb_decode_map_bar_poiinfo, nanopb_release_map_bar_poiinfo},
    {"poibarinfo.bin", nanopb_decode_map_poiBarinfo_messgae, nanopb_release_map_poiBarinfo},
    {"offline_version.bin", DecodeVersion, nanopb_release_offline_version},
    {"des_ext.bin", DecodeDesExt, nanopb_release_des_ext},
    {"material_sdk.bin", DecodeMaterial, nanopb_release_map_material_sdk},
};

// Room for the largest record of the families above.
union AnyRecord {
    _DynamicResultMessage dynamic;
    _pb_vevedu_vectorstyle_SceneMessage scene;
    _pb_vevedu_vectorstyle_ContainerMessage container;
    _pb_vevedu_unverdata_BlockUnitMessage unver;
    _Bar bar;
    _Bar_Poiinfo poiinfo;
    _PoiBarinfo poibarinfo;
    _OfflineVersion version;
    _DesExt des;
    _MaterialSdk material;
};

class WireFamilies : public CVMemLeakCheck {};

TEST_F(WireFamilies, EveryFixtureDecodesWholeAndCutAtEveryOffsetReleasesClean) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.fixture);
        const std::string bytes = LoadFixture(f.fixture);
        ASSERT_FALSE(bytes.empty());
        const long start = CVMem::LiveBlocks();
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            AnyRecord rec;
            memset(&rec, 0, sizeof(rec));
            const bool ok = f.decode(bytes.data(), static_cast<int>(cut), &rec);
            if (cut == bytes.size()) {
                EXPECT_TRUE(ok);
            }
            f.release(&rec);
            ASSERT_EQ(CVMem::LiveBlocks(), start) << "cut at " << cut;
            f.release(&rec);  // a second release does nothing
        }
    }
}

}  // namespace
