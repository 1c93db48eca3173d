// Cut sheets: numbers and marks inside their pieces, marks that meet on the surface, pieces
// that fit their sheets without overlapping, split parts, folds against the dihedral
// angles, glue tabs, the kerf offset and sheet sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EvenRulings.h"
#include "SheetChecks.h"
#include "SheetFiles.h"

namespace {

using namespace sheetchecks;

// One row of kJobs: an example file, its scale and its sheet settings. Three tests below run over
// the whole table, and name goes to SCOPED_TRACE so that a failure tells which row it came from.
struct SheetJob {
  const char* name;
  const char* example;
  bool even;          // with even rulings
  double mm;          // millimetres per unit
  const char* sheet;  // null: one page
  // Copied as they are into SheetOptions. A tabs value above 0 also switches on the extra tab
  // checks in PiecesFitTheirSheetsAndNeverOverlap.
  double tabs, kerf;
};

// The design surface appears with and without even rulings, which is why JobFor needs the flag in
// its key. The dome patch alone has a null sheet, so its page size is not compared with a
// requested one.
const SheetJob kJobs[] = {
    {"design surface on A3", "design-surface.spl", false, 3, "A3", 0, 0},
    {"design surface, even rulings, on A4 with tabs and kerf", "design-surface.spl", true, 3, "A4", 4, 0.3},
    {"saddle roof, even rulings, on plywood", "saddle-roof.spl", true, 1, "2440x1220", 0, 0.2},
    {"boat hull at a quarter on A1 with tabs", "boat-hull.spl", false, 0.25, "A1", 5, 0},
    {"dome patch on one page", "dome-patch.spl", false, 1, nullptr, 0, 0},
};

// Every job's run, made once.
const Job& JobFor(const std::string& example, bool even = false) {
  // The map lives until the program ends, and std::map never moves its entries, so a reference
  // handed out earlier stays good when later jobs are added.
  static std::map<std::pair<std::string, bool>, std::unique_ptr<Job>> runs;
  auto& job = runs[{example, even}];
  // Looking up a new key inserts a null pointer, so null means the run has not been made yet. The
  // guard covers the run alone and ends before the job is returned.
  if (!job) {
    RefineGuard guard;
    job = RunJob(example, even);
  }
  return *job;
}

// Turns a table row into layout options. With a null sheet, o.sheet keeps its default. The parse
// is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
SheetOptions OptionsOf(const SheetJob& j) {
  SheetOptions o;
  if (j.sheet) { EXPECT_TRUE(ParseSheetSize(j.sheet, &o.sheet)) << j.sheet; }
  o.tabs = j.tabs;
  o.kerf = j.kerf;
  // Needed by NumbersAndMarksLieInsideTheirPieces, which counts the fold labels that have text and
  // fails if there are none.
  o.foldAngles = true;
  return o;
}

TEST(CutSheets, NumbersAndMarksLieInsideTheirPieces) {
  for (const SheetJob& j : kJobs) {
    SCOPED_TRACE(j.name);
    const Job& job = JobFor(j.example, j.even);
    // Stops here if the run failed, since Lay works on the job's result.
    ASSERT_TRUE(job.ok);
    const Sheets sheets = Lay(job, j.mm, OptionsOf(j));
    std::size_t marks = 0, angles = 0;
    for (const Piece& p : sheets.pieces) {
      SCOPED_TRACE(p.name);
      const std::vector<FlatPoint> poly = OutlineOf(p);
      EXPECT_EQ(p.name, p.label.text);
      EXPECT_TRUE(TextInside(p.label, poly));
      for (const SheetMark& m : p.marks) {
        ++marks;
        EXPECT_LT(DistanceToOutline(poly, m.at), 1e-9) << m.text.text;  // the tick starts on the outline
        EXPECT_NE(0, Winding(poly, m.to)) << m.text.text;                // and ends inside
        // A tick may start on the outline and end inside yet cross a notch on its way; testing the
        // middle as well catches a tick that leaves the piece there.
        EXPECT_NE(0, Winding(poly, {0.5 * (m.at.x + m.to.x), 0.5 * (m.at.y + m.to.y)})) << m.text.text;
        EXPECT_TRUE(TextInside(m.text, poly));
      }
      for (const SheetFold& f : p.folds) {
        // Adds 1 for a label with text and 0 for an empty one. Empty labels still go through
        // TextInside below, so it has to accept them.
        angles += !f.label.text.empty();
        EXPECT_TRUE(TextInside(f.label, poly));
      }
    }
    // Without these two counts the loops above would also pass on sheets that carry no marks or
    // angles at all.
    EXPECT_GT(marks, sheets.pieces.size());
    EXPECT_GT(angles, 0u);
  }
}

// Collects the marks of all pieces by their text, then demands that each text occurs exactly
// twice, on two different pieces, and that both places map back to the same point in space.
TEST(CutSheets, MatchMarksPairUpAtTheSamePointOfTheSurface) {
  for (const SheetJob& j : kJobs) {
    SCOPED_TRACE(j.name);
    const Job& job = JobFor(j.example, j.even);
    const Sheets sheets = Lay(job, j.mm, OptionsOf(j));
    // Holds pointers into sheets.pieces, so sheets must stay alive and unchanged while the map is
    // in use.
    std::map<std::string, std::vector<std::pair<const Piece*, const SheetMark*>>> byText;
    std::set<std::string> labels;
    for (const Piece& p : sheets.pieces) {
      labels.insert(p.label.text);
      for (const SheetMark& m : p.marks) byText[m.text.text].push_back({&p, &m});
    }
    ASSERT_FALSE(byText.empty());
    for (const auto& [text, uses] : byText) {
      SCOPED_TRACE(text);
      // A mark that read the same as a piece's own number could be mistaken for it.
      EXPECT_EQ(0u, labels.count(text));
      // An ASSERT, because the lines below index both uses.
      ASSERT_EQ(2u, uses.size());
      const Piece& a = *uses[0].first;
      const Piece& b = *uses[1].first;
      EXPECT_NE(a.name, b.name);
      EXPECT_EQ(uses[0].second->joint, uses[1].second->joint);
      if (!uses[0].second->joint) {
        // A match mark k.i between strips k and k + 1.
        EXPECT_EQ(1, std::abs(a.strip - b.strip));
        // find returning 0 means the text starts with the lower strip number and a dot: between
        // strips 4 and 5 a mark may read 4.2. The dot keeps strip 1 from matching 12.3.
        EXPECT_EQ(0u, text.find(std::to_string(std::min(a.strip, b.strip)) + "."));
      } else {
        EXPECT_EQ(a.strip, b.strip);  // a joint mark between two parts of one strip
        // The two uses come in the order of sheets.pieces, so the earlier part must stand first
        // there: parts 7a and 7b share the mark 7a/7b.
        EXPECT_EQ(a.name + "/" + b.name, text);
      }
      SpacePoint pa, pb;
      ASSERT_TRUE(SpaceAt(job, a, uses[0].second->at, &pa));
      ASSERT_TRUE(SpaceAt(job, b, uses[1].second->at, &pb));
      // The tolerance grows with the distance from the origin: for a point 500 units out it is
      // about 5e-7, while the added 1 keeps it above zero at the origin itself.
      EXPECT_LT(Distance(pa, pb), 1e-9 * (1 + Length(pa)));
    }
  }
}

TEST(CutSheets, MarksFollowTheSpacingAlongEveryCurveTwoStripsShare) {
  const Job& job = JobFor("dome-patch.spl");  // wide pieces: every mark finds room
  const std::vector<std::vector<SeamPoint>> seams = SeamsOf(job.d);
  for (double spacing : {100.0, 250.0}) {
    SCOPED_TRACE(spacing);
    SheetOptions o;
    o.markSpacing = spacing;
    const Sheets sheets = Lay(job, 1, o);
    // The twin of each mark on strip k + 1 also starts with k and a dot, but there p.strip is k +
    // 1, so a pair counts once. Joint marks such as 7a/7b have no dot after the number and are
    // left out.
    std::map<int, int> onStrip;  // seam k -> marks on strip k's pieces that it shares with k + 1
    for (const Piece& p : sheets.pieces)
      for (const SheetMark& m : p.marks)
        if (m.text.text.rfind(std::to_string(p.strip) + ".", 0) == 0) ++onStrip[p.strip];
    for (std::size_t k = 0; k < seams.size(); ++k) {
      // The seam is measured as the sum of the straight steps between its points. The layout uses
      // scale 1, so this length and the spacing are in the same unit.
      double length = 0;
      for (std::size_t i = 1; i < seams[k].size(); ++i)
        length += std::hypot(seams[k][i].x - seams[k][i - 1].x, seams[k][i].y - seams[k][i - 1].y,
                             seams[k][i].z - seams[k][i - 1].z);
      // The count is rounded to the nearest, with at least one mark: at spacing 250 a seam of 620
      // gives 2.48 and so 2 marks, while one of 100 gives 0.4 and is raised to 1. A seam without
      // marks reads as 0 from the map and fails.
      EXPECT_EQ(std::max(1L, std::lround(length / spacing)), onStrip[int(k)]) << "seam " << k;
    }
  }
}

// Checks the layout in three steps: every point within the margins, the summed triangle area
// against the reported usage, and then a search for overlapping triangles on each sheet.
TEST(CutSheets, PiecesFitTheirSheetsAndNeverOverlap) {
  for (const SheetJob& j : kJobs) {
    SCOPED_TRACE(j.name);
    const Job& job = JobFor(j.example, j.even);
    const SheetOptions o = OptionsOf(j);
    const Sheets sheets = Lay(job, j.mm, o);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(sheets.problems.empty()) << sheets.problems.front();
    if (j.sheet) {
      EXPECT_EQ(o.sheet.width, sheets.size.width);
      EXPECT_EQ(o.sheet.height, sheets.size.height);
    }
    // A triangle with its bounding box, the piece it came from and whether it belongs to a tab.
    // The box lets the search below drop most pairs without the exact test.
    struct Item {
      std::array<FlatPoint, 3> t;
      double x0, x1, y0, y1;
      std::size_t piece;
      bool tab;
    };
    std::vector<std::vector<Item>> onSheet(std::size_t(sheets.count));
    double area = 0;
    for (std::size_t i = 0; i < sheets.pieces.size(); ++i) {
      const Piece& p = sheets.pieces[i];
      // These two must be ASSERTs, since p.sheet indexes onSheet further down.
      ASSERT_GE(p.sheet, 0);
      ASSERT_LT(p.sheet, sheets.count);
      // Everything, the kerf outline and tabs included, within the margins.
      std::vector<FlatPoint> all = p.cut;
      all.insert(all.end(), p.flat.points.begin(), p.flat.points.end());
      for (const FlatPoint& q : all) {
        EXPECT_GE(q.x, o.margin - 1e-9);
        EXPECT_LE(q.x, sheets.size.width - o.margin + 1e-9);
        EXPECT_GE(q.y, o.margin - 1e-9);
        EXPECT_LE(q.y, sheets.size.height - o.margin + 1e-9);
      }
      // The test relies on TrianglesOf listing the piece's own triangles first and those of its
      // tabs after them, so an index from p.flat.triangles.size() upwards means a tab.
      const auto tris = TrianglesOf(p);
      for (std::size_t k = 0; k < tris.size(); ++k) {
        const auto& t = tris[k];
        // Turned, never mirrored: the pieces' triangles all still run anticlockwise.
        if (k < p.flat.triangles.size()) { EXPECT_GE(Cross2(t[0], t[1], t[2]), 0) << p.name; }
        onSheet[std::size_t(p.sheet)].push_back({t, std::min({t[0].x, t[1].x, t[2].x}), std::max({t[0].x, t[1].x, t[2].x}),
                                                std::min({t[0].y, t[1].y, t[2].y}), std::max({t[0].y, t[1].y, t[2].y}), i,
                                                k >= p.flat.triangles.size()});
        // Tabs are left out of the sum because the usage figures compared below count the pieces
        // alone.
        if (k < p.flat.triangles.size()) area += 0.5 * std::fabs(Cross2(t[0], t[1], t[2]));
      }
      // Tabs go on the seam with the next strip, so only pieces of the last strip may have none.
      if (j.tabs > 0) { EXPECT_FALSE(p.tabs.empty() && p.strip + 1 < int(job.d.strips.size())) << p.name; }
    }
    double used = 0;
    for (double u : sheets.used) used += u;
    // The usage figures are fractions of a sheet. Two A4 sheets at 0.6 and 0.3 make 0.9 of 297 x
    // 210, or 56133 square millimetres, and the triangles must add up to that.
    EXPECT_NEAR(area, used * sheets.size.width * sheets.size.height, 1e-6 * area);
    // No two triangles overlap unless both belong to the one piece and neither is a tab.
    std::size_t pairs = 0;
    for (auto& items : onSheet) {
      // With the triangles sorted by left edge, the inner loop can stop at the first one that
      // starts at or beyond the right edge of a: if a spans 0 to 10, one starting at 12 ends the
      // search, as all later ones start no further left.
      std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.x0 < b.x0; });
      for (std::size_t a = 0; a < items.size(); ++a)
        for (std::size_t b = a + 1; b < items.size() && items[b].x0 < items[a].x1; ++b) {
          const Item &p = items[a], &q = items[b];
          if (p.piece == q.piece && !p.tab && !q.tab) continue;
          if (q.y0 >= p.y1 || p.y0 >= q.y1) continue;
          // Counts the pairs that reach the exact test, so that the check after the loop can tell
          // a clean result from one where nothing was compared.
          ++pairs;
          EXPECT_FALSE(TrianglesOverlap(p.t.data(), q.t.data()))
              << sheets.pieces[p.piece].name << (p.tab ? " (tab)" : "") << " and " << sheets.pieces[q.piece].name
              << (q.tab ? " (tab)" : "");
        }
    }
    if (j.tabs > 0) { EXPECT_GT(pairs, 0u); }  // tabs sit against their pieces
  }
}

