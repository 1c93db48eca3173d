// The renderer's drawing steps without GL: materials, pick colours, camera, fan
// triangulation, the modes, pick displays, overlays and the text panel, through a
// recording sink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>

#include "Camera.h"
#include "Drawing.h"
#include "Fan.h"
#include "Materials.h"
#include "MeshBuild.h"
#include "MeshRenderer.h"
#include "PickColors.h"
#include "RecordingSink.h"
#include "TextPanel.h"

namespace {

// Two triangles forming the unit square, wound anticlockwise about +z.
bool FillSquare(Mesh& m) { return BuildMesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}); }

// An L-shaped hexagon whose reflex corner is corner 3; its first four corners give a
// normal of +z.
bool FillLHexagon(Mesh& m) {
  // At corner 3 the outline turns from (-1, 0) to (0, 1), whose cross product is -1: a clockwise
  // turn in an anticlockwise outline, hence the reflex corner.
  return BuildMesh(m, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}, {{0, 1, 2, 3, 4, 5}});
}

}  // namespace

TEST(MaterialTable, HoldsTheEighteenEntries) {
  struct Row {
    int index;
    const char* name;
    float ambient0, diffuse1, specular2, alpha, shininess;
  };
  // Each row samples a different channel of each colour, red of the ambient, green of the diffuse
  // and blue of the specular, so exchanged arrays or shifted columns show up. The alpha is read
  // from the diffuse colour.
  const Row rows[] = {
      {0, "Brass", 0.329412f, 0.568627f, 0.807843f, 1, 27.8974f},
      {2, "PolishedBronze", 0.25f, 0.2368f, 0.200621f, 1, 76.8f},
      {4, "Cooper", 0.19125f, 0.27048f, 0.086014f, 1, 12.8f},
      {6, "Gold", 0.24725f, 0.60648f, 0.366065f, 1, 51.2f},
      {11, "Emerald", 0.0215f, 0.61424f, 0.633f, 0.55f, 76.8f},
      {15, "Ruby", 0.1745f, 0.04136f, 0.626959f, 0.55f, 76.8f},
      {16, "Turquoise", 0.1f, 0.74151f, 0.306678f, 0.8f, 12.8f},
      {17, "Black", 0, 0, 0, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Material& m = MaterialAt(r.index);
    EXPECT_STREQ(r.name, MaterialName(r.index));
    EXPECT_FLOAT_EQ(r.ambient0, m.ambient[0]);
    EXPECT_FLOAT_EQ(r.diffuse1, m.diffuse[1]);
    EXPECT_FLOAT_EQ(r.specular2, m.specular[2]);
    EXPECT_FLOAT_EQ(r.alpha, m.diffuse[3]);
    EXPECT_FLOAT_EQ(r.shininess, m.shininess);
  }
  EXPECT_EQ(18, kMaterialCount);
  EXPECT_EQ(6, kDefaultMaterial);
  // Type numbers wrap round the table: 20 gives 20 - 18 = 2, 18 gives 0, and 255 gives 255 - 14 *
  // 18 = 3.
  EXPECT_EQ(2, FaceTypeMaterial(20));
  EXPECT_EQ(0, FaceTypeMaterial(18));
  EXPECT_EQ(255 % 18, FaceTypeMaterial(255));
}

TEST(PickColors, EncodeIndexPlusOneInThreeBytes) {
  struct Row {
    int index;
    Rgb8 rgb;
  };
  // The plus one keeps black free to mean that nothing was hit. Index 255 becomes 256, which
  // carries into green, and 0x123455 becomes 0x123456, split into its three bytes with the highest
  // in red.
  const Row rows[] = {{0, {0, 0, 1}}, {255, {0, 1, 0}}, {65535, {1, 0, 0}}, {0x123455, {0x12, 0x34, 0x56}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    const Rgb8 c = PickColorOf(r.index);
    EXPECT_EQ(r.rgb.r, c.r);
    EXPECT_EQ(r.rgb.g, c.g);
    EXPECT_EQ(r.rgb.b, c.b);
  }
  EXPECT_TRUE(PickColorFits(0xFFFFFD));   // id 0xFFFFFE
  EXPECT_FALSE(PickColorFits(0xFFFFFE));  // id 0xFFFFFF would be the white of the fill
}

TEST(PickColors, ScanKeepsBottomRowFirstAndSkipsBlackWhiteAndRepeats) {
  unsigned char block[64] = {};
  auto set = [&](int row, int col, unsigned id) {
    // Four bytes a pixel and four pixels a row, with row 0 at the bottom: row 1, column 3 starts
    // at byte 4 * (1 * 4 + 3) = 28.
    unsigned char* p = block + 4 * (row * 4 + col);
    p[0] = (unsigned char)(id >> 16);
    p[1] = (unsigned char)(id >> 8);
    p[2] = (unsigned char)id;
  };
  set(3, 0, 7);         // top row, leftmost
  set(1, 3, 9);         // second row from the bottom, rightmost
  set(1, 1, 0xFFFFFF);  // white background fill
  set(2, 2, 9);         // a repeat
  set(0, 2, 0x010000);  // bottom row
  unsigned ids[kMaxPickColors];
  // Going up from the bottom row, the scan takes 0x010000 in row 0, passes over the white in row 1
  // and takes 9 there, drops the second 9 in row 2 and ends with 7 in row 3. The order of the set
  // calls plays no part.
  ASSERT_EQ(3, ScanPickBlock(block, ids));
  EXPECT_EQ(0x010000u, ids[0]);
  EXPECT_EQ(9u, ids[1]);
  EXPECT_EQ(7u, ids[2]);

  // Sixteen different ids are the most a block of 4 x 4 pixels can give, so the ids array must
  // have room for all of them.
  unsigned char all[64];
  for (int p = 0; p < 16; ++p) {
    all[4 * p] = 0;
    all[4 * p + 1] = 0;
    all[4 * p + 2] = (unsigned char)(p + 1);
  }
  EXPECT_EQ(16, ScanPickBlock(all, ids));
}

TEST(PickColors, BlockMustLieInsideTheView) {
  struct Row {
    int x, y;
    bool inside;
  };
  // The limits fit a block of four pixels that starts two before the point. In a view 100 wide, x
  // = 98 covers columns 96 to 99, while x = 99 would need column 100; in the same way y ends at 78
  // of 80.
  const Row rows[] = {{2, 2, true}, {1, 50, false}, {50, 1, false}, {98, 50, true}, {99, 50, false},
                      {50, 78, true}, {50, 79, false}, {50, 50, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
    EXPECT_EQ(r.inside, PickPointInside(r.x, r.y, 100, 80));
  }
}

TEST(CameraOps, ZoomScalesTheDistanceByHorizontalMotion) {
  struct Row {
    int dx;
    double distance;
  };
  const int W = 800;
  // The distance is multiplied by 1 + dx / W, starting from 3: -400 of 800 gives 3 * 0.5 = 1.5. At
  // -W the factor is 0 and beyond it negative, which would put the eye on or behind the centre, so
  // the least distance takes over.
  const Row rows[] = {{-W / 2, 1.5}, {W, 6}, {W / 2, 4.5}, {0, 3}, {-W, Camera::kMinDistance}, {-3 * W, Camera::kMinDistance}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dx);
    Camera c;
    c.Zoom(r.dx, W);
    EXPECT_DOUBLE_EQ(r.distance, c.distance);
    EXPECT_GT(c.distance, 0);
    // The eye must be placed again after the distance changes; viewDir points from the centre to
    // the eye.
    EXPECT_DOUBLE_EQ(c.center[2] + c.distance * c.viewDir[2], c.eye[2]);
  }
}

TEST(CameraOps, PanMovesEyeAndCentreAlongTheScreenAxes) {
  Camera c;
  c.Pan(100, -40, 600);  // a = dx, b = -dy
  // One pixel moves the camera by distance / 600 = 0.005, so 100 pixels give 0.5 and -40 give
  // -0.2. Eye and centre take the same shift, which leaves the direction and the distance as they
  // were.
  const double k = 3.0 / 600;
  EXPECT_DOUBLE_EQ(100 * k, c.eye[0]);
  EXPECT_DOUBLE_EQ(-40 * k, c.eye[1]);
  EXPECT_DOUBLE_EQ(3, c.eye[2]);
  EXPECT_DOUBLE_EQ(100 * k, c.center[0]);
  EXPECT_DOUBLE_EQ(-40 * k, c.center[1]);
  EXPECT_DOUBLE_EQ(3, c.distance);
}

TEST(CameraOps, OrbitTurnsThenTiltsAndKeepsTheFrameOrthonormal) {
  Camera zero;
  // An orbit by nothing runs through the same arithmetic and must bring no drift, so the result is
  // held against a fresh camera.
  zero.Orbit(0, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Camera().eye[i], zero.eye[i], 1e-15);
    EXPECT_NEAR(Camera().up[i], zero.up[i], 1e-15);
  }

  Camera c;
  c.Orbit(0.3, 0.2);
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  EXPECT_NEAR(1, dot(c.viewDir, c.viewDir), 1e-12);
  EXPECT_NEAR(1, dot(c.up, c.up), 1e-12);
  EXPECT_NEAR(0, dot(c.up, c.viewDir), 1e-12);
  // The turn about up (0, 1, 0) goes towards up x viewDir = +x, then the tilt raises it.
  EXPECT_NEAR(std::sin(0.3) * std::cos(0.2), c.viewDir[0], 1e-12);
  // The turn keeps the direction level, so its height comes from the tilt alone, sin(0.2), and the
  // level part shrinks by cos(0.2).
  EXPECT_NEAR(std::sin(0.2), c.viewDir[1], 1e-12);
  EXPECT_NEAR(3 * c.viewDir[2], c.eye[2], 1e-12);

  Camera parallel;  // up parallel to viewDir: the cross product is zero and stays unnormalised
  parallel.up[1] = 0;
  parallel.up[2] = 1;
  parallel.Orbit(0.5, 0);
  // With a zero cross product only the cosine part of the rotation is left: viewDir becomes (0, 0,
  // cos 0.5), about 0.878 long. Normalising the zero vector would have divided by zero and filled
  // the camera with NaN.
  EXPECT_NEAR(std::cos(0.5), parallel.viewDir[2], 1e-15);
  EXPECT_NEAR(0, parallel.viewDir[0], 1e-15);
}

TEST(FanTriangulation, ConvexFacesFanFromTheFirstCornerAndReflexOnesFromTheReflexCorner) {
  Mesh quad;
  ASSERT_TRUE(BuildMesh(quad, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}));
  RecordingSink sink;
  DrawSettings s;
  DrawFaces(sink, quad, true, true, s);
  ASSERT_EQ(6u, sink.vertices.size());
  // The face lists its vertices in order, so a corner's number is also its vertex number. Four
  // corners give the triangles 0-1-2 and 0-2-3, all from corner 0.
  const int expected[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(quad.vertices[expected[i]].pos[0], sink.vertices[std::size_t(i)].pos[0]) << i;
    EXPECT_EQ(quad.vertices[expected[i]].pos[1], sink.vertices[std::size_t(i)].pos[1]) << i;
  }

  Mesh l;
  ASSERT_TRUE(FillLHexagon(l));
  ASSERT_GT(l.faces[0].normal[2], 0.9);
  const Fan fan = ComputeFan(l, 0);
  EXPECT_EQ(3, fan.apex);
  // A fan over n corners has n - 2 triangles, here 6 - 2.
  EXPECT_EQ(4, fan.triangles);
  EXPECT_NEAR(1, fan.normal[2], 1e-12);
  // Every fan triangle lies inside the L: none covers the missing square (1..2, 1..2).
  for (int t = 0; t < fan.triangles; ++t) {
    // FanCorner gives the second corner of triangle t and the third is the next one round the
    // face, so the index must wrap past corner 5 to 0. From corner 3 the fan consists of 3-4-5,
    // 3-5-0, 3-0-1 and 3-1-2.
    const int m = FanCorner(fan, 6, t);
    const double* a = l.vertices[3].pos;
    const double* b = l.vertices[m].pos;
    const double* c = l.vertices[(m + 1) % 6].pos;
    // The centroid is enough to tell a misplaced triangle here: a fan from corner 2 would contain
    // 2-3-4, with its centroid at about (1.33, 1.33) in the missing square.
    const double cx = (a[0] + b[0] + c[0]) / 3, cy = (a[1] + b[1] + c[1]) / 3;
    EXPECT_FALSE(cx > 1 && cy > 1) << "triangle " << t;
  }
}

