/*
 * Tests the readers of six small text formats (SMF, WRL, TMP, GTS, NFF and BM) and the SMF writer.
 * The reading tests write a short text into a temporary folder, load it, and compare the mesh's
 * vertices and faces with values worked out by hand, numbered from 0 whatever the format counts
 * from. The failure tables pair a broken text with the error code, the line of the text and a
 * piece of the message that the reader must give, and the extension passed along with the table
 * picks the reader.
 */
#include <gtest/gtest.h>

#include <string>

#include "Formats.h"
#include "Mesh.h"
#include "MeshBuild.h"
#include "Numbers.h"
#include "ReaderTestUtil.h"

using namespace readertest;

namespace {

// ---- SMF

TEST(ReadSmf, RecordsArePerLine) {
  // Mixes what a line-based reader has to cope with: record letters inside a comment, a CR LF
  // ending, a tab as separator, a comment behind a triangle, and colour, normal and binding
  // records that add no geometry.
  const std::string text =
      "# a comment that speaks of faces and of vertices: v 1 2 3 and f 1 2 3\n"
      "begin\n"
      "v 0 0 0\nv 2 0 0\r\nv\t2 2 0\nv 0 2 0\n"
      "c 1 0 0\nbind c vertex\nn 0 0 1\n"
      "f 1 2 3 4\n"
      "t 1 3 4 # a triangle\n"
      "f -4 -2 -1\n"
      "end\n";
  TempDir dir;
  // The same text under the .dat name must give the same mesh.
  for (const char* name : {"model.smf", "model.dat"}) {
    SCOPED_TRACE(name);
    Mesh m;
    ASSERT_TRUE(Loads(m, dir.Write(name, text)));
    EXPECT_EQ((Points{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}), PositionsOf(m));
    EXPECT_EQ(FitRule::UnitCube, m.fitRule);
    // The stored positions stay as in the file; the fitted ones are centred and scaled. The square
    // spans 0 to 2 with its centre at (1, 1, 0), so 0 goes to -1 and 2 to 1, while the flat z
    // stays 0.
    EXPECT_EQ((Points{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}), FittedPositionsOf(m));
    // Positive indices count from 1 and negative ones back from the latest vertex. With four
    // vertices, -4 -2 -1 means 0, 2, 3, the same triangle that the t record gives as 1 3 4.
    EXPECT_EQ((Faces{{0, 1, 2, 3}, {0, 2, 3}, {0, 2, 3}}), FacesOf(m));
    EXPECT_TRUE(HasMeshInvariants(m));
  }
}

TEST(ReadSmf, Failures) {
  const std::string v3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  ExpectFailures(
      {
          {"index beyond the vertices", v3 + "f 1 2 4\n", FileError::IndexOutOfRange, 4, "vertex 4"},
          {"index 0", v3 + "f 0 1 2\n", FileError::IndexOutOfRange, 4, "indices start at 1"},
          {"a word among the indices", v3 + "f 1 two 3\n", FileError::BadNumber, 4, "\"two\""},
          {"a vertex with two coordinates", "v 0 0\n", FileError::BadNumber, 1, "three coordinates"},
          {"a not-a-number coordinate", "v 0 nan 0\n", FileError::BadValue, 1, "finite"},
      },
      ".smf");
}

TEST(WriteSmf, FansPolygonsAndKeepsEveryDigit) {
  const Points pos = {{0.1, 1.0 / 3, -1e-7}, {2.5, -0.7, 1e10}, {3, 4, 5}, {-0.0, 0.2, 0.30000000000000004}, {1, 1, 1}};
  Mesh m;
  // The five-cornered face becomes three triangles, the triangle stays one, and the face of two
  // vertices gives none. That makes the 4 in the header and, with five vertex lines, the nine
  // lines counted below.
  ASSERT_TRUE(BuildMesh(m, pos, {{0, 1, 2, 3, 4}, {4, 3, 2}, {0, 1}}));
  TempDir dir;
  const std::string out = dir.Path("out.smf");
  ASSERT_EQ(1, m.Save(out.c_str()));
  const std::string bytes = ReadFile(out);
  const std::string header = "# vertices : 5\r\n# faces    : 4\r\n\r\n";
  ASSERT_EQ(header, bytes.substr(0, header.size()));
  const std::vector<std::string> lines = LinesOf(bytes.substr(header.size()));
  ASSERT_EQ(9u, lines.size());
  for (int v = 0; v < 5; ++v) {
    const std::string& line = lines[std::size_t(v)];
    ASSERT_EQ("v ", line.substr(0, 2));
    ASSERT_EQ('\r', line.back());
    const char* p = line.data() + 2;
    // Leaves out the CR at the end of the line, so the number parser sees digits and spaces only.
    const char* end = line.data() + line.size() - 1;
    for (int k = 0; k < 3; ++k) {
      double x = 0;
      const char* q = ParseReal(p, end, &x);
      ASSERT_NE(p, q) << line;
      EXPECT_EQ(pos[std::size_t(v)][std::size_t(k)], x) << line;
      // Steps over the space between two numbers. After the third number q has reached the end,
      // and p must not move past it.
      p = q + (q < end ? 1 : 0);
    }
  }
  // The fan keeps the first corner in every triangle: 1 2 3, 1 3 4, 1 4 5.
  EXPECT_EQ("f 1 2 3\r", lines[5]);
  EXPECT_EQ("f 1 3 4\r", lines[6]);
  EXPECT_EQ("f 1 4 5\r", lines[7]);
  EXPECT_EQ("f 5 4 3\r", lines[8]);
}

// ---- WRL

TEST(ReadWrl, BareLists) {
  // A bare list has no VRML header or nodes: first the points, three numbers each with commas
  // between, then the face indices from 0 with -1 closing a face.
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("bare.wrl", "0 0 0, 1 0 0, 0 1 0\n0, 1, 2, -1\n")));
  EXPECT_EQ((Faces{{0, 1, 2}}), FacesOf(m));
  EXPECT_EQ(3, m.vertexCount);

  // More than 18 indices in one face, and several faces.
  std::string points, indices;
  // Builds points (k, k * k mod 11, 0), for example (4, 5, 0) for k = 4, and the indices 0 to 19
  // of a single face.
  for (int k = 0; k < 20; ++k) {
    points += (k ? ", " : "") + std::to_string(k) + " " + std::to_string(k * k % 11) + " 0";
    indices += std::to_string(k) + ", ";
  }
  Mesh big;
  // The -1 put in front closes the face of 20 indices, and 0, 1, 2, -1 then makes a second face
  // from the same points.
  ASSERT_TRUE(Loads(big, dir.Write("big.wrl", points + "\n" + indices + "-1, 0, 1, 2, -1\n")));
  ASSERT_EQ(2, big.faceCount);
  EXPECT_EQ(20, big.FaceSize(0));
  EXPECT_EQ(3, big.FaceSize(1));
}

