/*
 * Checks how OBJ text becomes a Mesh and how a Mesh is saved as OBJ again. Most tests write a
 * small text into a temporary folder, load it and compare the faces, positions or normals of the
 * mesh with lists given in the test. References in the text count from 1 and mesh indices from 0,
 * so "f 1 2 3" is expected as {0, 1, 2}. Malformed texts stand in one table with the error each
 * must give, and the writer is checked both by its bytes and by loading its output again.
 */
#include <gtest/gtest.h>

#include <string>

#include "Formats.h"
#include "Mesh.h"
#include "ReaderTestUtil.h"

using namespace readertest;

namespace {

const std::string kSquare = "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\n";

struct FaceCase {
  const char* name;
  std::string text;
  Faces faces;
};

TEST(ReadObj, FaceReferenceForms) {
  // Negative references count back from the vertices read so far: after four vertices -4 is index
  // 0, and once a fifth is read -1 is index 4. A positive reference may name a vertex that comes
  // later, so its range can be judged only when all vertices are known. Some cases name texture
  // coordinate 1 with no vt line in the text, and still load.
  const FaceCase cases[] = {
      {"plain", kSquare + "f 1 2 3\n", {{0, 1, 2}}},
      {"v/t", kSquare + "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n", {{0, 1, 2}}},
      {"v/t/n", kSquare + "vn 0 0 1\nf 1/1/1 2/1/1 3/1/1 4/1/1\n", {{0, 1, 2, 3}}},
      {"v//n", kSquare + "vn 0 0 1\nf 1//1 2//1 3//1\n", {{0, 1, 2}}},
      {"blanks between the parts", kSquare + "vn 0 0 1\nf 1 / 1 / 1 2 // 1 3/ 1/1\n", {{0, 1, 2}}},
      {"relative indices", kSquare + "f -4 -3 -2\nv 5 5 5\nf -1 -2 -3\n", {{0, 1, 2}, {4, 3, 2}}},
      {"relative v//n", kSquare + "vn 0 0 1\nf -4//-1 -3//-1 -2//-1\n", {{0, 1, 2}}},
      {"a trailing comment", kSquare + "f 1 2 3 # the first triangle\n", {{0, 1, 2}}},
      {"fewer than three references are dropped", kSquare + "f 1 2\nf\nf 2 3 4\n", {{1, 2, 3}}},
      {"a vertex defined after its face", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", {{0, 1, 2}}},
  };
  TempDir dir;
  for (const FaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    ASSERT_TRUE(Loads(m, dir.Write("case.obj", c.text)));
    EXPECT_EQ(c.faces, FacesOf(m));
    EXPECT_TRUE(HasMeshInvariants(m));
  }
}

TEST(ReadObj, FileAsOtherToolsWriteIt) {
  // CR LF line ends, tabs, blank lines, comments, object/group/material/smoothing lines,
  // vertex colours after the position, three-component texture coordinates, an n-gon,
  // and a face line far longer than 256 bytes.
  std::string text =
      "# exported\r\nmtllib scene.mtl\r\no Thing\r\n\r\n"
      "v\t0 0 0 1 0 0\r\nv 1.0 0.0 0.0 0 1 0\r\nv 1 1 0\r\nv 0 1 0\r\nv 0.5 1.5 0\r\nv -0.5 1.5 0\r\nv -0.5 0.5 0\r\n"
      "vt 0 0 0\r\nvt 1 0\r\nvn 0 0 1\r\n"
      "g side\r\nusemtl red\r\ns 1\r\n"
      "f 1/1/1 2/2/1 3/1/1 4/2/1 5/1/1 6/1/1 7/1/1\r\n"
      "s off\r\n";
  // A face line longer than 256 bytes (blanks between its references) is one face.
  text += "# next a long line\r\nf" + std::string(300, ' ') + "1/1/1 2/2/1\t" + std::string(40, ' ') + "3/1/1\r\n";
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("tools.obj", text)));
  EXPECT_EQ(7, m.vertexCount);
  ASSERT_EQ(2, m.faceCount);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), FacesOf(m)[0]);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), FacesOf(m)[1]);
  // Each of the seven vertices gets normal 1 from the first face, so the file's normals are used.
  EXPECT_EQ(1, m.normalsGiven);

  // A polygon of 120 corners.
  std::string verts, polygon = "f";
  for (int k = 0; k < 120; ++k) {
    verts += "v " + std::to_string(k) + " " + std::to_string(k * k % 7) + " 0\n";
    polygon += " " + std::to_string(k + 1);
  }
  Mesh p;
  // The polygon line is 373 characters long, so this face too goes beyond 256 bytes, here with
  // references instead of blanks.
  ASSERT_TRUE(Loads(p, dir.Write("polygon.obj", verts + polygon + "\n")));
  ASSERT_EQ(1, p.faceCount);
  EXPECT_EQ(120, p.FaceSize(0));
}