TEST(FanTriangulation, OnlyTriangulatingModesTurnAStoredNormalToTheWindingAndRaiseTheRevision) {
  for (RenderMode mode : kRenderModes) {
    SCOPED_TRACE(int(mode));
    // Drawing can change the stored normal, so each mode gets a mesh of its own; a shared one
    // would already be turned when the later modes came.
    Mesh m;
    ASSERT_TRUE(BuildMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    m.faces[0].normal[2] = -1;  // pointing against the anticlockwise winding
    const std::uint64_t revision = m.Revision();
    RecordingSink sink;
    DrawRenderMode(sink, m, mode, DrawSettings());
    const bool triangulates =
        mode == RenderMode::FlatShade || mode == RenderMode::FlatShadeWithLines || mode == RenderMode::SmoothShade;
    EXPECT_DOUBLE_EQ(triangulates ? 1.0 : -1.0, m.faces[0].normal[2]);
    // The revision must move exactly when the normal was turned. A mode that raised it on every
    // frame would make an unchanged mesh look edited, which the second draw below checks.
    EXPECT_EQ(triangulates, m.Revision() != revision);
    // Once turned, a second frame changes nothing more.
    const std::uint64_t after = m.Revision();
    DrawRenderMode(sink, m, mode, DrawSettings());
    EXPECT_EQ(after, m.Revision());
  }
}

TEST(DrawFaces, FaceTypesChooseTheirMaterialOnlyWhenShown) {
  Mesh m;
  ASSERT_TRUE(FillSquare(m));
  ASSERT_TRUE(m.CreateFaceTypes());
  m.faceTypes[0] = 20;
  ASSERT_EQ(kNoFaceTag, m.faceTypes[1]);  // the type of a face without a tag: 6, drawn "Gold"
  DrawSettings s;
  // Material 9 is neither of the two that the types lead to, so a face drawn with the wrong source
  // cannot pass by chance.
  s.materialIndex = 9;
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    s.showFaceTypes = shown;
    RecordingSink sink;
    DrawFaces(sink, m, true, true, s);
    ASSERT_EQ(2u, sink.primitives.size());
    // The materials are compared by address, so the drawing code has to hand the sink the table's
    // own entry and not a copy. Type 20 wraps to entry 2.
    EXPECT_EQ(&MaterialAt(shown ? 2 : 9), sink.primitives[0].material);
    EXPECT_EQ(&MaterialAt(shown ? 6 : 9), sink.primitives[1].material);
  }
}