TEST(CutSheets, SplitPartsKeepEveryTrianglesSideLengthsAndFitTheSheet) {
  const Job& job = JobFor("design-surface.spl", true);  // no fan triangle longer than the sheet
  SheetOptions o;
  ASSERT_TRUE(ParseSheetSize("A4", &o.sheet));
  constexpr double mm = 3;  // strips of about 370 mm on a sheet with 277 mm of room
  const Sheets sheets = Lay(job, mm, o);
  EXPECT_TRUE(sheets.problems.empty());
  // Parts keep their order from sheets.pieces, and the name check below depends on it: list[0]
  // must be part a, list[1] part b.
  std::map<int, std::vector<const Piece*>> parts;
  for (const Piece& p : sheets.pieces) parts[p.strip].push_back(&p);
  ASSERT_EQ(job.d.strips.size(), parts.size());
  int split = 0;
  for (const auto& [strip, list] : parts) {
    SCOPED_TRACE(strip);
    std::size_t triangles = 0;
    for (std::size_t j = 0; j < list.size(); ++j) {
      const Piece& p = *list[j];
      // A strip in one piece is named by its number alone, such as 12; the third part of a split
      // strip is 12c.
      EXPECT_EQ(list.size() == 1 ? std::to_string(strip) : std::to_string(strip) + char('a' + j), p.name);
      triangles += p.flat.triangles.size();
      for (const auto& t : p.flat.triangles)
        for (int k = 0; k < 3; ++k) {
          // The indices are local to this piece. vertexNumbers leads from them to the surface's
          // vertices, which two parts of one strip can share.
          const std::size_t a = std::size_t(t[std::size_t(k)]), b = std::size_t(t[std::size_t((k + 1) % 3)]);
          const double flat = std::hypot(p.flat.points[a].x - p.flat.points[b].x, p.flat.points[a].y - p.flat.points[b].y);
          const double inSpace =
              mm * Distance(job.space.at(p.flat.vertexNumbers[a]), job.space.at(p.flat.vertexNumbers[b]));
          ASSERT_NEAR(inSpace, flat, 1e-9 * inSpace) << p.name;
        }
      if (j > 0) {
        // The joint marks on both sides of the split.
        const std::string joint = list[j - 1]->name + "/" + p.name;
        int found = 0;
        for (const Piece* q : {list[j - 1], list[j]})
          for (const SheetMark& m : q->marks) found += m.text.text == joint;
        EXPECT_EQ(2, found) << joint;
      }
    }
    // A split has to run between triangles: one that cut, dropped or repeated a triangle would
    // change this total.
    EXPECT_EQ(job.d.strips[std::size_t(strip)].triangles.size(), triangles);
    split += list.size() > 1;
  }
  // Makes sure that the scale and sheet chosen above really do force splits, so the checks on
  // parts have something to work on.
  EXPECT_GT(split, 10);
}

