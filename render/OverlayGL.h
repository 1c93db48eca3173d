// Drawing over a frame for the view's own overlays (defects, measurements): unlit lines,
// points and images above the shading (no depth test), in sizes of client pixels. Call
// them while a frame is being drawn: its context current and its look-at loaded. No GL
// header is needed to use them.
#pragma once

#include <cstddef>

#include "PickColors.h"

/// Independent segments between pairs of scene points (xyz floats, `points` of them),
/// `width` client pixels wide; with `rim`, over a white line two pixels wider.
void DrawOverlayLines(const float* xyz, std::size_t points, Rgb8 color, float width, double dpr, bool rim = false);
/// Square points of `size` client pixels.
void DrawOverlayPoints(const float* xyz, std::size_t points, Rgb8 color, float size, double dpr);
/// The framebuffer position (pixels, origin at the bottom left) of a scene point; false
/// when it lies behind the eye or beyond the depth range.
bool ProjectToWindow(const double point[3], double& x, double& y);
/// Draws a premultiplied RGBA image (rows bottom-up) blended over the frame with its
/// lower-left corner at framebuffer pixel (x, y), moved as far as needed to lie inside the
/// view.
void DrawOverlayImageAt(const unsigned char* rgba, int width, int height, int x, int y);