TEST(PickDisplays, IdentifyColoursDecodeToEachElementOnce) {
  Mesh m;
  ASSERT_TRUE(FillSquare(m));
  DrawSettings s;
  struct Row {
    PickMode pickMode;
    int kind;
    std::vector<unsigned> ids;
  };
  // The ids are read per vertex sent, so each line gives its id twice. The two triangles have six
  // half-edges, and their shared diagonal is drawn once from each side under two different ids. A
  // face is identified by a single point.
  const Row rows[] = {{PickMode::Vertex, kPrimPoints, {1, 2, 3, 4}},
                      {PickMode::Edge, kPrimLines, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
                      {PickMode::Face, kPrimPoints, {1, 2}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.pickMode));
    RecordingSink sink;
    DrawPickDisplay(sink, m, r.pickMode, true, s);
    EXPECT_EQ(r.ids, sink.Ids(r.kind));
    EXPECT_EQ("fill-on", sink.calls.front());  // faces filled in the background colour first
    // The elements go out in one primitive with a colour per vertex, not in one primitive each.
    EXPECT_EQ(1, sink.CountKind(r.kind));
    EXPECT_EQ(0, sink.CountKind(r.pickMode == PickMode::Edge ? kPrimPoints : kPrimLines));  // no outlines or normals
  }
}

