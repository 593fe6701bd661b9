// Small helpers of the extension layer's readers, free of the mark headers
// (the route marks' code includes the POI layout's, whose names differ).
#pragma once

#include "vi/vos/VJson.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

// Largest text a bundle may hand over ("render_json", "traffic"), in characters.
constexpr int kMaxBundleTextLength = 64 << 20;

// The rounded map level (half away from zero).
int RoundLevel(float level);
// The parsed JSON of a bundle text (UTF-16, at most kMaxBundleTextLength
// characters); null when it does not convert or parse. The caller deletes it.
cJSON* ParseBundleText(const CVString& text);

}  // namespace _tavmo_framework