TEST(ReadWrl, Vrml2ShapesWithTheirOwnCoordinates) {
  // Braces, brackets and the word point inside strings must not be taken for structure, and the
  // points and indices of the texture coordinates must not be taken for geometry. The second shape
  // gives its indices before its coordinates, and the third reuses those coordinates by name and
  // leaves out the closing -1.
  const std::string text = R"(#VRML V2.0 utf8
WorldInfo { title "braces { in } a string" info [ "point [ 9 9 9 ]" ] }
Transform { translation 1 2 3 children [
  Shape {
    appearance Appearance { material Material { diffuseColor 1 0 0 } }
    geometry IndexedFaceSet {
      coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }
      coordIndex [ 0, 1, 2, -1 ]
      texCoord TextureCoordinate { point [ 0 0, 1 0, 0 1 ] }
      texCoordIndex [ 0, 1, 2, -1 ]
    }
  }
  Shape { geometry IndexedFaceSet {
      coordIndex [ 0 1 2 3 -1 ]  # before the coordinates it uses
      coord DEF Q Coordinate { point [ 0 0 1, 1 0 1, 1 1 1, 0 1 1 ] }
  } }
  Shape { geometry IndexedFaceSet { coord USE Q coordIndex [ 3, 2, 1, 0 ] } }
  Shape { geometry IndexedLineSet { coord Coordinate { point [ 5 5 5, 6 6 6 ] } coordIndex [ 0, 1, -1 ] } }
] }
)";
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("shapes.wrl", text)));
  // Three points, four and two make nine; USE Q adds none of its own.
  EXPECT_EQ(9, m.vertexCount);  // the line set's coordinates are vertices without faces
  // Indices are local to a shape's coordinates and get shifted by where those start in the mesh. Q
  // starts at vertex 3, so 0 1 2 3 becomes 3 4 5 6, and the shape that reuses it backwards gives 6
  // 5 4 3.
  EXPECT_EQ((Faces{{0, 1, 2}, {3, 4, 5, 6}, {6, 5, 4, 3}}), FacesOf(m));
  EXPECT_TRUE(HasMeshInvariants(m));
}