TEST(PickDisplays, ShowPickableElementsInGreenBoundaryInBlueAndTheSelectionInRed) {
  Mesh m;
  // A vertex used by no face (index 4) and a closed-off interior: the square's corners
  // are all on the boundary.
  ASSERT_TRUE(BuildMesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 0}}, {{0, 1, 2}, {0, 2, 3}}));
  m.selectedVertex = 2;
  // The selection names a half-edge, here the one from vertex 1 to vertex 2 of the first triangle.
  m.selectedEdge = 1;
  m.selectedFace = 0;
  DrawSettings s;
  RecordingSink v;
  DrawPickDisplay(v, m, PickMode::Vertex, false, s);
  // Outside identification the same reader returns the displayed colours as 24-bit numbers: red is
  // 0xFF0000, green 0x00FF00 and blue 0x0000FF.
  const auto colors = v.Ids(kPrimPoints);
  ASSERT_EQ(5u, colors.size());
  EXPECT_EQ(0x0000FFu, colors[0]);  // boundary
  // Vertex 2 is on the boundary as well, so the selection's red has to win over the boundary's
  // blue.
  EXPECT_EQ(0xFF0000u, colors[2]);  // selected
  EXPECT_EQ(0x0000FFu, colors[4]);  // valence 0

  RecordingSink e;
  DrawPickDisplay(e, m, PickMode::Edge, false, s);
  const auto edges = e.Ids(kPrimLines);
  // Half-edge 0 is a side of the square and so on its boundary, yet it is green: the blue marks
  // vertices, not edges. Each half-edge has two entries, which puts half-edge 1 at 2 and 3.
  EXPECT_EQ(0x00FF00u, edges[0]);
  EXPECT_EQ(0xFF0000u, edges[2]);  // half-edge 1, both ends

  RecordingSink f;
  DrawPickDisplay(f, m, PickMode::Face, false, s);
  EXPECT_EQ((std::vector<unsigned>{0xFF0000u, 0x00FF00u}), f.Ids(kPrimPoints));
  // Outlines and normal stubs come with the face display only when not identifying.
  EXPECT_EQ(1, f.CountKind(kPrimLines));
  // The centroid points come after the outlines and stubs, so they are the last primitive.
  EXPECT_EQ(4.0f, f.primitives.back().pointSize);
}

TEST(FrameContents, CutsComeBeforeTheMeshExceptInModeSevenAndInPickModes) {
  Mesh m;
  ASSERT_TRUE(FillSquare(m));
  ASSERT_TRUE(m.MakeWedges());
  for (int w = 0; w < m.wedgeCount; ++w) {
    // The checker mode draws nothing unless every wedge has uv, and the check below that the frame
    // is not empty would then fail for that row.
    m.wedges[w].hasUV = 1;
    // The wedge's number serves as a vertex number here, which relies on MakeWedges making no more
    // wedges than there are vertices.
    m.wedges[w].uv[0] = m.vertices[w].pos[0];
    m.wedges[w].uv[1] = m.vertices[w].pos[1];
  }
  m.SetCut(0, 1);
  struct Row {
    RenderMode renderMode;
    PickMode pickMode;
    bool showCuts, cutsDrawn;
  };
  using R = RenderMode;
  using P = PickMode;
  // The rows change one condition at a time: the mode, the pick mode or the switch. The checker
  // row and the vertex-pick row keep showCuts on, so there it is the mode that holds the cuts
  // back.
  const Row rows[] = {{R::FlatShadeWithLines, P::None, true, true},     {R::WireFrame, P::None, true, true},
                      {R::SmoothShade, P::None, true, true},            {R::CheckerTexture, P::None, true, false},
                      {R::FlatShadeWithLines, P::Vertex, true, false}, {R::FlatShadeWithLines, P::None, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << int(r.renderMode) << " pick " << int(r.pickMode) << " cuts "
                                    << r.showCuts);
    MeshRenderer renderer;
    renderer.AttachMesh(&m);
    renderer.SetRenderMode(r.renderMode);
    renderer.SetPickMode(r.pickMode);
    renderer.settings.showCuts = r.showCuts;
    RecordingSink sink;
    renderer.DrawFrameContents(sink);
    ASSERT_FALSE(sink.primitives.empty());
    const RecordedPrimitive& first = sink.primitives.front();
    // One cut edge is one line of two ends, 3 wide. The kind alone would not do, because wire
    // frame may start with lines of its own.
    const bool cutFirst = first.kind == kPrimLines && first.lineWidth == 3 && first.vertexCount == 2;
    EXPECT_EQ(r.cutsDrawn, cutFirst);
    if (cutFirst) {
      const RecordedVertex& v = sink.vertices[std::size_t(first.firstVertex)];
      EXPECT_EQ(255, v.color[0]);
      EXPECT_EQ(0, v.color[1]);
      EXPECT_EQ(m.vertices[m.From(0)].pos[0], v.pos[0]);
      EXPECT_EQ("fill-on", first.state);
    }
    // Whatever the mode did to the shading, the frame ends by setting it to smooth, so the next
    // frame does not inherit another state.
    EXPECT_EQ("smooth", sink.calls.back());
  }
}