// The interior edges of a piece with their angle in space (degrees, from the corner order's
// normals) and whether the second triangle bends towards the first one's normal.
struct Dihedral {
  double angle;
  bool towardsNormal;
};
// Lists the triangles at each edge, then compares the normals wherever two meet. Keys are the
// piece's local point indices, smaller first, the same form in which the fold test stores the
// drawn folds.
std::map<std::pair<int, int>, Dihedral> DihedralsOf(const Job& job, const Piece& p) {
  std::map<std::pair<int, int>, std::vector<std::size_t>> users;
  const auto& T = p.flat.triangles;
  for (std::size_t t = 0; t < T.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      const int a = T[t][std::size_t(k)], b = T[t][std::size_t((k + 1) % 3)];
      // Neighbouring triangles run their common edge in opposite directions. Triangles 0,1,2 and
      // 2,1,3 pass it as 1 to 2 and 2 to 1, and both must land under the key 1,2.
      users[{std::min(a, b), std::max(a, b)}].push_back(t);
    }
  auto at = [&](int i) { return job.space.at(p.flat.vertexNumbers[std::size_t(i)]); };
  std::map<std::pair<int, int>, Dihedral> out;
  for (const auto& [edge, ts] : users) {
    // An edge with one triangle lies on the border and has no angle.
    if (ts.size() != 2) continue;
    const auto &t1 = T[ts[0]], &t2 = T[ts[1]];
    // Both normals follow the corner order, so the angle is right only if the two triangles run
    // the same way round; then 0 means flat.
    const SpacePoint n1 = Unit(Cross(Sub(at(t1[1]), at(t1[0])), Sub(at(t1[2]), at(t1[0]))));
    const SpacePoint n2 = Unit(Cross(Sub(at(t2[1]), at(t2[0])), Sub(at(t2[2]), at(t2[0]))));
    int opposite = -1;
    // The corner of the second triangle that is not on the shared edge shows which way that
    // triangle bends.
    for (int c : t2)
      if (c != edge.first && c != edge.second) opposite = c;
    // Rounding can push the product of two unit vectors just past 1, where acos would give NaN.
    const double angle = std::acos(std::clamp(Dot(n1, n2), -1.0, 1.0)) * 180 / M_PI;
    // Any point of the first triangle will do as the base. With that triangle at z = 0 and its
    // normal upwards, an opposite corner at z = 1 gives a positive product and so true.
    out[edge] = {angle, Dot(Sub(at(opposite), at(t1[0])), n1) > 0};
  }
  return out;
}

