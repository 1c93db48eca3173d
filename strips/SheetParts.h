// What the steps of laying out cut sheets share: the parts of the strips while their
// texts, marks, folds, tabs and cut are placed, and the steps that the files beside
// Sheets.cpp hold (SheetMarks.cpp: texts, marks and folds; SheetTabs.cpp: glue tabs and
// the cut outline; SheetPacking.cpp: onto the sheets). Not for use elsewhere.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "SheetGeometry.h"
#include "Sheets.h"

namespace sheetparts {

// The boxes of the texts placed in a part, in order of their left sides, so that a new
// box is checked against those that can reach it only.
class TakenBoxes {
 public:
  bool Free(const Box& b) const {
    auto it = std::lower_bound(m_boxes.begin(), m_boxes.end(), b.x0 - m_widest,
                               [](const Box& t, double x) { return t.x0 < x; });
    for (; it != m_boxes.end() && it->x0 < b.x1; ++it)
      if (it->Meets(b)) return false;
    return true;
  }
  void Add(const Box& b) {
    auto it = std::upper_bound(m_boxes.begin(), m_boxes.end(), b.x0, [](double x, const Box& t) { return x < t.x0; });
    m_boxes.insert(it, b);
    m_widest = std::max(m_widest, b.x1 - b.x0);
  }
  void Remove(const Box& b) {
    for (auto it = m_boxes.begin(); it != m_boxes.end(); ++it)
      if (it->x0 == b.x0 && it->x1 == b.x1 && it->y0 == b.y0 && it->y1 == b.y1) {
        m_boxes.erase(it);
        return;
      }
  }

 private:
  std::vector<Box> m_boxes;
  double m_widest = 0;
};

// What placing texts and ticks inside one part needs.
struct PartPlace {
  Piece piece;
  std::vector<FlatPoint> outline;  // the piece's outline polygon
  std::unordered_map<long, std::size_t> onOutline;  // vertex number -> position in the outline
  TakenBoxes taken;                // boxes of texts placed so far
  std::size_t strip = 0;           // index of the strip it is a part of
  std::size_t part = 0;
};

// The parts of all strips, in strip order: strip k's are places[firstPart[k]] up to
// places[firstPart[k + 1]].
struct PartList {
  std::vector<PartPlace> places;
  std::vector<std::size_t> firstPart;
};

// Texts, marks and folds (SheetMarks.cpp).

/// The joint marks of split strips. Returns, per part j, the edge at which part j - 1 and
/// part j of a strip meet, by vertex numbers ({0, 0} where they do not).
std::vector<std::array<long, 2>> PlaceJointMarks(const std::vector<FlatStrip>& strips, PartList& list, int threads);

/// Match marks along each shared curve (`seams[k]` between strips k and k + 1), on both
/// strips, about every markSpacing mm.
void PlaceSeamMarks(const std::vector<FlatStrip>& strips, const std::vector<std::vector<SeamPoint>>& seams, double mm,
                    double markSpacing, PartList& list, int threads);

/// The number inside the part: where the part is widest near its middle, as large as fits.
void PlaceLabel(PartPlace& p);

/// The part's folds: its rulings at more than the least angle, each with its angle beside
/// it when asked for.
void PlaceFolds(PartPlace& p, const SheetOptions& o);

// Glue tabs and the cut outline (SheetTabs.cpp).

/// The outline edges (positions in its outline) of part i that carry tabs: those along the
/// curve shared with the next strip, and the one at the split towards the next part.
std::vector<std::size_t> TabEdges(const std::vector<PartPlace>& places, std::size_t i,
                                  const std::vector<std::array<long, 2>>& joint,
                                  const std::vector<std::vector<SeamPoint>>& seams, std::size_t stripCount);

/// The glue tabs of a part, `height` high, along the outline edges `edges` (positions in
/// the outline, in order).
void MakeTabs(PartPlace& p, const std::vector<std::size_t>& edges, double height);

/// The cut outline: the part's outline with its tabs, offset by half the kerf.
void MakeCut(PartPlace& p, double kerf);

// Onto the sheets (SheetPacking.cpp).

/// Onto the sheets (packed when `sized`, else on one page): each part, moved to its place,
/// becomes a piece of the result; a piece that still does not fit on its sheet is a
/// problem.
void PutOnSheets(std::vector<PartPlace>& places, const SheetOptions& o, bool sized, Sheets& result);

}  // namespace sheetparts