TEST(CheckerTexture, SpansTenCellsOverTheURangeAndNeedsUvEverywhere) {
  Mesh m;
  ASSERT_TRUE(FillSquare(m));
  ASSERT_TRUE(m.MakeWedges());
  auto setUv = [&](double uScale) {
    for (int w = 0; w < m.wedgeCount; ++w) {
      m.wedges[w].hasUV = 1;
      m.wedges[w].uv[0] = uScale * m.vertices[w].pos[0];
      m.wedges[w].uv[1] = m.vertices[w].pos[1];
    }
  };
  DrawSettings s;
  setUv(1);
  RecordingSink sink;
  DrawCheckerTexture(sink, m, s);
  ASSERT_EQ(2, sink.CountKind(kPrimPolygon));
  float lo = 1e9f, hi = -1e9f;
  // Both texture coordinates go into the range; u and v each run from 0 to 1 on this square, so
  // they share the limits.
  for (const RecordedVertex& v : sink.vertices)
    for (float t : v.tex) {
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
  EXPECT_FLOAT_EQ(0, lo);
  // The texture holds two cells along each side, so ten cells over the u range need 10 / 2 = 5
  // repeats.
  EXPECT_FLOAT_EQ(5, hi);
  EXPECT_EQ("texture-off", sink.calls.back());
  // 8 x 8 texels in blue-green-red order: the diagonal blocks in colour A.
  ASSERT_EQ(3u * 64, sink.checker.size());
  // Byte 0 is the blue and byte 2 the red of the first texel. Texel 4 of the same row starts at
  // byte 12 and lies in the next block, so it has the other colour; the last texel, row 7 and
  // column 7, is on the diagonal again and repeats the 206.
  EXPECT_EQ(151, sink.checker[0]);
  EXPECT_EQ(206, sink.checker[2]);
  EXPECT_EQ(0, sink.checker[3 * 4]);
  EXPECT_EQ(255, sink.checker[3 * 4 + 2]);
  EXPECT_EQ(206, sink.checker[3 * (7 * 8 + 7) + 2]);

  // The scale divides by the u range, which is 0 here. The calls still run as far as switching
  // texturing off, so the state after it is the same as after a drawn checker.
  setUv(0);  // every u equal: no checker, texturing off again
  RecordingSink flat;
  DrawCheckerTexture(flat, m, s);
  EXPECT_EQ(0u, flat.primitives.size());
  EXPECT_EQ("texture-off", flat.calls.back());

  setUv(1);
  m.wedges[2].hasUV = 0;  // one wedge without uv: nothing at all
  RecordingSink none;
  DrawCheckerTexture(none, m, s);
  // The uv check comes before the first call to the sink, unlike the flat case above, which leaves
  // calls behind.
  EXPECT_TRUE(none.calls.empty());
  EXPECT_TRUE(none.primitives.empty());
}

TEST(TextPanel, NamesFileCountsModeMaterialAndSelection) {
  Mesh m;
  ASSERT_TRUE(FillSquare(m));
  DrawSettings s;
  m.selectedVertex = 2;
  m.selectedEdge = 1;
  m.selectedFace = 1;
  const auto lines = TextPanelLines(&m, "square.m", s);
  // Four lines are always there, and each valid selection adds one: 4 + 3 = 7.
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ("File: square.m", lines[0]);
  EXPECT_EQ("Vertices: 4  Faces: 2  Half-edges: 6", lines[1]);
  EXPECT_EQ("Render mode 4: flat shade with lines", lines[2]);
  EXPECT_EQ("Material: Gold", lines[3]);
  EXPECT_EQ("Vertex 2: (1.0000, 1.0000, 0.0000)", lines[4]);
  EXPECT_EQ("Edge 1: vertex 1 (1.0000, 0.0000, 0.0000) to vertex 2 (1.0000, 1.0000, 0.0000)", lines[5]);
  // Face 1 has the corners (0, 0), (1, 1) and (0, 1), so its centroid is (1 / 3, 2 / 3).
  EXPECT_EQ("Face 1: 3 corners, centroid (0.3333, 0.6667, 0.0000)", lines[6]);

  s.pickMode = PickMode::Edge;
  m.selectedVertex = 99;  // out of range: not shown
  // -1 stands for no selection. Together with the out-of-range vertex this leaves just the four
  // fixed lines.
  m.selectedEdge = m.selectedFace = -1;
  const auto picking = TextPanelLines(&m, "square.m", s);
  ASSERT_EQ(4u, picking.size());
  EXPECT_EQ("Pick: edge (render mode 4: flat shade with lines)", picking[2]);

  // The colours shown instead of the material: face types before the file's colours.
  ASSERT_TRUE(m.faceColors.AllocateZeroed(3 * std::size_t(m.faceCount)));
  s.showFileColors = true;
  EXPECT_EQ("Material: Gold (the file's colours)", TextPanelLines(&m, "square.m", s)[3]);
  s.showFileColors = false;
  // The mesh still has its colours; the setting, not their presence, decides what the line says.
  EXPECT_EQ("Material: Gold", TextPanelLines(&m, "square.m", s)[3]);
  ASSERT_TRUE(m.CreateFaceTypes());
  // With both switches on, the types are named and the file's colours are not.
  s.showFileColors = s.showFaceTypes = true;
  EXPECT_EQ("Material: Gold (faces coloured by type)", TextPanelLines(&m, "square.m", s)[3]);
}

TEST(TextPanel, ModesGoByTheNumbersTheUserSees) {
  const char* const renderNames[] = {"none",         "wire frame", "hidden line",     "flat shade", "flat shade with lines",
                                     "smooth shade", "polygons",   "checker texture", "none"};
  // 0 and 8 lie just outside the seven modes and must give a name too, not a read past the end of
  // a table.
  for (int n = 0; n <= 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_STREQ(renderNames[n], RenderModeName(RenderMode(n)));
    if (n >= 1 && n <= 7) {
      // The modes count from 1 and the array from 0, so mode n stands at n - 1; a change in the
      // order of either would break the numbers users type or read.
      EXPECT_EQ(RenderMode(n), kRenderModes[n - 1]);
    }
  }
  const char* const pickNames[] = {"none", "vertex", "edge", "face", "none"};
  for (int n = 0; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_STREQ(pickNames[n], PickModeName(PickMode(n)));
  }
  EXPECT_EQ(RenderMode::FlatShadeWithLines, DrawSettings().renderMode);
  EXPECT_EQ(PickMode::None, DrawSettings().pickMode);
}

namespace {

// The L hexagon scaled by `k` and moved by `offset` along x, fitted into the unit cube.
bool FillPlacedLHexagon(Mesh& m, double k, double offset) {
  const MeshPositions corners = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  MeshPositions p;
  // The offset goes on x alone and after the scaling, so the shape is the same in every row and
  // only its size and place differ.
  for (const auto& c : corners) p.push_back({c[0] * k + offset, c[1] * k, c[2] * k});
  if (!BuildMesh(m, p, {{0, 1, 2, 3, 4, 5}})) return false;
  m.fitRule = FitRule::UnitCube;
  // The mesh's own normals are the mesh model's concern (here: unit +z at every size).
  m.faces[0].normal[0] = m.faces[0].normal[1] = 0;
  m.faces[0].normal[2] = 1;
  for (int v = 0; v < m.vertexCount; ++v) {
    m.vertices[v].normal[0] = m.vertices[v].normal[1] = 0;
    m.vertices[v].normal[2] = 1;
  }
  return true;
}

}  // namespace

TEST(ScenePlacement, EveryPositionIsSentThroughTheFitWhateverTheFilesUnits) {
  // The same hexagon in the unit's size, a thousand times smaller than a micrometre, and a
  // thousand times larger far from the origin: the same scene positions, fan and stubs.
  struct Row {
    const char* name;
    double k, offset;
  };
  // In the far row neighbouring doubles near 6.8e6 are about 1e-9 apart. The fit divides the
  // hexagon's 2000 units down to 2, so that rounding shrinks to about 1e-12 in the scene, well
  // inside the tolerance of 1e-9 used below.
  const Row rows[] = {{"unit", 1, 0}, {"tiny", 1e-12, 0}, {"far", 1000, 6.8e6}};
  std::vector<RecordedVertex> reference;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Mesh m;
    ASSERT_TRUE(FillPlacedLHexagon(m, r.k, r.offset));
    DrawSettings s;
    // The fit has to be taken after the fit rule is set, and it goes to every drawing call through
    // the settings; a call without it would send the file's raw coordinates.
    s.fit = m.ViewFitOf();
    // The fan is found on the placed corners: the reflex corner, a unit normal.
    const Fan fan = ComputeFan(m, 0, &s.fit);
    EXPECT_EQ(3, fan.apex);
    EXPECT_NEAR(1, fan.normal[2], 1e-12);
    RecordingSink sink;
    DrawFaces(sink, m, true, true, s);
    DrawPickDisplay(sink, m, PickMode::Face, false, s);
    m.SetCut(0, 1);
    DrawCuts(sink, m, s.fit);
    for (const RecordedVertex& v : sink.vertices)
      for (double c : v.pos) EXPECT_LE(std::abs(c), 1.0 + 1e-12);  // inside the unit cube
    if (reference.empty()) {
      // The first row, at unit size, becomes the measure for the other two and has nothing to be
      // compared with itself.
      reference = sink.vertices;
      continue;
    }
    // This must stop the test on failure, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(reference.size(), sink.vertices.size());
    for (std::size_t i = 0; i < reference.size(); ++i)
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(reference[i].pos[c], sink.vertices[i].pos[c], 1e-9) << i;
        EXPECT_NEAR(reference[i].normal[c], sink.vertices[i].normal[c], 1e-9) << i;
      }
  }
  // The face display's stub runs 0.01 from the centroid in the scene (before it come the
  // centroid point and the cut line).
  const RecordedVertex& tip = reference[reference.size() - 4];
  // Counted from the end, the list holds the two ends of the cut, the centroid's point, the stub's
  // tip and the stub's start. Adding a drawing call above moves these places.
  const RecordedVertex& centroid = reference[reference.size() - 5];
  EXPECT_NEAR(0.01, tip.pos[2] - centroid.pos[2], 1e-12);
}