TEST(ReadWrl, Vrml1CoordinatesBeforeTheFaceSet) {
  // Here the coordinates are a node of their own, and a face set uses the latest one before it.
  // The second set's 0, 1, 2 therefore mean vertices 4, 5, 6, behind the four points of the first
  // node.
  const std::string text =
      "#VRML V1.0 ascii\nSeparator {\n  Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }\n"
      "  IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 2, 3, -1 ] }\n"
      "  Coordinate3 { point [ 0 0 1, 1 0 1, 1 1 1 ] }\n"
      "  IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n}\n";
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("v1.wrl", text)));
  EXPECT_EQ(7, m.vertexCount);
  EXPECT_EQ((Faces{{0, 1, 2}, {0, 2, 3}, {4, 5, 6}}), FacesOf(m));
}

TEST(ReadWrl, Failures) {
  const std::string shape = "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\ncoord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n";
  ExpectFailures(
      {
          {"bare index beyond the points", "0 0 0, 1 0 0, 0 1 0\n0, 1, 3, -1\n", FileError::IndexOutOfRange, 2, "index 3"},
          {"bare word among the indices", "0 0 0, 1 0 0, 0 1 0\n0, x, 2, -1\n", FileError::BadNumber, 2, "\"x\""},
          {"bare point list cut short", "0 0 0, 1 0", FileError::Truncated, 1, "coordinate 3 of point 2"},
          {"coordIndex beyond its coordinates", shape + "coordIndex [ 0, 1, 3, -1 ]\n} }\n", FileError::IndexOutOfRange, 4,
           "coordIndex 3"},
          {"a missing closing brace", shape + "coordIndex [ 0, 1, 2, -1 ]\n}\n", FileError::Truncated, -1, "is missing"},
          {"a point list of two numbers per point", "#VRML V2.0 utf8\nCoordinate { point [ 0 0, 1 0 ] }\n",
           FileError::BadValue, 2, "not three per point"},
          {"a word in a point list", "#VRML V2.0 utf8\nCoordinate { point [ 0 0 zero ] }\n", FileError::BadNumber, 2,
           "\"zero\""},
          {"faces without coordinates", "#VRML V2.0 utf8\nIndexedFaceSet { coordIndex [ 0, 1, 2 ] }\n",
           FileError::IndexOutOfRange, 2, "without coordinates"},
      },
      ".wrl");
}

// ---- TMP

TEST(ReadTmp, CornersPerFaceThenVerticesThenFaces) {
  TempDir dir;
  Mesh m;
  // The leading 3 is the number of corners in every face and the 4 is the vertex count. After the
  // vertices come the face count and the faces, with indices from 1.
  ASSERT_TRUE(Loads(m, dir.Write("quad.tmp", "3\n4\n0 0 0\n4 0 0\n4 2 0\n0 2 0\n2\n1 2 3\n1 3 4\n")));
  EXPECT_EQ((Points{{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}}), PositionsOf(m));
  EXPECT_EQ(FitRule::None, m.fitRule);  // views draw it as it is, not rescaled
  EXPECT_EQ((Faces{{0, 1, 2}, {0, 2, 3}}), FacesOf(m));
}

