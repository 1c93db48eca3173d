// Colour-coded picking without GL: the identification colour of an element and the scan of
// the pixels read back around the cursor.
#pragma once

struct Rgb8 {
  unsigned char r, g, b;
};

/// Identification colour of element `index` (0-based within its kind): id = index + 1
/// spread over three bytes, red the highest.
inline Rgb8 PickColorOf(int index) {
  const unsigned id = unsigned(index) + 1;
  return {(unsigned char)(id >> 16), (unsigned char)(id >> 8), (unsigned char)id};
}

/// True when element `index` can still be given an identification colour (24 bits).
inline bool PickColorFits(int index) { return index >= 0 && unsigned(index) + 1 <= 0xFFFFFEu; }

constexpr int kPickBlock = 4;      // the block read back is kPickBlock x kPickBlock pixels
constexpr int kMaxPickColors = 16;

/// Scans a 4 x 4 block of RGBA pixels (rgba[0] is the lower-left pixel, rows bottom-up,
/// each row left to right), packs each as r * 65536 + g * 256 + b, skips black and white
/// and repeats, and keeps the others in scan order. Returns their number.
int ScanPickBlock(const unsigned char rgba[kPickBlock * kPickBlock * 4], unsigned ids[kMaxPickColors]);

/// True when the block around client point (x, y) lies inside a width x height view as
/// the pick requires: x and y at least 2, x at most width - 2, y at most height - 2.
inline bool PickPointInside(int x, int y, int width, int height) {
  return !(x < 2 || y < 2 || x > width - 2 || y > height - 2);
}
