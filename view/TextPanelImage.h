// Draws the text panel's lines, and the labels of a measurement, into overlay images with Qt's raster painter (needs a
// QGuiApplication for the fonts).
#pragma once

#include <string>
#include <vector>

#include "MeshRenderer.h"

/// Lines in a dark, slightly transparent box, scaled by `dpr`; false when there is nothing.
bool PaintTextPanel(const std::vector<std::string>& lines, double dpr, OverlayImage& out);

/// One line of text on a light box with a thin orange frame (a measurement's value beside
/// its segment), scaled by `dpr`; false for an empty text.
bool PaintLabel(const std::string& text, double dpr, OverlayImage& out);
