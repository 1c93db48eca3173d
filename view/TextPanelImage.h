// Draws the text panel's lines into an overlay image with Qt's raster painter (needs a
// QGuiApplication for the fonts).
#pragma once

#include <string>
#include <vector>

#include "MeshRenderer.h"

/// Lines in a dark, slightly transparent box, scaled by `dpr`; false when there is nothing.
bool PaintTextPanel(const std::vector<std::string>& lines, double dpr, OverlayImage& out);
