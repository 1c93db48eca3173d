// Damaged files for every reader. Each case is loaded in a child process: it must end with
// result 0 and a clear reason (the file's name, the line where it helps, and what was
// wrong), or with a correct mesh; never with a crash, a hang, or an allocation out of
// proportion to the file's size.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ChildLoad.h"
#include "CutFile.h"
#include "MeshBuild.h"
#include "TestFiles.h"

namespace {

// Decides which fields of a BadCase are compared: code, line and says for kFails, the two counts
// for kReads.
enum Outcome { kFails, kReads };

// Rows are filled by position, so a row that reads still carries placeholders for code, line and
// says, and a row that fails ends in two counts that are not looked at.
struct BadCase {
  const char* name;
  // A std::string because the binary cases contain zero bytes, at which a C string would end.
  std::string text;
  Outcome outcome;
  FileError code;       // when it fails
  long line;            // when it fails: the line named (0: none)
  const char* says;     // when it fails: part of the reason
  int vertices, faces;  // when it reads
};

// The memory a load may take: what a mesh of the file's size needs at most, and a few
// megabytes for the program itself (more under the sanitizers' bookkeeping).
long AllowedKiB(std::size_t fileBytes) { return 64 * 1024 + long(fileBytes) * 2; }

// The standard fixes the output of mt19937 for a given seed, so a case gets the same bytes on
// every run and platform; a distribution object would not promise that.
std::string Garbage(unsigned seed, std::size_t n) {
  std::mt19937 rng(seed);
  std::string g;
  for (std::size_t i = 0; i < n; ++i) g.push_back(char(rng() % 256));
  return g;
}

// Writes each text under the given extension, loads it in a child and compares what comes back. An
// ASSERT that fails here leaves only this function: the remaining cases of the table are skipped,
// but the calling test goes on.
void RunCases(const char* extension, const std::vector<BadCase>& cases) {
  TempDir dir;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(std::string(extension) + ": " + c.name);
    const std::string path = dir.Path(std::string("case") + extension);
    WriteFile(path, c.text);
    // The lambda runs in the forked child, which has its own copy of c and path, so capturing by
    // reference works. The mesh and the report belong to the child too; only the numbers and the
    // message sent through the pipe reach r.
    const ChildResult r = InChild([&](Mesh& m, FileReport& report) { return m.Load(path.c_str(), &report); });
    // Also false after the 20 second alarm or a non-zero exit (signal 0). The other fields then
    // hold their defaults, so comparing them would say nothing.
    ASSERT_TRUE(r.finished) << "the load did not finish (signal " << r.signal << ")";
    // The limit grows by 2 KiB per byte of the file: 600 bytes may take 65536 + 1200 = 66736 KiB.
    // Peak resident memory is measured, so memory that is reserved but not touched does not count.
    EXPECT_LE(r.grownKiB, AllowedKiB(c.text.size()));
    if (c.outcome == kReads) {
      EXPECT_EQ(1, r.loaded) << r.message;
      EXPECT_EQ(c.vertices, r.vertices);
      EXPECT_EQ(c.faces, r.faces);
      continue;
    }
    EXPECT_EQ(0, r.loaded);
    EXPECT_EQ(int(c.code), r.code) << r.message;
    EXPECT_EQ(c.line, r.line) << r.message;
    // Position 0 demands that the message begins with the path and a colon, not merely that it
    // contains them.
    EXPECT_EQ(0u, r.message.find(path + ": ")) << r.message;
    EXPECT_NE(std::string::npos, r.message.find(c.says)) << r.message;
    // A reader that fails on a face after taking in three vertices must have dropped them again,
    // or the sum would be 3.
    EXPECT_EQ(0, r.vertices + r.faces);  // nothing half-read is left in the mesh
  }
}

const std::string kTri3 = "0 0 0\n1 0 0\n0 1 0\n";  // three corners, one per line

