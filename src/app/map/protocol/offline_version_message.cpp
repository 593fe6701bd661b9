#include "app/map/protocol/offline_version_message.h"

namespace _tavmo_vi {

namespace {

void InstallVersion(_OfflineVersion& v) {
    nanopb_glue::SetDecode(v.map_version, nanopb_decode_map_string);
    nanopb_glue::SetDecode(v.search_version, nanopb_decode_map_string);
}

}  // namespace

bool nanopb_decode_offline_version(void* buffer, int length, void* version) {
    return nanopb_glue::DecodeEntry<_OfflineVersion>(buffer, length, version, OfflineVersion_fields, InstallVersion);
}

void nanopb_release_offline_version(void* version) {
    if (!version) return;
    auto* v = static_cast<_OfflineVersion*>(version);
    nanopb_release_map_string(&v->map_version);
    nanopb_release_map_string(&v->search_version);
}

}  // namespace _tavmo_vi