TEST(ReadObj, PositionsAreTheFilesAndViewsFitThemIntoTheUnitCube) {
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("box.obj", "v 0 0 0\nv 2 4 6\nv 2 0 6\nf 1 2 3\n")));
  EXPECT_EQ((Points{{0, 0, 0}, {2, 4, 6}, {2, 0, 6}}), PositionsOf(m));
  EXPECT_EQ(FitRule::UnitCube, m.fitRule);
  // The box runs from (0,0,0) to (2,4,6): its centre is (1,2,3) and half its longest side is 3.
  // The first vertex becomes ((0-1)/3, (0-2)/3, (0-3)/3). One scale serves all three axes, so the
  // shape keeps its proportions.
  EXPECT_EQ((Points{{-1.0 / 3, -2.0 / 3, -1}, {1.0 / 3, 2.0 / 3, 1}, {1.0 / 3, -2.0 / 3, 1}}), FittedPositionsOf(m));
}

TEST(ReadObj, VertexNormalsAreTheMeanOfTheReferencedOnes) {
  TempDir dir;
  // Vertex 1 is used with normals 1 and 2, the others with normal 1 only.
  const std::string text = kSquare + "vn 0 0 1\nvn 1 0 0\nf 1//1 2//1 3//1\nf 1//2 3//1 4//1\n";
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("normals.obj", text)));
  EXPECT_EQ(1, m.normalsGiven);
  // The mean is not brought back to unit length: (0,0,1) and (1,0,0) give (0.5,0,0.5). Vertex 3
  // names normal 1 twice and still gets (0,0,1), as the sum is divided by the number of uses.
  EXPECT_EQ((Points{{0.5, 0, 0.5}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}), NormalsOf(m));

  // The first normal is named by a later corner of a face.
  Mesh later;
  // Vertex 1 has no normal in the first face and vertex 3 none in the second, but each gets one
  // from the other face. Corners without a normal take no part in the mean.
  ASSERT_TRUE(Loads(later, dir.Write("later.obj", kSquare + "vn 0 0 1\nvn 1 0 0\nf 1 2//2 3//1\nf 1//1 3 4//1\n")));
  EXPECT_EQ(1, later.normalsGiven);
  EXPECT_EQ((Points{{0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}}), NormalsOf(later));

  // A vertex that no corner gives a normal: all normals are computed instead.
  Mesh partial;
  ASSERT_TRUE(Loads(partial, dir.Write("partial.obj", kSquare + "vn 1 0 0\nf 1//1 2//1 3\nf 1 3 4\n")));
  EXPECT_EQ(0, partial.normalsGiven);
  // The square lies in the plane z = 0 and its faces run counter-clockwise, so computed normals
  // point along +z. The file's (1,0,0) would give 0 here.
  for (const auto& n : NormalsOf(partial)) EXPECT_NEAR(1.0, n[2], 1e-12);
}

TEST(ReadObj, VerticesOnlyAndEmptyFile) {
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("points.obj", kSquare)));
  EXPECT_EQ(4, m.vertexCount);
  EXPECT_EQ(0, m.faceCount);
  // With no faces, each vertex counts as a boundary vertex and has valence 0.
  EXPECT_EQ(4, BoundaryVertices(m));
  for (int v = 0; v < 4; ++v) EXPECT_EQ(0, m.vertices[v].valence);

  Mesh empty;
  // An empty OBJ file is a valid mesh with nothing in it, whereas an empty OFF file fails for want
  // of its keyword.
  ASSERT_TRUE(Loads(empty, dir.Write("empty.obj", "")));
  EXPECT_EQ(0, empty.vertexCount);
  EXPECT_EQ(0, empty.faceCount);
}