TEST(BadInput, M) {
  const std::string v3 = "Vertex 1 0 0 0\nVertex 2 1 0 0\nVertex 3 0 1 0\n";
  RunCases(".m", {
      {"empty", "", kReads, {}, 0, "", 0, 0},
      {"binary garbage", Garbage(1, 600), kFails, FileError::BadHeader, 0, "does not look like an M file", 0, 0},
      {"truncated in the middle of a number", v3 + "Face 1 1 2 3\nVertex 4 0.5", kReads, {}, 0, "", 4, 1},
      {"index of no vertex", v3 + "Face 1 1 2 9\n", kFails, FileError::IndexOutOfRange, 4, "vertex id 9", 0, 0},
      {"negative index", v3 + "Face 1 1 2 -3\n", kFails, FileError::IndexOutOfRange, 4, "vertex id -3", 0, 0},
      {"huge index", v3 + "Face 1 1 2 99999999999\n", kFails, FileError::BadNumber, 4, "not a valid id", 0, 0},
      {"non-integer index", v3 + "Face 1 1 2 2.5\n", kFails, FileError::BadNumber, 4, "not a valid id", 0, 0},
      {"nan coordinate", "Vertex 1 nan 0 0\n", kFails, FileError::BadValue, 1, "not a finite number", 0, 0},
      {"infinite coordinate", "Vertex 1 0 -1e400 0\n", kFails, FileError::BadValue, 1, "not a finite number", 0, 0},
      {"corner of no face", v3 + "Face 1 1 2 3\nCorner 1 7 {uv=(0 0)}\n", kFails, FileError::IndexOutOfRange, 5, "face id 7", 0, 0},
  });
}

TEST(BadInput, Obj) {
  const std::string v3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  RunCases(".obj", {
      {"empty", "", kReads, {}, 0, "", 0, 0},
      {"binary garbage", Garbage(2, 600), kFails, FileError::BadHeader, 0, "does not look like an OBJ file", 0, 0},
      {"short vertex", "v 0 0\n", kFails, FileError::BadNumber, 1, "three coordinates", 0, 0},
      {"truncated in the middle of a number", v3 + "f 1 2 3\nv 1.", kFails, FileError::BadNumber, 5, "three coordinates", 0, 0},
      {"index of no vertex", v3 + "f 1 2 9\n", kFails, FileError::IndexOutOfRange, 4, "vertex 9", 0, 0},
      {"negative index before the first", v3 + "f 1 2 -9\n", kFails, FileError::IndexOutOfRange, 4, "-9", 0, 0},
      {"huge index", v3 + "f 1 2 99999999999\n", kFails, FileError::BadNumber, 4, "99999999999", 0, 0},
      {"non-integer index", v3 + "f 1 2 2.5\n", kFails, FileError::BadNumber, 4, "not a whole number", 0, 0},
      {"nan coordinate", "v nan 0 0\n" + v3, kFails, FileError::BadNumber, 1, "nan", 0, 0},
      {"infinite coordinate", "v 1e999 0 0\n" + v3, kFails, FileError::BadValue, 1, "not a finite number", 0, 0},
  });
}

TEST(BadInput, Off) {
  RunCases(".off", {
      {"empty", "", kFails, FileError::BadHeader, 1, "keyword OFF", 0, 0},
      {"binary garbage", Garbage(3, 600), kFails, FileError::BadHeader, 1, "keyword OFF", 0, 0},
      {"truncated in the header", "OFF\n", kFails, FileError::Truncated, 2, "vertex count", 0, 0},
      {"truncated in the data", "OFF\n3 1 0\n0 0 0\n1 0 0\n", kFails, FileError::Truncated, 5, "vertex 3 of 3", 0, 0},
      {"truncated in the middle of a face", "OFF\n3 1 0\n" + kTri3 + "3 0 1", kFails, FileError::Truncated, 6, "", 0, 0},
      {"counts too large for the file", "OFF\n2000000000 2000000000 0\n0 0 0\n", kFails, FileError::TooLarge, 2, "more than the file's", 0, 0},
      {"negative count", "OFF\n-3 1 0\n", kFails, FileError::BadValue, 2, "negative count", 0, 0},
      {"index beyond the vertices", "OFF\n3 1 0\n" + kTri3 + "3 0 1 3\n", kFails, FileError::IndexOutOfRange, 6, "vertex 3", 0, 0},
      {"negative index", "OFF\n3 1 0\n" + kTri3 + "3 0 1 -1\n", kFails, FileError::IndexOutOfRange, 6, "vertex -1", 0, 0},
      {"huge index", "OFF\n3 1 0\n" + kTri3 + "3 0 1 99999999999\n", kFails, FileError::IndexOutOfRange, 6, "99999999999", 0, 0},
      {"non-integer index", "OFF\n3 1 0\n" + kTri3 + "3 0 1 1.5\n", kFails, FileError::BadNumber, 6, "1.5", 0, 0},
      {"nan coordinate", "OFF\n3 1 0\nnan 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", kFails, FileError::BadValue, 3, "not a finite number", 0, 0},
      {"face of two billion corners", "OFF\n3 1 0\n" + kTri3 + "2000000000 0 1 2\n", kFails, FileError::TooLarge, 6, "corners", 0, 0},
  });
}

