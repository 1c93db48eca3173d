// Measurements between picked vertices: which vertices a measurement keeps, its distances
// and angle, its lines of text with the file's vertex numbers, and its labels.
#include <gtest/gtest.h>

#include <cmath>

#include "MeshBuild.h"
#include "Measurement.h"

namespace {

// A 3-4-5 right triangle with its right angle at vertex 1, a vertex at the place of vertex
// 2, and one at thirds; the file numbered them 10, 20, 30, 40, 50.
class MeasurementTest : public ::testing::Test {
 protected:
  // A failed ASSERT here also keeps the test body from running, so the tests can index the five
  // vertices and ids without checking again.
  void SetUp() override {
    ASSERT_TRUE(BuildMesh(mesh, {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {3, 4, 0}, {1.0 / 3, -2.0 / 3, 0.25}}, {{0, 1, 2}}));
    ASSERT_TRUE(mesh.fileVertexIds.Allocate(5));
    for (int v = 0; v < 5; ++v) mesh.fileVertexIds[v] = 10 * (v + 1);
  }
  // The list is set directly, not through Add, so MeasureVertices meets repeats and out-of-range
  // numbers exactly as a test writes them.
  static Measurement Of(std::vector<int> vertices) {
    Measurement m;
    m.vertices = std::move(vertices);
    return m;
  }
  Mesh mesh;
};

using Vertices = std::vector<int>;
using Strings = std::vector<std::string>;

}  // namespace

TEST(MeasurementAdd, KeepsUpToThreeVerticesAndStartsAgainWithTheFourth) {
  struct Row {
    Vertices added, kept;
  };
  // Adding to a full list of three clears it first, so 0, 1, 2, 3 leaves {3}. Only a repeat of the
  // last vertex is dropped: 0, 0, 1 gives {0, 1}, but 0, 1, 0 stays whole. A negative number is
  // skipped and clears nothing.
  const Row rows[] = {
      {{4}, {4}},          {{0, 1}, {0, 1}},     {{0, 1, 2}, {0, 1, 2}}, {{0, 1, 2, 3}, {3}},
      {{0, 1, 2, 3, 4}, {3, 4}}, {{0, 0, 1}, {0, 1}}, {{0, 1, 0}, {0, 1, 0}}, {{-1, 2, -5}, {2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.added));
    Measurement m;
    for (int v : r.added) m.Add(v);
    EXPECT_EQ(r.kept, m.vertices);
  }
}

TEST_F(MeasurementTest, DistancesWithTheirComponentsAndTheAngleAtTheMiddleVertex) {
  struct Row {
    Vertices vertices;
    int distances;
    double distance[2];
    double delta0[3];
    bool hasAngle;
    double angle;
  };
  // Each delta is the later vertex minus the earlier one, so 2 to 0 gives (-3, -4, 0). In {2, 0,
  // 1} the angle lies at vertex 0 between (3, 4) and (3, 0): atan2(4, 3), about 53.13 degrees.
  // Going out and back, {1, 0, 1}, is a real angle of 0, unlike a side of no length.
  const Row rows[] = {
      {{0, 1}, 1, {3, 0}, {3, 0, 0}, false, 0},
      {{0, 1, 2}, 2, {3, 4}, {3, 0, 0}, true, 90},
      {{2, 0, 1}, 2, {5, 3}, {-3, -4, 0}, true, std::atan2(4.0, 3.0) * 180 / 3.14159265358979323846},
      {{0, 2, 3}, 2, {5, 0}, {3, 4, 0}, false, 0},  // the second side has no length: no angle
      {{1, 0, 1}, 2, {3, 3}, {-3, 0, 0}, true, 0},
      {{4}, 0, {0, 0}, {0, 0, 0}, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.vertices));
    MeasureFigures f;
    ASSERT_TRUE(MeasureVertices(mesh, Of(r.vertices), f));
    EXPECT_EQ(r.distances, f.distances);
    // Only the distances in use are compared; the remaining zeros in a row are filler. The first
    // delta is compared for every row, so it must be zero for a single vertex.
    for (int i = 0; i < r.distances; ++i) EXPECT_NEAR(r.distance[i], f.distance[i], 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.delta0[k], f.delta[0][k]);
    EXPECT_EQ(r.hasAngle, f.hasAngle);
    if (r.hasAngle) {
      EXPECT_NEAR(r.angle, f.angleDegrees, 1e-12);
    }
  }
  MeasureFigures untouched;
  // The 7 is a marker no measurement of three vertices can produce, which shows that a refused
  // call leaves the count as it was.
  untouched.distances = 7;
  EXPECT_FALSE(MeasureVertices(mesh, Of({0, 5}), untouched));  // no vertex 5
  EXPECT_EQ(7, untouched.distances);
}