TEST(ReadObj, Failures) {
  ExpectFailures(
      {
          {"index beyond the vertices", kSquare + "f 1 2 5\n", FileError::IndexOutOfRange, 5, "vertex 5"},
          {"index 0", kSquare + "\nf 0 1 2\n", FileError::BadNumber, 6, "indices start at 1"},
          {"relative index before the first vertex", kSquare + "f -5 1 2\n", FileError::IndexOutOfRange, 5,
           "before the first vertex"},
          {"a word among the references", kSquare + "f 1 2 x\n", FileError::BadNumber, 5, "\"x\""},
          {"a real as an index", kSquare + "f 1 2.5 3\n", FileError::BadNumber, 5, "not a whole number"},
          {"four parts in a reference", kSquare + "f 1/1/1/1 2 3\n", FileError::BadNumber, 5, "more than three parts"},
          {"a word after a slash", kSquare + "f 1 2 3/x\n", FileError::BadNumber, 5, "after \"/\""},
          {"a vertex with two coordinates", "v 1 2\nv 0 0 0\n", FileError::BadNumber, 1, "three coordinates"},
          {"a vertex with a word", "v 1 two 3\n", FileError::BadNumber, 1, "\"two\""},
          {"an infinite coordinate", "v 0 0 0\nv 1e999 0 0\n", FileError::BadValue, 2, "finite"},
          {"a normal with two numbers", "vn 0 1\n", FileError::BadNumber, 1, "three numbers"},
      },
      ".obj");
}

TEST(ReadObj, MissingFileNamesIt) {
  Mesh m;
  FileReport report;
  EXPECT_EQ(0, m.Load("/nonexistent/folder/model.obj", &report));
  EXPECT_EQ(FileError::OpenFailed, report.code);
  EXPECT_NE(std::string::npos, report.message.find("/nonexistent/folder/model.obj"));
}

TEST(ReadObj, ProgressIsOneStepPerFiftyLines) {
  std::string text;
  for (int k = 0; k < 120; ++k) text += "v " + std::to_string(k) + " 0 0\n";  // 120 lines
  TempDir dir;
  const std::string path = dir.Write("lines.obj", text);
  // The sink is declared outside the block, so it outlives the ScopedSink that points to it and
  // its records can be checked afterwards.
  RecordingSink sink;
  {
    ScopedSink scoped(&sink);
    Mesh m;
    ASSERT_TRUE(Loads(m, path));
  }
  ASSERT_EQ(1u, sink.begun.size());
  EXPECT_EQ("Loading...", sink.begun[0].message);
  EXPECT_EQ(40, sink.begun[0].barPercent);
  EXPECT_EQ(121 / 50, sink.begun[0].range);  // 120 lines and the read that meets the end
  EXPECT_TRUE(sink.begun[0].smooth);
  EXPECT_EQ(0, sink.begun[0].pane);
  // The steps fall within 120 lines at one per fifty, so there are two, matching the range.
  EXPECT_EQ(2, sink.steps);
  EXPECT_EQ(1, sink.ends);
}

TEST(WriteObj, ExactLinesAndRoundTrip) {
  TempDir dir;
  // A quad, a triangle with a repeated corner (not written), and a heptagon.
  std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 -1 0\nv 1.5 0.5 0\nv 0.5 2 0\n";
  text += "f 1 2 3 4\nf 1 1 2\nf 1 5 2 6 3 7 4\n";
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("in.obj", text)));
  const std::string out = dir.Path("out.obj");
  FileReport report;
  ASSERT_EQ(1, m.Save(out.c_str(), &report)) << report.message;
  const std::string bytes = ReadFile(out);
  // The file's coordinates, each in the shortest text that reads back the same.
  const std::string expectedStart =
      "# Written by tavo, the mesh viewer\r\n# 7 3\r\n\r\n"
      "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nv 0.5 -1 0\r\n";
  EXPECT_EQ(expectedStart, bytes.substr(0, expectedStart.size()));
  const std::string expectedEnd = "f 1 2 3 4\r\nf 1 5 2 6 3 7 4\r\n";
  EXPECT_EQ(expectedEnd, bytes.substr(bytes.size() - expectedEnd.size()));
  EXPECT_EQ(std::string::npos, bytes.find("f 1 1 2"));

  Mesh back;
  ASSERT_TRUE(Loads(back, out));
  // The unwritten face is gone after the round trip, and the heptagon 1 5 2 6 3 7 4 comes back as
  // the same corners counted from 0.
  EXPECT_EQ((Faces{{0, 1, 2, 3}, {0, 4, 1, 5, 2, 6, 3}}), FacesOf(back));
  EXPECT_EQ(PositionsOf(m), PositionsOf(back));
}

TEST(WriteObj, EmptyMeshIsRefused) {
  TempDir dir;
  Mesh m;
  FileReport report;
  EXPECT_EQ(0, m.Save(dir.Path("nothing.obj").c_str(), &report));
  // A refused save must leave no empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("nothing.obj")));
}

}  // namespace
