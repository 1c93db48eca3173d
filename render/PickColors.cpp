/*
 * Turns the pixels read back by a pick into distinct element ids; bytes 0, 1, 2 give 258, the
 * element with index 257.
 */
#include "PickColors.h"

int ScanPickBlock(const unsigned char rgba[kPickBlock * kPickBlock * 4], unsigned ids[kMaxPickColors]) {
  int count = 0;
  for (int p = 0; p < kPickBlock * kPickBlock; ++p) {
    const unsigned char* px = rgba + 4 * p;
    const unsigned value = unsigned(px[0]) * 65536u + unsigned(px[1]) * 256u + unsigned(px[2]);
    if (value == 0 || value == 0xFFFFFFu) continue;
    bool seen = false;
    for (int k = 0; k < count && !seen; ++k) seen = ids[k] == value;
    // The block has 16 pixels, as many as ids has room for.
    if (!seen && count < kMaxPickColors) ids[count++] = value;
  }
  return count;
}
