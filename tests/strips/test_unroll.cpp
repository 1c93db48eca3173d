/*
 * Checks that strips of triangles are laid flat without distortion, that overlaps are found, and
 * that several strips are set out on a page with a gap between them. StripBetween turns two
 * polylines and a list of steps into triangles, the steps coming from RandomSteps or written out
 * by hand, and UnrollStrip makes a flat strip of them. The tests then compare lengths in space
 * with lengths in the plane, finding the flat points through the triangles' corner indices or the
 * vertex numbers. Random engines have fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Unroll.h"

namespace {

struct P3 {
  double x, y, z;
};

// A strip between two polylines, stepping along the first or the second as `steps` says
// (1 = first, 0 = second), with vertex numbers 1... for a and then on for b.
std::vector<UnrollTriangle> StripBetween(const std::vector<P3>& a, const std::vector<P3>& b, const std::vector<int>& steps) {
  // The steps may hold at most a.size() - 1 ones and b.size() - 1 zeros, since each step reads the
  // next point of its polyline without a check.
  std::vector<UnrollTriangle> out;
  std::size_t i = 0, j = 0;
  const int na = int(a.size());
  auto corner = [&](UnrollTriangle& t, int k, bool first, std::size_t idx) {
    const P3& p = first ? a[idx] : b[idx];
    // Numbers start at 1 and run on from a to b: with 30 points in a, b[0] has number 31.
    t.vertex[k] = first ? int(idx) + 1 : na + int(idx) + 1;
    t.xyz[k][0] = p.x;
    t.xyz[k][1] = p.y;
    t.xyz[k][2] = p.z;
  };
  for (int s : steps) {
    UnrollTriangle t;
    // Corners 0 and 1 are the current ruling and corner 2 is the point stepped to, so neighbouring
    // triangles share a ruling. Steps 1, 0 give (a0, b0, a1) and then (a1, b0, b1).
    corner(t, 0, true, i);
    corner(t, 1, false, j);
    if (s == 1) {
      corner(t, 2, true, i + 1);
      ++i;
    } else {
      corner(t, 2, false, j + 1);
      ++j;
    }
    out.push_back(t);
  }
  return out;
}

// Gives m + n - 2 steps, m - 1 of them ones, in random order; m = 3 and n = 2 give two ones and
// one zero.
std::vector<int> RandomSteps(std::size_t m, std::size_t n, std::mt19937& rng) {
  std::vector<int> steps;
  std::size_t i = 0, j = 0;
  while (i + 1 < m || j + 1 < n) {
    // Once one polyline is used up the other must be stepped. A random number is drawn only while
    // both can still move, so the number of draws depends on the path.
    const bool first = j + 1 >= n || (i + 1 < m && rng() % 2);
    steps.push_back(first ? 1 : 0);
    (first ? i : j)++;
  }
  return steps;
}

double Dist2(FlatPoint a, FlatPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }
double Dist3(const double* a, const double* b) { return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2])); }

// Two curves on a doubly curved surface (a saddle), with uneven spacing.
void SaddleCurves(std::mt19937& rng, std::vector<P3>& a, std::vector<P3>& b) {
  // Scales the spacing, so neighbouring points of a lie 0.01 to 0.05 apart in x and those of b
  // 0.012 to 0.06. The points are appended: the caller passes empty vectors.
  std::uniform_real_distribution<double> jitter(0.2, 1.0);
  double t = 0;
  for (int k = 0; k < 30; ++k, t += 0.05 * jitter(rng)) a.push_back({t, 0, t * t - 0.04});
  t = 0;
  for (int k = 0; k < 25; ++k, t += 0.06 * jitter(rng)) b.push_back({t, 0.1, t * t - 0.01 - 0.3 * t * 0.1});
}

TEST(UnrollStrip, KeepsEveryTrianglesSideLengths) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<P3> a, b;
    SaddleCurves(rng, a, b);
    const auto tris = StripBetween(a, b, RandomSteps(a.size(), b.size(), rng));
    const FlatStrip s = UnrollStrip(3, tris);
    ASSERT_EQ(tris.size(), s.triangles.size());
    // A point shared by several triangles must be stored once: 30 + 25 = 55 points here, though
    // the 53 triangles have 159 corners.
    EXPECT_EQ(a.size() + b.size(), s.points.size());
    for (std::size_t t = 0; t < tris.size(); ++t)
      for (int k = 0; k < 3; ++k) {
        const double l3 = Dist3(tris[t].xyz[k], tris[t].xyz[(k + 1) % 3]);
        const double l2 = Dist2(s.points[std::size_t(s.triangles[t][std::size_t(k)])], s.points[std::size_t(s.triangles[t][std::size_t((k + 1) % 3)])]);
        // The bound is relative to the side, so short sides are held as strictly as long ones.
        EXPECT_LE(std::fabs(l2 - l3), 1e-12 * l3) << "trial " << trial << " triangle " << t;
      }
    // The first ruling lies on the x axis and the first triangle above it.
    EXPECT_EQ(0, s.points[0].y);
    EXPECT_EQ(0, s.points[std::size_t(s.triangles[0][1])].y);
    // Side lengths alone would also allow the mirror image; the sign of y settles which side faces
    // up.
    EXPECT_GT(s.points[std::size_t(s.triangles[0][2])].y, 0);
  }
}

TEST(UnrollStrip, APlanarStripUnrollsCongruently) {
  std::vector<P3> a, b;  // two arcs in the tilted plane z = 0.3 x - 0.2 y
  for (int k = 0; k < 12; ++k) {
    const double t = 0.15 * k;
    a.push_back({std::cos(t), std::sin(t), 0.3 * std::cos(t) - 0.2 * std::sin(t)});
  }
  for (int k = 0; k < 9; ++k) {
    const double t = 0.2 * k;
    b.push_back({1.4 * std::cos(t), 1.4 * std::sin(t), 0.3 * 1.4 * std::cos(t) - 0.2 * 1.4 * std::sin(t)});
  }
  std::mt19937 rng(5);
  const auto tris = StripBetween(a, b, RandomSteps(a.size(), b.size(), rng));
  const FlatStrip s = UnrollStrip(0, tris);
  // In the order of the vertex numbers, so number v is found at all[v - 1].
  std::vector<P3> all = a;
  all.insert(all.end(), b.begin(), b.end());
  // All pairs are compared, not just triangle sides: a wrong angle between two triangles keeps
  // every side but changes distances across the fold.
  for (std::size_t i = 0; i < s.points.size(); ++i)
    for (std::size_t j = 0; j < s.points.size(); ++j) {
      const P3 &p = all[std::size_t(s.vertexNumbers[i] - 1)], &q = all[std::size_t(s.vertexNumbers[j] - 1)];
      const double d3 = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
      EXPECT_NEAR(d3, Dist2(s.points[i], s.points[j]), 1e-12);
    }
  EXPECT_FALSE(s.overlapsItself);
  // The outline runs once round the strip: along a, back along b.
  EXPECT_EQ(a.size() + b.size(), s.outline.size());
  // The 21 points make 19 triangles, and 18 rulings lie between two of them: 21 - 3.
  EXPECT_EQ(a.size() + b.size() - 3, s.folds.size());
}

TEST(UnrollStrip, ACurlingStripIsReportedAsOverlappingItself) {
  std::vector<P3> a, b;  // a flat ring strip winding one and a half times round
  for (int k = 0; k <= 40; ++k) {
    const double t = 0.25 * k;  // 10 radians
    a.push_back({std::cos(t), std::sin(t), 0});
    b.push_back({1.3 * std::cos(t), 1.3 * std::sin(t), 0});
  }
  std::vector<int> steps;
  // Each stretch between neighbouring points gives two triangles, 80 steps for the 40 stretches.
  for (std::size_t k = 0; k + 1 < a.size(); ++k) steps.insert(steps.end(), {0, 1});
  EXPECT_TRUE(UnrollStrip(0, StripBetween(a, b, steps)).overlapsItself);
  a.resize(20);  // under a full turn
  b.resize(20);
  // The 20 points left end at 0.25 * 19 = 4.75 radians, short of a full turn at 6.28, and their 19
  // stretches need 38 steps.
  steps.resize(38);
  EXPECT_FALSE(UnrollStrip(0, StripBetween(a, b, steps)).overlapsItself);
}

TEST(TrianglesOverlap, InteriorsOnly) {
  struct Case {
    const char* name;
    FlatPoint a[3], b[3];
    bool overlap;
  };
  // In "inside" no edges cross, so a test of edges alone would miss it. In the last row the corner
  // (0.2, 0.2) falls within the first triangle, as 0.2 + 0.2 is below 1.
  const Case cases[] = {
      {"apart", {{0, 0}, {1, 0}, {0, 1}}, {{2, 0}, {3, 0}, {2, 1}}, false},
      {"sharing an edge", {{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {0, 1}, {1, 1}}, false},
      {"sharing a corner", {{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {2, 0}, {1, -1}}, false},
      {"crossing", {{0, 0}, {1, 0}, {0, 1}}, {{0.2, 0.2}, {2, 0.2}, {0.2, 2}}, true},
      {"inside", {{0, 0}, {4, 0}, {0, 4}}, {{0.5, 0.5}, {1, 0.5}, {0.5, 1}}, true},
      {"folded back over the shared edge", {{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {0, 1}, {0.2, 0.2}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.overlap, TrianglesOverlap(c.a, c.b));
    // The answer must not depend on which triangle comes first.
    EXPECT_EQ(c.overlap, TrianglesOverlap(c.b, c.a));
  }
}

TEST(LayoutStrips, StripsLieAlongThePageAndNeverOverlap) {
  std::mt19937 rng(3);
  std::vector<FlatStrip> strips;
  for (int k = 0; k < 14; ++k) {
    std::vector<P3> a, b;
    SaddleCurves(rng, a, b);
    strips.push_back(UnrollStrip(k, StripBetween(a, b, RandomSteps(a.size(), b.size(), rng))));
  }
  const double gap = 0.05;
  // Moves the strips in place and returns the size of the page, which the boxes below must fit.
  const FlatPoint page = LayoutStrips(strips, gap);
  struct Box {
    double x0, x1, y0, y1;
  };
  std::vector<Box> boxes;
  for (const FlatStrip& s : strips) {
    // Starts inside out, so the first point sets all four sides.
    Box b{1e300, -1e300, 1e300, -1e300};
    for (const FlatPoint& q : s.points) {
      b.x0 = std::min(b.x0, q.x);
      b.x1 = std::max(b.x1, q.x);
      b.y0 = std::min(b.y0, q.y);
      b.y1 = std::max(b.y1, q.y);
    }
    EXPECT_GE(s.length, s.width);  // turned along x
    EXPECT_NEAR(s.length, b.x1 - b.x0, 1e-9);
    EXPECT_GE(b.x0, gap - 1e-9);
    EXPECT_GE(b.y0, gap - 1e-9);
    EXPECT_LE(b.x1, page.x + 1e-9);
    EXPECT_LE(b.y1, page.y + 1e-9);
    boxes.push_back(b);
  }
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      // Two boxes are apart when a gap separates them along x or along y; one direction is enough.
      const bool apart = boxes[i].x1 + gap <= boxes[j].x0 + 1e-9 || boxes[j].x1 + gap <= boxes[i].x0 + 1e-9 ||
                         boxes[i].y1 + gap <= boxes[j].y0 + 1e-9 || boxes[j].y1 + gap <= boxes[i].y0 + 1e-9;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  // Turning keeps the side lengths.
  std::vector<P3> a, b;
  // The same seed and the same order of calls rebuild the first strip as it was in space. Drawing
  // the steps before the curves would give another strip.
  std::mt19937 again(3);
  SaddleCurves(again, a, b);
  const auto tris = StripBetween(a, b, RandomSteps(a.size(), b.size(), again));
  for (std::size_t t = 0; t < tris.size(); ++t) {
    const double l3 = Dist3(tris[t].xyz[0], tris[t].xyz[1]);
    // Ten times the bound used for unrolling alone, as turning and moving add rounding of their
    // own.
    EXPECT_NEAR(l3, Dist2(strips[0].points[std::size_t(strips[0].triangles[t][0])], strips[0].points[std::size_t(strips[0].triangles[t][1])]), 1e-12 * l3 * 10);
  }
}

}  // namespace
