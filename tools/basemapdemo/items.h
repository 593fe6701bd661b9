// The item scene of basemapdemo: item bundles read from a text file, placed
// by pixel offsets from the frame centre and handed to an item layer of the
// view as a host hands them (images as CVMem blocks with their lengths).
//
// One item a line ('#' starts a comment):
//   NAME DX DY AX AY MASK IMAGE [GIFSCALE]
// DX, DY: pixels right and down from the centre; AX, AY: the anchor; MASK 0
// or 1; IMAGE: a PNG (its pixels) or a .gif (its bytes), relative to the file.
#pragma once

#include <string>

class CVMapControl;

namespace basemapdemo {

// Adds an item layer to the view and the file's items to it; the number of
// items added, or -1 with a message on stderr.
int AddItemScene(CVMapControl* control, const std::string& file, int width, int height);

}  // namespace basemapdemo