TEST(CutSheets, FoldsAboveTheThresholdOnlyAndOnTheSideTheirDihedralSays) {
  const Job& job = JobFor("design-surface.spl");
  for (double threshold : {0.5, 1.0, 5.0}) {
    SCOPED_TRACE(threshold);
    SheetOptions o;
    o.foldMin = threshold;
    const Sheets sheets = Lay(job, 3, o);
    std::size_t mountains = 0, valleys = 0;
    for (const Piece& p : sheets.pieces) {
      // The sheet shows the side the triangles' normals point to: all run anticlockwise.
      for (const auto& t : TrianglesOf(p)) ASSERT_GE(Cross2(t[0], t[1], t[2]), 0) << p.name;
      std::map<std::pair<int, int>, const SheetFold*> drawn;
      // Folds carry coordinates, not indices. The lookup is exact, so the ends of a fold must be
      // the very values of two flat points; otherwise at() throws and the test fails.
      std::map<std::pair<double, double>, int> pointAt;
      for (std::size_t i = 0; i < p.flat.points.size(); ++i) pointAt[{p.flat.points[i].x, p.flat.points[i].y}] = int(i);
      for (const SheetFold& f : p.folds) {
        const int a = pointAt.at({f.a.x, f.a.y}), b = pointAt.at({f.b.x, f.b.y});
        drawn[{std::min(a, b), std::max(a, b)}] = &f;
      }
      for (const auto& [edge, dihedral] : DihedralsOf(job, p)) {
        // Within rounding of the threshold either outcome is acceptable.
        if (std::fabs(dihedral.angle - threshold) < 1e-6) continue;  // too close to call
        auto it = drawn.find(edge);
        // Works both ways: a fold above the threshold must be drawn, and one below it must not be.
        ASSERT_EQ(dihedral.angle > threshold, it != drawn.end()) << p.name << " fold of " << dihedral.angle;
        if (it == drawn.end()) continue;
        // The size of the drawn angle is the dihedral angle; its sign tells the side, positive for
        // a mountain and negative for a valley.
        EXPECT_NEAR(dihedral.angle, std::fabs(it->second->angle), 1e-6);
        // Bending towards the side one looks from is a valley.
        EXPECT_EQ(dihedral.towardsNormal, it->second->angle < 0) << p.name;
        (it->second->angle > 0 ? mountains : valleys)++;
      }
    }
    // Both directions must occur at every threshold, or the sign check would have been tried on
    // one kind only.
    EXPECT_GT(mountains, 0u);
    EXPECT_GT(valleys, 0u);
  }
  SheetOptions none;
  none.noFolds = true;
  for (const Piece& p : Lay(job, 3, none).pieces) EXPECT_TRUE(p.folds.empty()) << p.name;
}