TEST(ReadTmp, Failures) {
  const std::string v3 = "3\n3\n0 0 0\n1 0 0\n0 1 0\n";
  ExpectFailures(
      {
          {"index 0", v3 + "1\n0 1 2\n", FileError::IndexOutOfRange, 7, "vertex 0"},
          {"index beyond the vertices", v3 + "1\n1 2 4\n", FileError::IndexOutOfRange, 7, "vertex 4"},
          {"truncated in the faces", v3 + "2\n1 2 3\n", FileError::Truncated, -1, "face 2 of 2"},
          {"truncated in the vertices", "3\n3\n0 0 0\n1 0 0\n0 1", FileError::Truncated, -1, "vertex 3 of 3"},
          {"two billion vertices", "3\n2000000000\n0 0 0\n", FileError::TooLarge, 2, "2000000000 vertices"},
          {"no corners per face", "0\n3\n", FileError::BadValue, 1, "corners per face"},
          {"an empty file", "", FileError::Truncated, -1, "corners per face"},
      },
      ".tmp");
}

// ---- GTS

TEST(ReadGts, FacesFromTheirEdges) {
  // The counts line gives vertices, edges and faces in that order. An edge names two vertices and
  // a face names three edges, both counted from 1, so a face's corners have to be worked out from
  // the ends of its edges.
  const std::string text =
      "# made by a tool\n3 3 2 GtsSurface GtsFace GtsEdge GtsVertex\n0 0 0\n2 0 0\n0 2 0\n# edges\n1 2\n2 3\n3 1\n\n"
      "1 2 3\n2 1 3\n";
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("tri.gts", text)));
  EXPECT_EQ((Points{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}), PositionsOf(m));
  EXPECT_EQ(FitRule::None, m.fitRule);  // views draw it as it is, not rescaled
  // The second face starts with edge (2,3) and takes vertex 1 from edge (1,2).
  EXPECT_EQ((Faces{{0, 1, 2}, {1, 2, 0}}), FacesOf(m));
}

TEST(ReadGts, Failures) {
  const std::string head = "3 3 1\n0 0 0\n1 0 0\n0 1 0\n1 2\n2 3\n3 1\n";
  ExpectFailures(
      {
          {"edges that give only two vertices", "3 3 1\n0 0 0\n1 0 0\n0 1 0\n1 2\n2 1\n1 2\n1 2 3\n", FileError::BadValue, 8,
           "three different vertices"},
          {"edge number beyond the edges", head + "1 2 4\n", FileError::IndexOutOfRange, 8, "edge 4"},
          {"vertex number beyond the vertices", "3 1 0\n0 0 0\n1 0 0\n0 1 0\n1 4\n", FileError::IndexOutOfRange, 5,
           "vertex 4"},
          {"truncated in the faces", head, FileError::Truncated, -1, "face 1 of 1"},
          {"no counts", "GtsSurface\n", FileError::BadNumber, 1, "counts"},
          {"counts beyond the file", "1000000 1000000 1000000\n", FileError::TooLarge, 1, "1000000 vertices"},
      },
      ".gts");
}

// ---- NFF

