// The overlay scene of basemapdemo (overlays.cpp): the items of a JSON file
// added to a new "android_sdk" layer of the view as a host adds them.
#pragma once

#include <string>

#include "vi/vos/VBundle.h"

class CVMapControl;

// Adds the items of file placed by their offsets ("dx", "dy", map units) from
// (cx, cy); empty on success, else why not.
std::string AddOverlays(CVMapControl* control, const std::string& file, double cx, double cy);

// The PNG as a premultiplied RGBA block in b's "image_info" with hash as its
// "image_hashcode"; false (error set) when unreadable.
bool SetImage(CVBundle& b, const std::string& path, const std::string& hash, std::string& error);