TEST(CutSheets, TabsLieOutsideAlongTheEdgesTheNextStripShares) {
  const Job& job = JobFor("design-surface.spl", true);
  SheetOptions o;
  o.tabs = 4;
  ASSERT_TRUE(ParseSheetSize("A4", &o.sheet));
  const Sheets sheets = Lay(job, 3, o);
  const std::vector<std::vector<SeamPoint>> seams = SeamsOf(job.d);
  for (const Piece& p : sheets.pieces) {
    SCOPED_TRACE(p.name);
    const std::vector<FlatPoint> poly = OutlineOf(p);
    std::set<long> next;  // the vertices this strip shares with the next
    // A strip with no seam after it leaves the set empty, so its tabs can pass only as tabs at a
    // split.
    if (std::size_t(p.strip) < seams.size())
      for (const SeamPoint& s : seams[std::size_t(p.strip)]) next.insert(s.vertex);
    // Leads from exact coordinates back to vertex numbers, since a tab's base holds points alone.
    // Base points must therefore equal the flat points exactly.
    std::map<std::pair<double, double>, long> vertexAt;
    for (std::size_t i = 0; i < p.flat.points.size(); ++i)
      vertexAt[{p.flat.points[i].x, p.flat.points[i].y}] = p.flat.vertexNumbers[i];
    std::size_t under = 0;  // outline corners inside tab bases
    double length = 0;
    for (const SheetTab& t : p.tabs) {
      ASSERT_GE(t.base.size(), 2u);
      // The first and last base points stay on the cut; those between are covered by the tab. A
      // base of 5 points hides 3.
      under += t.base.size() - 2;
      std::vector<long> v;
      for (const FlatPoint& q : t.base) v.push_back(vertexAt.at({q.x, q.y}));
      const bool onSeam = std::all_of(v.begin(), v.end(), [&](long x) { return next.count(x) > 0; });
      // A tab at a split has a base of one edge and sits on a piece whose name ends in a part
      // letter.
      const bool atSplit = v.size() == 2 && p.name.back() >= 'a' && p.name.back() <= 'z';
      EXPECT_TRUE(onSeam || atSplit) << v.front() << "-" << v.back();
      // The tab's outer corners lie outside the piece, at most the tab height away; a tab
      // runs over several short edges rather than one tooth per edge.
      for (const FlatPoint& c : t.outer) {
        EXPECT_EQ(0, Winding(poly, c));
        // With tabs of 4 the bound is 4 times the square root of 2, about 5.66.
        EXPECT_LE(DistanceToOutline(poly, c), o.tabs * std::sqrt(2.0) + 1e-9);
      }
      length += std::hypot(t.base.back().x - t.base.front().x, t.base.back().y - t.base.front().y);
    }
    // On average a tab's base, measured straight from end to end, must be longer than twice the
    // tab height, which is 8 here.
    if (!p.tabs.empty()) { EXPECT_GT(length / double(p.tabs.size()), 2 * o.tabs) << p.name; }
    // With tabs, the cut runs round them: the outline's corners but those under a tab's
    // base, and the tabs' outer corners.
    EXPECT_EQ(poly.size() - under + 2 * p.tabs.size(), p.cut.size());
  }
}