TEST(ReadNff, PolygonsWithVerticesOfTheirOwn) {
  // Of these records only the two p polygons give geometry. The f line is a surface colour here,
  // not a face as in SMF, and the view, light and sphere records leave no trace in the mesh.
  const std::string text =
      "v\nfrom 0 0 5\nat 0 0 0\nup 0 1 0\nangle 45\nhither 1\nresolution 512 512\nb 0.1 0.1 0.1\nl 1 1 1\n"
      "f 1 0 0 0.5 0.5 0 0 0\n# two triangles\np 3\n0 0 0\n1 0 0\n0 1 0\np 3\n0 0 1\n1 0 1\n0 1 1\n"
      "s 0 0 0 1\n";
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("two.nff", text)));
  // Polygons list coordinates instead of indices, and the vertices of one are not joined to those
  // of another: two triangles give six vertices, all on a boundary.
  EXPECT_EQ(6, m.vertexCount);
  EXPECT_EQ((Faces{{0, 1, 2}, {3, 4, 5}}), FacesOf(m));
  EXPECT_EQ(6, BoundaryVertices(m));
  EXPECT_EQ(0, m.normalsGiven);

  Mesh quad;
  ASSERT_TRUE(Loads(quad, dir.Write("quad.nff", "p 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n")));
  EXPECT_EQ((Faces{{0, 1, 2, 3}}), FacesOf(quad));

  Mesh smooth;
  // A pp polygon has six numbers per vertex, the position and then the normal. These normals
  // already have length 1 (0.36 + 0.64 = 1), so they come back as written.
  ASSERT_TRUE(Loads(smooth, dir.Write("pp.nff", "pp 3\n0 0 0 0 0 1\n1 0 0 0 0.6 0.8\n0 1 0 0 0 1\n")));
  EXPECT_EQ(1, smooth.normalsGiven);
  EXPECT_EQ((Points{{0, 0, 1}, {0, 0.6, 0.8}, {0, 0, 1}}), NormalsOf(smooth));
}

TEST(ReadNff, Failures) {
  ExpectFailures(
      {
          {"a polygon cut short", "p 3\n0 0 0\n1 0 0\n0 1\n", FileError::Truncated, -1, "the polygon of line 1"},
          {"a count beyond the rest of the file", "p 30\n0 0 0\n1 0 0\n0 1 0\n", FileError::Truncated, 1, "more than the rest"},
          {"a word among the coordinates", "p 3\n0 0 0\n1 0 zero\n0 1 0\n", FileError::BadNumber, 3, "\"zero\""},
          {"a word as the count", "p three\n0 0 0\n1 0 0\n0 1 0\n", FileError::BadNumber, 1, "vertex count"},
          {"a huge count", "p 2000000000\n0 0 0\n", FileError::TooLarge, 1, "2000000000 vertices"},
      },
      ".nff");
}

// ---- BM

TEST(ReadBm, NormalsFromTheFileAtUnitLength) {
  TempDir dir;
  Mesh m;
  // Vertex and face counts come first, then a position and a normal per vertex, then faces that
  // start with their corner count and index from 0.
  ASSERT_TRUE(Loads(m, dir.Write("tri.bm!", "3 1\n0 0 0 0 0 2\n2 0 0 0 0 2\n0 2 0 0 3 4\n3 0 1 2\n")));
  EXPECT_EQ(1, m.normalsGiven);
  // The normals are scaled to length 1: (0, 0, 2) becomes (0, 0, 1), and (0, 3, 4), of length 5,
  // becomes (0, 0.6, 0.8).
  EXPECT_EQ((Points{{0, 0, 1}, {0, 0, 1}, {0, 0.6, 0.8}}), NormalsOf(m));
  EXPECT_EQ((Points{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}), PositionsOf(m));
  EXPECT_EQ(FitRule::UnitCube, m.fitRule);
  EXPECT_EQ((Points{{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}}), FittedPositionsOf(m));
  EXPECT_EQ((Faces{{0, 1, 2}}), FacesOf(m));
}

TEST(ReadBm, Failures) {
  const std::string v3 = "0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n";
  ExpectFailures(
      {
          {"index beyond the vertices", "3 1\n" + v3 + "3 0 1 3\n", FileError::IndexOutOfRange, 5, "vertex 3"},
          {"truncated in the vertices", "3 1\n0.000 0.000 0.000 0.000 0.000 1.000\n0.000 0.000 0.000 0.000 0.000 1.000\n",
           FileError::Truncated, -1, "vertex 3 of 3"},
          {"truncated in a face", "3 1\n" + v3 + "3 0 1\n", FileError::Truncated, -1, "face 1 of 1"},
          {"counts beyond the file", "3000000 1\n", FileError::TooLarge, 1, "3000000 vertices"},
      },
      ".bm!");
}

}  // namespace
