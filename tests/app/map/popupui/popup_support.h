// A layer for the popup controls' layer argument, and test helpers.
#pragma once

#include <string>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/popupui/ControlUI.h"
#include "support/vitest/text.h"

namespace popup_test {

// A layer with every operation a no-op: the controls only need one to exist.
using PopupLayer = IVBasemaplayerInterface;

inline const EMAPSCENE kScene = static_cast<EMAPSCENE>(0);

inline std::string Str(const _tavmo_vi::CVString& s) { return vitest::Utf8(s); }

}  // namespace popup_test