TEST(OffsetOutline, MovesEveryEdgeOutwardByTheDistance) {
  struct Case {
    const char* name;
    std::vector<FlatPoint> polygon;
  };
  // All three run anticlockwise. The needle has a very sharp tip at (100, 1), and the notched
  // shape has an inward corner at (5, 2), where moving outward means moving into the notch.
  const Case cases[] = {
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"needle", {{0, 0}, {100, 1}, {0, 2}}},
      {"notched", {{0, 0}, {10, 0}, {10, 10}, {5, 2}, {0, 10}}},
  };
  const double d = 0.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FlatPoint> out = OffsetOutline(c.polygon, d);
    // Cutting off a sharp tip puts more corners in place of one, so the count may grow but not
    // shrink.
    ASSERT_GE(out.size(), c.polygon.size());
    // Every corner of the offset outline lies the distance away from the outline (up to
    // the corners cut off at a sharp tip), and the outline lies inside it.
    for (const FlatPoint& q : out) {
      EXPECT_GE(DistanceToOutline(c.polygon, q), d * (1 - 1e-9)) << q.x << " " << q.y;
      // A right-angled corner sets the limit: moving (0, 0) to (-0.25, -0.25) puts it 0.3536 away,
      // which is 0.25 times the square root of 2.
      EXPECT_LE(DistanceToOutline(c.polygon, q), d * std::sqrt(2.0) + 1e-12) << q.x << " " << q.y;
    }
    for (const FlatPoint& q : c.polygon) {
      EXPECT_NE(0, Winding(out, q));
      EXPECT_GE(DistanceToOutline(out, q), d * (1 - 1e-9));
    }
    // Along each edge, its middle lies the distance from the offset outline.
    for (std::size_t i = 0; i < c.polygon.size(); ++i) {
      // The index wraps round so that the edge from the last corner back to the first is tested
      // too.
      const FlatPoint a = c.polygon[i], b = c.polygon[(i + 1) % c.polygon.size()];
      EXPECT_NEAR(d, DistanceToOutline(out, {0.5 * (a.x + b.x), 0.5 * (a.y + b.y)}), 1e-9) << i;
    }
  }
}

