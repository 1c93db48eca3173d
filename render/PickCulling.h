// A pick reads back only a small block of pixels: of a recorded batch, the primitives that
// can reach that block are drawn, the others left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DrawRecording.h"

/// Of indices first ... first + count - 1 of a batch, the primitives that may draw into the
/// window rectangle `rect` (x0, y0, x1, y1 in framebuffer pixels, origin bottom left),
/// appended to `out` in their order: their corners projected by `clip` (column-major, object
/// to clip coordinates) and `viewport` (x, y, width, height) have a bounding box within
/// `margin` pixels of it, or a corner lies near or behind the eye. `scratch` is reused.
void PrimitivesNear(const GeometryBatch& batch, std::size_t first, std::size_t count, const double clip[16],
                    const double viewport[4], const double rect[4], double margin, std::vector<float>& scratch,
                    std::vector<std::uint32_t>& out);