std::string PlyHeader(const char* format, const char* vertexCount, const char* faceCount) {
  return std::string("ply\nformat ") + format + " 1.0\nelement vertex " + vertexCount +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " + faceCount +
         "\nproperty list uchar int vertex_indices\nend_header\n";
}

TEST(BadInput, Ply) {
  const std::string ascii = PlyHeader("ascii", "3", "1");
  std::string binary = PlyHeader("binary_little_endian", "3", "1");
  // Nine floats, three for each vertex. The length 4 is needed because a literal of zero bytes
  // would otherwise convert to an empty string.
  for (int k = 0; k < 9; ++k) binary += std::string("\0\0\0\0", 4);
  RunCases(".ply", {
      {"empty", "", kFails, FileError::BadHeader, 0, "not a PLY file", 0, 0},
      {"binary garbage", Garbage(4, 600), kFails, FileError::BadHeader, 0, "not a PLY file", 0, 0},
      {"truncated in the header", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n", kFails, FileError::Truncated, 4, "end_header", 0, 0},
      {"truncated in the data", ascii + "0 0 0\n1 0 0\n", kFails, FileError::TooLarge, 3, "more than the", 0, 0},
      {"truncated binary data", binary + std::string("\x03\0\0", 3), kFails, FileError::BadValue, 0, "more than the rest of the file", 0, 0},
      {"counts too large for the file", PlyHeader("binary_little_endian", "2000000000", "1") + "0000", kFails, FileError::TooLarge, 3, "2000000000", 0, 0},
      {"index beyond the vertices", ascii + kTri3 + "3 0 1 7\n", kFails, FileError::IndexOutOfRange, 13, "vertex 7", 0, 0},
      {"negative index", ascii + kTri3 + "3 0 1 -1\n", kFails, FileError::IndexOutOfRange, 13, "vertex -1", 0, 0},
      {"non-integer index", ascii + kTri3 + "3 0 1 1.5\n", kFails, FileError::BadNumber, 13, "not a whole number", 0, 0},
      {"nan coordinate", ascii + "nan 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", kFails, FileError::BadValue, 10, "not a finite number", 0, 0},
      {"a whole file of zeros", binary + std::string("\x03\0\0\0\0\0\0\0\0\0\0\0\0", 13), kReads, {}, 0, "", 3, 1},
      // Found by fuzzing: the last item of a binary list was read beyond the file's end.
      {"a binary list whose last item is cut short", binary + std::string("\x01\0\0\0", 4), kFails, FileError::BadValue, 0, "more than the rest of the file", 0, 0},
      // Found by fuzzing: an empty binary list was copied from a null buffer.
      {"a binary face list without items", binary + std::string("\0", 1), kReads, {}, 0, "", 3, 1},
      // Found by fuzzing: the room check of a huge list count overflowed.
      {"a list count near the 64-bit limit",
       std::string(ascii).replace(ascii.find("uchar int"), 9, "uint int") + kTri3 + "6666666666666666666 0 1 2\n",
       kFails, FileError::BadValue, 13, "announces 6666666666666666666 items", 0, 0},
  });
}

TEST(BadInput, SmallFormats) {
  // Indices start at 1, so 4 is the first beyond three vertices. A nan is BadValue here, where the
  // OBJ cases expect BadNumber.
  RunCases(".smf", {
      {"empty", "", kReads, {}, 0, "", 0, 0},
      {"binary garbage", Garbage(5, 600), kFails, FileError::BadHeader, 0, "does not look like an SMF file", 0, 0},
      {"index beyond the vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", kFails, FileError::IndexOutOfRange, 4, "vertex 4", 0, 0},
      {"truncated in the middle of a number", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nv 0.", kFails, FileError::BadNumber, 5, "three coordinates", 0, 0},
      {"nan coordinate", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", kFails, FileError::BadValue, 1, "not a finite number", 0, 0},
  });
  RunCases(".wrl", {
      {"binary garbage", Garbage(6, 600), kFails, FileError::BadHeader, 0, "does not look like a VRML file", 0, 0},
      {"index beyond the points", "0 0 0, 1 0 0, 0 1 0\n0, 1, 5, -1\n", kFails, FileError::IndexOutOfRange, 2, "5", 0, 0},
      {"truncated in a point", "0 0 0, 1 0 0, 0 1", kFails, FileError::Truncated, 1, "point 3", 0, 0},
  });
  RunCases(".tmp", {
      {"empty", "", kFails, FileError::Truncated, 1, "corners per face", 0, 0},
      {"binary garbage", Garbage(7, 600), kFails, FileError::BadNumber, 1, "corners per face", 0, 0},
      {"counts too large for the file", "3\n2000000000\n0 0 0\n", kFails, FileError::TooLarge, 2, "2000000000", 0, 0},
      {"index beyond the vertices", "3\n3\n" + kTri3 + "1\n1 2 4\n", kFails, FileError::IndexOutOfRange, 7, "vertex 4", 0, 0},
      {"truncated in the data", "3\n3\n0 0 0\n1 0 0\n", kFails, FileError::Truncated, 5, "vertex 3 of 3", 0, 0},
  });
  RunCases(".gts", {
      {"empty", "", kFails, FileError::Truncated, 1, "counts", 0, 0},
      {"counts too large for the file", "2000000000 3 1\n", kFails, FileError::TooLarge, 1, "2000000000", 0, 0},
      {"edge beyond the edges", "3 3 1\n" + kTri3 + "1 2\n2 3\n3 1\n1 2 4\n", kFails, FileError::IndexOutOfRange, 8, "edge 4", 0, 0},
      {"vertex beyond the vertices", "3 3 1\n" + kTri3 + "1 2\n2 5\n3 1\n1 2 3\n", kFails, FileError::IndexOutOfRange, 6, "vertex 5", 0, 0},
      {"edges without a third vertex", "3 3 1\n" + kTri3 + "1 2\n1 2\n1 2\n1 2 3\n", kFails, FileError::BadValue, 8, "three different vertices", 0, 0},
  });
  RunCases(".nff", {
      {"binary garbage", Garbage(8, 600), kFails, FileError::BadHeader, 0, "does not look like an NFF file", 0, 0},
      {"truncated polygon", "p 3\n0 0 0\n1 0 0\n", kFails, FileError::Truncated, 4, "vertex 3", 0, 0},
      {"polygon of two billion vertices", "p 2000000000\n0 0 0\n", kFails, FileError::TooLarge, 1, "2000000000", 0, 0},
      {"nan coordinate", "p 3\nnan 0 0\n1 0 0\n0 1 0\n", kFails, FileError::BadValue, 2, "not a finite number", 0, 0},
  });
  RunCases(".bm!", {
      {"empty", "", kFails, FileError::Truncated, 1, "vertex count", 0, 0},
      {"counts too large for the file", "2000000000 2000000000\n", kFails, FileError::TooLarge, 1, "2000000000", 0, 0},
      {"index beyond the vertices", "3 1\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 5\n", kFails, FileError::IndexOutOfRange, 5, "vertex 5", 0, 0},
  });
  // A binary STL file has an 80-byte header and a little-endian 32-bit triangle count. The bytes
  // ff ff ff 7f give 2147483647, which at 50 bytes a triangle would need about 107 GB in a file of
  // 84 bytes.
  std::string countTooLarge(80, ' ');
  countTooLarge += std::string("\xff\xff\xff\x7f", 4);
  // Garbage is expected to fail as Truncated, not BadHeader: a binary STL header has no mark to
  // recognise it by, so only the size can give it away.
  RunCases(".stl", {
      {"empty", "", kFails, FileError::BadHeader, 0, "not an STL file", 0, 0},
      {"binary garbage", Garbage(9, 600), kFails, FileError::Truncated, 0, "needs", 0, 0},
      {"truncated ascii", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0", kFails, FileError::BadNumber, 5, "three coordinates", 0, 0},
      {"triangle count too large for the file", countTooLarge, kFails, FileError::Truncated, 0, "2147483647 triangles", 0, 0},
      {"nan coordinate", "solid x\nfacet normal 0 0 1\nouter loop\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid\n", kFails, FileError::BadValue, 4, "not a finite number", 0, 0},
  });
}

// Paths that are not readable files, for every reader.
TEST(BadInput, PathsThatAreNotReadableFiles) {
  TempDir dir;
  const bool root = ::geteuid() == 0;
  for (const char* ext : {".m", ".obj", ".off", ".ply", ".smf", ".dat", ".wrl", ".tmp", ".gts", ".nff", ".bm!", ".stl"}) {
    SCOPED_TRACE(ext);
    const std::string missing = dir.Path(std::string("missing") + ext);
    const std::string folder = dir.Path(std::string("folder") + ext);
    const std::string locked = dir.Path(std::string("locked") + ext);
    std::filesystem::create_directory(folder);
    // The file is written before its access is taken away. The folder is opened to other users so
    // that the refusal for the ordinary user comes from the file itself and not from the way to
    // it.
    WriteFile(locked, "whatever\n");
    ::chmod(locked.c_str(), 0);
    ::chmod(dir.path().c_str(), 0755);
    struct Row {
      std::string path;
      const char* says;
      bool dropPrivileges;  // root reads any file: the case runs as an ordinary user
    };
    // The locked row changes user only when the test runs as root; any other user is already
    // refused. On Linux a directory can be opened for reading and fails only when read, yet the
    // same OpenFailed is expected.
    for (const Row& row : {Row{missing, "No such file", false}, Row{folder, "directory", false}, Row{locked, "Permission denied", root}}) {
      const ChildResult r = InChild([&](Mesh& m, FileReport& report) {
        // This happens in the child, so the test process keeps its rights for the next rows.
        if (row.dropPrivileges) {
          const passwd* nobody = ::getpwnam("nobody");
          const uid_t uid = nobody ? nobody->pw_uid : 65534;
          // The group goes first, because after setuid the process may no longer change it. If
          // either call fails, -1 makes the check for 0 fail instead of letting root read the
          // file.
          if (::setgid(nobody ? nobody->pw_gid : 65534) != 0 || ::setuid(uid) != 0) return -1;
        }
        return m.Load(row.path.c_str(), &report);
      });
      ASSERT_TRUE(r.finished);
      EXPECT_EQ(0, r.loaded) << row.path;
      EXPECT_EQ(int(FileError::OpenFailed), r.code) << r.message;
      EXPECT_NE(std::string::npos, r.message.find(row.path)) << r.message;
      EXPECT_NE(std::string::npos, r.message.find(row.says)) << r.message;
    }
  }
}

}  // namespace

namespace {

// The result is 0 only where the count cannot be read; a bad or missing pair gives a message but
// still 1. Messages are compared whole and in order.
struct CutCase {
  const char* name;
  std::string text;
  int result;
  std::vector<std::string> messages;
  int marks;  // half-edges marked afterwards
};

// The context is the messages vector of the current case; push_back copies the text.
void AppendMessage(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

// Damaged cut files on a tetrahedron (vertices 0-3) that carries one mark from an earlier
// load. (The messages of single bad pairs are tested with the cut reader.)
TEST(BadInput, CutFiles) {
  TempDir dir;
  const std::string path = dir.Path("cuts.cut");
  // The earlier mark survives only the garbage, whose count cannot be read; otherwise the marks
  // left come from the file, as with pair 0 1 of the truncated one. 99999999999999 reads as a
  // number and names no vertex, while 999999999999999999999 exceeds 64 bits and is reported like
  // an early end. Two billion announced pairs must stop at the first one missing.
  const std::vector<CutCase> cases = {
      {"empty", "", 1, {}, 0},
      {"binary garbage", Garbage(10, 300), 0, {"Cannot read the number of cuts at the start of " + path + ".\n"}, 1},
      {"truncated in a pair", "2\n0 1\n1", 1, {"File terminates prematurely.\n"}, 1},
      {"huge vertex", "1\n99999999999999 0\n", 1, {"Vertex 99999999999999 does not exist.\n"}, 0},
      {"number too large to read", "1\n999999999999999999999 0\n", 1, {"File terminates prematurely.\n"}, 0},
      {"huge count, few pairs", "2000000000\n0 1\n", 1, {"File terminates prematurely.\n"}, 1},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.text);
    Mesh m;
    // Four triangles give 12 half-edges. The mesh is built anew for each case, as these loads run
    // in the test process itself.
    ASSERT_TRUE(BuildMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}));
    m.SetCut(m.FindHalfEdge(0, 1), 1);  // the earlier load's mark
    std::vector<std::string> messages;
    SetCutMessageHandler(AppendMessage, &messages);
    const int result = m.LoadCuts(path.c_str());
    // messages ends with this pass of the loop, so the handler must not keep its address any
    // longer.
    SetCutMessageHandler(nullptr);
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.messages, messages);
    int marks = 0;
    for (int h = 0; h < m.halfEdgeCount; ++h) marks += m.Cut(h);
    EXPECT_EQ(c.marks, marks);
  }
}

}  // namespace