TEST_F(MeasurementTest, LinesNameTheFilesVertexNumbersInTheFilesUnits) {
  EXPECT_EQ((Strings{"Measure vertex 10: (0, 0, 0)", "Measure vertex 20: (3, 0, 0)", "Measure vertex 30: (3, 4, 0)",
                     "Distance 10-20: 3 (dx 3, dy 0, dz 0)", "Distance 20-30: 4 (dx 0, dy 4, dz 0)",
                     "Angle 10-20-30: 90\u00b0 at vertex 20"}),
            MeasurementLines(mesh, Of({0, 1, 2})));
  // Six significant digits on screen, every digit for the clipboard; no "-0".
  EXPECT_EQ((Strings{"Measure vertex 50: (0.333333, -0.666667, 0.25)", "Measure vertex 10: (0, 0, 0)",
                     "Distance 50-10: 0.786165 (dx -0.333333, dy 0.666667, dz -0.25)"}),
            MeasurementLines(mesh, Of({4, 0})));
  EXPECT_EQ((Strings{"Measure vertex 50: (0.3333333333333333, -0.6666666666666666, 0.25)",
                     "Measure vertex 10: (0, 0, 0)",
                     "Distance 50-10: 0.7861650943380504 (dx -0.3333333333333333, dy 0.6666666666666666, dz -0.25)"}),
            MeasurementLines(mesh, Of({4, 0}), true));
  // The angle's line comes last and is still written when there is no angle, with the reason in
  // place of the degrees.
  EXPECT_EQ("Angle 10-30-40: none (a side of no length) at vertex 30", MeasurementLines(mesh, Of({0, 2, 3})).back());
  // Without the file's own numbers a vertex is named by its place in the file.
  mesh.fileVertexIds.Free();
  // Places count from 1, so indices 0 and 1 read as 1 and 2.
  EXPECT_EQ("Distance 1-2: 3 (dx 3, dy 0, dz 0)", MeasurementLines(mesh, Of({0, 1})).back());
  EXPECT_TRUE(MeasurementLines(mesh, Of({})).empty());
  EXPECT_TRUE(MeasurementLines(mesh, Of({0, 9})).empty());
}

TEST_F(MeasurementTest, LabelsSitAtTheMiddleOfEachSegmentAndAtTheAnglesVertex) {
  const std::vector<MeasureLabel> labels = MeasurementLabels(mesh, Of({0, 1, 2}));
  ASSERT_EQ(3u, labels.size());
  const Strings texts = {labels[0].text, labels[1].text, labels[2].text};
  EXPECT_EQ((Strings{"3", "4", "90\u00b0"}), texts);
  // The midpoints are halves of whole numbers, exact in binary, so they can be compared without a
  // tolerance.
  const double at[3][3] = {{1.5, 0, 0}, {3, 2, 0}, {3, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(at[i][k], labels[std::size_t(i)].at[k]) << i;
  EXPECT_EQ(1u, MeasurementLabels(mesh, Of({0, 1})).size());
  EXPECT_TRUE(MeasurementLabels(mesh, Of({0})).empty());
}