TEST(SheetSize, NamesAndSizes) {
  struct Case {
    const char* text;
    bool ok;
    double w, h;
  };
  // Names and the x between the sides work in either case, and width comes first as written:
  // 1220X2440 is not turned. Unknown names, a missing or third side, and sides that are zero,
  // negative or infinite are refused.
  const Case cases[] = {
      {"A4", true, 297, 210},       {"a3", true, 420, 297},        {"A0", true, 1189, 841},
      {"Letter", true, 279.4, 215.9}, {"2440x1220", true, 2440, 1220}, {"1220X2440", true, 2440, 1220},
      {"600.5x400", true, 600.5, 400}, {"A5", false, 0, 0},          {"x100", false, 0, 0},
      {"0x100", false, 0, 0},       {"-5x100", false, 0, 0},       {"100x", false, 0, 0},
      {"inf x100", false, 0, 0},    {"100x200x3", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SheetSize s;
    ASSERT_EQ(c.ok, ParseSheetSize(c.text, &s));
    // After a refusal the contents of s are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(c.w, s.width);
    EXPECT_EQ(c.h, s.height);
  }
}

TEST(SpreadEvenly, AStraightLineBesideACurveGetsAtLeastItsDensity) {
  RefineGuard guard;
  fixtures::CylinderSurface cylinder(5);
  // A straight line along the cylinder and a curve winding away from it round the axis.
  SurfaceCurve line = CurveThrough(cylinder, {{0, 0}, {0, 10}});
  std::vector<ParamPoint> round;
  // The curve starts at angle 0.2 and height parameter 0 and reaches 0.4 and 10, so it moves away
  // from the line while running beside it.
  for (int k = 0; k <= 20; ++k) round.push_back({0.2 + 0.01 * k, 0.5 * k});
  SurfaceCurve bent = CurveThrough(cylinder, round);
  PointList linePoints = ResampleCurve(line, 0.01), bentPoints = ResampleCurve(bent, 0.01);
  // The straight line resamples to its two ends, so every further point seen below was added by
  // SpreadEvenly.
  ASSERT_EQ(2u, linePoints.size());
  ASSERT_GT(bentPoints.size(), 4u);
  const PointList before = linePoints;
  SpreadEvenly(line, linePoints, {{&bent, &bentPoints}});
  EXPECT_GE(linePoints.size(), bentPoints.size());
  EXPECT_EQ(before.front().s, linePoints.front().s);
  EXPECT_EQ(before.back().s, linePoints.back().s);
  // The curves end 0.4 apart in angle on a radius of 5, a chord of about 1.99. No step along the
  // line may be longer than half of that, about 0.99.
  const double widest = 2 * 5 * std::sin(0.2);  // the chord between the curves at their far ends
  for (std::size_t i = 1; i < linePoints.size(); ++i) {
    EXPECT_GT(linePoints[i].s, linePoints[i - 1].s);
    EXPECT_LE(Distance(SpacePoint{linePoints[i].x, linePoints[i].y, linePoints[i].z},
                       SpacePoint{linePoints[i - 1].x, linePoints[i - 1].y, linePoints[i - 1].z}),
              0.5 * widest);
    const SpacePoint on = CurvePointAt(line, linePoints[i].s);
    EXPECT_EQ(on.z, linePoints[i].z);  // on the curve
  }
  // Spread once, the line needs nothing more.
  PointList again = linePoints;
  SpreadEvenly(line, again, {{&bent, &bentPoints}});
  EXPECT_EQ(linePoints.size(), again.size());
}

// The largest angle between two triangles of any strip that share an edge, in degrees.
double LargestFoldOf(const Job& job) {
  double most = 0;
  for (const Strip& s : job.d.strips) {
    // Keeps the normal of the first triangle met at each edge; a later triangle there is compared
    // with it. The map starts afresh for each strip, so angles across the seam between two strips
    // do not count.
    std::map<std::pair<long, long>, SpacePoint> normalOf;
    for (const StripTriangle& t : s.triangles) {
      const SpacePoint a{t.corner[0].x, t.corner[0].y, t.corner[0].z}, b{t.corner[1].x, t.corner[1].y, t.corner[1].z},
          c{t.corner[2].x, t.corner[2].y, t.corner[2].z};
      const SpacePoint n = Unit(Cross(Sub(b, a), Sub(c, a)));
      for (int k = 0; k < 3; ++k) {
        const long u = t.corner[k].vertex, v = t.corner[(k + 1) % 3].vertex;
        auto key = std::make_pair(std::min(u, v), std::max(u, v));
        auto it = normalOf.find(key);
        if (it == normalOf.end()) normalOf.emplace(key, n);
        else most = std::max(most, std::acos(std::clamp(Dot(n, it->second), -1.0, 1.0)) * 180 / M_PI);
      }
    }
  }
  return most;
}

TEST(EvenRulings, KeepTheToleranceAndBringTheLargestFoldBelowTenDegrees) {
  for (const char* example : {"design-surface.spl", "saddle-roof.spl"}) {
    SCOPED_TRACE(example);
    RefineGuard guard;
    const std::unique_ptr<Job> plain = RunJob(example), even = RunJob(example, true);
    ASSERT_TRUE(plain->ok);
    ASSERT_TRUE(even->ok);
    // Evening out the rulings may cost some accuracy, but no strip may stray beyond twice the
    // tolerance.
    for (const Strip& s : even->d.strips) EXPECT_LE(StripError(s), 2 * even->data.tolerance);
    const double before = LargestFoldOf(*plain), after = LargestFoldOf(*even);
    // Shows that the plain run has large folds to begin with, so that the limit on the even run
    // means something.
    EXPECT_GT(before, 20.0);  // as a fan of needles from the boundary lines folds
    EXPECT_LT(after, 10.0);
    EXPECT_LT(after, before);
  }
}

}  // namespace