TEST(PointClouds, EveryRenderModeDrawsTheVerticesAsPoints) {
  Mesh m;
  // The empty face list is what makes this a point cloud; the modes themselves are not told.
  ASSERT_TRUE(BuildMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 0.5}}, {}));
  for (RenderMode mode : kRenderModes) {
    SCOPED_TRACE(int(mode));
    RecordingSink sink;
    DrawRenderMode(sink, m, mode, DrawSettings());
    ASSERT_EQ(1u, sink.primitives.size());
    EXPECT_EQ(kPrimPoints, sink.primitives[0].kind);
    EXPECT_EQ("fill-off", sink.primitives[0].state);  // unlit
    EXPECT_EQ(4, sink.primitives[0].vertexCount);
    // The default settings carry no placement, so the position arrives unchanged.
    EXPECT_EQ(0.5, sink.vertices[3].pos[2]);
  }
  // A mesh with faces draws its faces only, also when some vertices are in none.
  Mesh withFaces;
  ASSERT_TRUE(BuildMesh(withFaces, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}}, {{0, 1, 2}}));
  RecordingSink faces;
  DrawRenderMode(faces, withFaces, RenderMode::SmoothShade, DrawSettings());
  EXPECT_EQ(0, faces.CountKind(kPrimPoints));
  EXPECT_EQ(1, faces.CountKind(kPrimTriangles));
}

TEST(TextPanel, GivesTheFilesOwnVertexIdsBesideTheIndex) {
  Mesh m;
  ASSERT_TRUE(FillSquare(m));
  ASSERT_TRUE(m.fileVertexIds.Allocate(4));
  // The ids are out of order and differ from the indices, so printing one for the other cannot go
  // unnoticed.
  const int ids[4] = {21, 151, 7, 3};
  for (int v = 0; v < 4; ++v) m.fileVertexIds[v] = ids[v];
  m.selectedVertex = 1;
  m.selectedEdge = 1;
  const auto lines = TextPanelLines(&m, "square.m", DrawSettings());
  // The four fixed lines, the vertex and the edge; no face is selected.
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("Vertex 1 (file id 151): (1.0000, 0.0000, 0.0000)", lines[4]);
  EXPECT_EQ("Edge 1: vertex 1 (file id 151) (1.0000, 0.0000, 0.0000) to vertex 2 (file id 7) (1.0000, 1.0000, 0.0000)",
            lines[5]);
}

namespace {
double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

TEST(CameraOps, StandardViewsLookAlongTheirAxesWithTheirUpAndRight) {
  struct Row {
    StandardView view;
    const char* name;
    double towardsEye[3], up[3], right[3];
  };
  const double k = 1 / std::sqrt(3.0);
  // The right axis is up x viewDir. For the right view, (0, 1, 0) x (1, 0, 0) = (0, 0, -1). For
  // iso, the up is +y without its part along the view: (-1/3, 2/3, -1/3), which at unit length is
  // about (-0.408, 0.816, -0.408).
  const Row rows[] = {
      {StandardView::Front, "front", {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
      {StandardView::Back, "back", {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},
      {StandardView::Right, "right", {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {StandardView::Left, "left", {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {StandardView::Top, "top", {0, 1, 0}, {0, 0, -1}, {1, 0, 0}},
      {StandardView::Bottom, "bottom", {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
      {StandardView::Iso, "iso", {k, k, k}, {-k / std::sqrt(2.0), 2 * k / std::sqrt(2.0), -k / std::sqrt(2.0)},
       {1 / std::sqrt(2.0), 0, -1 / std::sqrt(2.0)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Camera c;
    c.center[0] = 5;  // the centre and distance stay
    c.distance = 2;
    double dir[3], up[3];
    StandardViewAxes(r.view, dir, up);
    c.LookAlong(dir, up);
    const double right[3] = {c.up[1] * c.viewDir[2] - c.up[2] * c.viewDir[1], c.up[2] * c.viewDir[0] - c.up[0] * c.viewDir[2],
                             c.up[0] * c.viewDir[1] - c.up[1] * c.viewDir[0]};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(r.towardsEye[i], c.viewDir[i], 1e-12) << i;
      EXPECT_NEAR(r.up[i], c.up[i], 1e-12) << i;
      EXPECT_NEAR(r.right[i], right[i], 1e-12) << i;
    }
    // LookAlong has to place the eye again from the kept centre and distance: the right view puts
    // it at x = 5 + 2 = 7, the front view at 5.
    EXPECT_DOUBLE_EQ(5 + 2 * c.viewDir[0], c.eye[0]);
  }
}

TEST(CameraOps, FrameFitsTheSphereIntoTheNarrowerSideOfTheView) {
  const double t = Camera::HalfViewTangent();
  EXPECT_NEAR(std::tan(20 * 3.14159265358979323846 / 180), t, 1e-15);
  struct Row {
    double aspect;
    double halfAngle;  // the narrower half-angle of the view
  };
  // Below an aspect of 1 the width is the narrower side. At 0.4 the half-angle is atan(0.4 *
  // 0.364), about 8.3 degrees instead of 20, so the eye must stand farther back.
  const Row rows[] = {{2.5, std::atan(t)}, {1, std::atan(t)}, {0.4, std::atan(0.4 * t)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.aspect);
    Camera c;
    c.Orbit(0.4, 0.3);  // the direction stays
    const double dir[3] = {c.viewDir[0], c.viewDir[1], c.viewDir[2]};
    const double centre[3] = {1, -2, 6.8e6};
    c.Frame(centre, 2, r.aspect);
    // The sphere's angular radius, from a little farther away.
    EXPECT_NEAR(std::asin(2 * Camera::kFrameMargin / c.distance), r.halfAngle, 1e-12);
    for (int i = 0; i < 3; ++i) {
      // Centre and direction are compared exactly: framing takes the centre as given and leaves
      // the direction alone, even with a coordinate as large as 6.8e6.
      EXPECT_EQ(centre[i], c.center[i]);
      EXPECT_EQ(dir[i], c.viewDir[i]);
      EXPECT_DOUBLE_EQ(centre[i] + c.distance * dir[i], c.eye[i]);
    }
  }
}

TEST(CameraOps, ZoomAboutAPointKeepsItWhereTheViewShowsItAndShiftDragZoomsBothWays) {
  Camera c;
  c.Orbit(0.3, -0.2);
  double p[3];
  c.PointOnCentrePlane(0.5, -0.3, 1.5, p);
  // Halving the distance also moves the centre halfway towards p, so p's offset from the centre
  // shrinks in step with the view. The same view coordinates then lead back to p.
  c.ZoomAbout(0.5, p);
  EXPECT_DOUBLE_EQ(1.5, c.distance);
  double q[3];
  c.PointOnCentrePlane(0.5, -0.3, 1.5, q);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], q[i], 1e-12) << i;
  c.ZoomAbout(1e-9, p);  // no closer than the least distance
  EXPECT_DOUBLE_EQ(Camera::kMinDistance, c.distance);

  // Shift-drag: to the right or up brings the eye closer; left or down takes it away.
  struct Row {
    int dx, dy;
    double distance;
  };
  // Both motions go into one factor, 1 + dx / 800 - dy / 600. For (-200, 150) that is 1 - 0.25 -
  // 0.25 = 0.5, so the distance is 1.5; two zooms in a row would give 3 * 0.75 * 0.75 = 1.6875.
  const Row rows[] = {{-200, 0, 3 * 0.75}, {200, 0, 3 * 1.25}, {0, 150, 3 * 0.75}, {0, -150, 3 * 1.25}, {-200, 150, 1.5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.dx << ", " << r.dy);
    MeshRenderer renderer;
    renderer.Resize(800, 600);  // no context: only the sizes are kept
    renderer.Drag(kDragLeft | kDragShift, r.dx, r.dy);
    EXPECT_DOUBLE_EQ(r.distance, renderer.camera.distance);
  }
}

TEST(CameraOps, FitLooksAtTheSceneSphereAndResetGoesBackToTheHomeCamera) {
  Mesh m;  // a long thin box far from the origin, fitted into the unit cube
  MeshPositions p;
  // The three bits of i pick the sign on x, y and z, which gives the eight corners of a box 1000 x
  // 10 x 10.
  for (int i = 0; i < 8; ++i) p.push_back({6.8e6 + (i & 1 ? 500 : -500), i & 2 ? 5.0 : -5.0, i & 4 ? 5.0 : -5.0});
  ASSERT_TRUE(BuildMesh(m, p, {{0, 1, 3, 2}, {4, 6, 7, 5}}));
  m.fitRule = FitRule::UnitCube;
  MeshRenderer r;
  // The size must be known before FitCamera, which needs the aspect; at 400 x 200 the height is
  // the narrower side.
  r.Resize(400, 200);
  r.AttachMesh(&m);
  double c[3], radius;
  ASSERT_TRUE(r.SceneSphere(c, radius));
  EXPECT_NEAR(0, Dot3(c, c), 1e-20);
  // Fitted into the unit cube, the box has half-sides 1, 0.01 and 0.01, so the sphere through its
  // corners has a radius of about 1.0001.
  EXPECT_NEAR(std::sqrt(1 + 2 * 0.01 * 0.01), radius, 1e-12);
  // The home camera is stored before the fit and the top view change anything, which is why the
  // reset below returns to distance 3 and to looking along z.
  r.SetHomeCamera();
  ASSERT_TRUE(r.FitCamera());
  EXPECT_NEAR(Camera::kFrameMargin * radius / std::sin(std::atan(Camera::HalfViewTangent())), r.camera.distance, 1e-12);
  r.SetStandardView(StandardView::Top);
  EXPECT_DOUBLE_EQ(1, r.camera.viewDir[1]);
  r.ResetCamera();
  EXPECT_DOUBLE_EQ(3, r.camera.distance);
  EXPECT_DOUBLE_EQ(1, r.camera.viewDir[2]);
  // The planes hold the scene: for the Part's camera and a unit model, 0.01 and 100.
  const Projection near = r.CurrentProjection();
  EXPECT_EQ(double(0.01f), near.nearPlane);
  EXPECT_EQ(100, near.farPlane);
  r.camera.distance = 500;
  // Setting the distance directly does not move the eye, so it must be placed again before the
  // planes are asked for.
  r.camera.PlaceEye();
  const Projection far = r.CurrentProjection();
  // At this distance the former far plane of 100 would cut the whole model away. The planes have
  // to move out and enclose the sphere, roughly from 499 to 501.
  EXPECT_GT(far.farPlane, 500 + radius);
  EXPECT_LT(far.nearPlane, 500 - radius);
  // Without a mesh there is no sphere to fit, and the call reports that by returning false.
  EXPECT_FALSE(MeshRenderer().FitCamera());  // nothing to frame
}