namespace {

// A flat strip from triangles given by their corners in space, vertex numbers from 1.
FlatStrip StripOf(int tag, const std::vector<std::array<SpacePoint, 3>>& corners, const std::vector<std::array<int, 3>>& ids) {
  std::vector<UnrollTriangle> tris;
  for (std::size_t t = 0; t < corners.size(); ++t) {
    UnrollTriangle u;
    for (int c = 0; c < 3; ++c) {
      u.vertex[c] = ids[t][std::size_t(c)];
      u.xyz[c][0] = corners[t][std::size_t(c)].x;
      u.xyz[c][1] = corners[t][std::size_t(c)].y;
      u.xyz[c][2] = corners[t][std::size_t(c)].z;
    }
    tris.push_back(u);
  }
  return UnrollStrip(tag, tris);
}

// Inputs at the edge of what a layout can take must still give finite coordinates, one usage
// figure per sheet and complete output files.
TEST(CutSheets, DegenerateStripsStillGiveSheets) {
  struct Case {
    const char* name;
    std::vector<FlatStrip> strips;
  };
  // The needle's three corners lie on one line, so its normal has no length and careless scaling
  // would give NaN; the isfinite checks below look for that.
  const std::vector<Case> cases = {
      {"no strips", {}},
      {"a strip without triangles", {FlatStrip{}}},
      {"one triangle", {StripOf(0, {{{{0, 0, 0}, {100, 0, 0}, {0, 50, 0}}}}, {{1, 2, 3}})}},
      {"a needle of no area", {StripOf(0, {{{{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}}}, {{1, 2, 3}})}},
      {"a triangle longer than the sheet",
       {StripOf(0, {{{{0, 0, 0}, {5000, 0, 0}, {0, 50, 0}}}}, {{1, 2, 3}}),
        StripOf(1, {{{{0, 0, 0}, {50, 0, 0}, {0, 50, 0}}}}, {{4, 5, 6}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* sheet : {"A4", ""}) {
      SheetOptions o;
      // A string with no characters skips the parse, so o.sheet keeps its default, as for a null
      // sheet in kJobs.
      if (*sheet) { ASSERT_TRUE(ParseSheetSize(sheet, &o.sheet)); }
      o.tabs = 3;
      o.kerf = 0.2;
      const Sheets s = LayOutSheets(c.strips, {}, 1, o);
      EXPECT_EQ(c.strips.size(), s.strips.size());
      // Even a strip without triangles must get a piece of its own.
      EXPECT_GE(s.pieces.size(), c.strips.size());
      EXPECT_EQ(std::size_t(s.count), s.used.size());
      // The triangle is 5000 long and covers 125000 square millimetres, about twice an A4 sheet of
      // 62370, so here alone the usage may pass 1 and a problem must be reported.
      const bool tooLong = std::string(c.name) == "a triangle longer than the sheet" && *sheet;
      for (double u : s.used) EXPECT_TRUE(std::isfinite(u) && u >= 0 && (u <= 1 || tooLong)) << u;
      for (const Piece& p : s.pieces) {
        for (const FlatPoint& q : p.flat.points) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
        for (const FlatPoint& q : p.cut) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
      }
      EXPECT_EQ(tooLong, !s.problems.empty());
      for (int k = 0; k < s.count; ++k) {
        const std::string svg = SvgOfSheet(s, k, "the front"), dxf = DxfOfSheet(s, k);
        // The closing tag and the DXF end marker come last in their formats, so finding them shows
        // that the writers ran to the end.
        EXPECT_NE(std::string::npos, svg.find("</svg>"));
        EXPECT_NE(std::string::npos, dxf.find("EOF"));
      }
    }
  }
}

}  // namespace
