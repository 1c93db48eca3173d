// Ribbonize --unroll: the strips of real runs laid flat, and the files it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include <expat.h>

#include "FileReport.h"
#include "Mesh.h"
#include "StripsFixtures.h"

namespace {

using namespace fixtures;

// Owns two temporary streams for the length of a run, so its reports stay out of the test's
// output. It must not be copied, as both copies would close the same streams.
struct Console2 {
  Console console{std::tmpfile(), std::tmpfile()};
  ~Console2() {
    std::fclose(console.out);
    std::fclose(console.err);
  }
};

Development RunExample(const char* name) {
  SplineData data;
  std::unique_ptr<CB_Spline_Surface> surface;
  std::string message;
  // An assertion cannot be used in a function that returns a value, so a failed read is recorded
  // here and the run goes on.
  EXPECT_EQ(SplineRead::Ok, ReadSplineFile(ExamplePath(name).c_str(), data, &surface, &message)) << message;
  Console2 q;
  CurveList curves = MakeCurves(*surface, data, q.console);
  return RunStripDevelopment(curves, *surface, nullptr, data.tolerance, DevelopmentOptions{}, q.console);
}

TEST(UnrollRun, FlatExampleStripsUnrollCongruently) {
  RefineGuard guard;
  const Development d = RunExample("flat-patch.spl");
  std::vector<FlatStrip> flat = FlatStripsOf(d);
  ASSERT_EQ(d.strips.size(), flat.size());
  // Looks up a point in space by its vertex number, the link between a flat point and its origin.
  std::map<long, StripPoint> space;
  for (const PointList& list : d.points)
    for (const StripPoint& p : list) space[p.vertex] = p;
  LayoutStrips(flat, 5.0);  // turning and moving keep distances too
  for (const FlatStrip& s : flat) {
    EXPECT_FALSE(s.overlapsItself) << s.tag;
    // Comparing every pair is right only because this example is flat. On a curved surface,
    // unrolling keeps the sides of the triangles but not the distances across several of them.
    for (std::size_t i = 0; i < s.points.size(); ++i)
      for (std::size_t j = i + 1; j < s.points.size(); ++j) {
        const StripPoint &a = space[s.vertexNumbers[i]], &b = space[s.vertexNumbers[j]];
        const double d3 = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        const double d2 = std::hypot(s.points[i].x - s.points[j].x, s.points[i].y - s.points[j].y);
        // The bound is absolute for distances below 1 and relative above.
        ASSERT_NEAR(d3, d2, 1e-9 * std::max(1.0, d3)) << "strip " << s.tag << " points " << i << ", " << j;
      }
  }
}

// Reads the SVG as XML and counts what each layer holds.
struct SvgSummary {
  bool wellFormed = false;
  std::map<std::string, int> childrenOfLayer;  // layer id -> number of elements in it
  std::map<std::string, std::vector<std::string>> textsOfLayer;  // the texts directly in each layer
};

// What the expat parser has seen so far.
struct SvgReading {
  SvgSummary summary;
  std::string layer;
  // The layer depth is -1 outside a layer. Element depths start at 1, so it can never match one by
  // chance.
  int depth = 0, layerDepth = -1;
  std::string* label = nullptr;  // the text of the label being read
};

// Expat passes the attributes as names and values in turn, ended by a null. With the svg element
// at depth 1, a layer has depth 2 and the elements counted in it depth 3.
void StartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  SvgReading& r = *static_cast<SvgReading*>(data);
  ++r.depth;
  // Only a group outside any layer opens a new one; a group within a layer counts as one of its
  // elements.
  if (std::string(name) == "g" && r.layerDepth < 0) {
    r.layer.clear();
    for (const XML_Char** a = attributes; a[0]; a += 2)
      if (std::string(a[0]) == "id") r.layer = a[1];
    r.layerDepth = r.depth;
    // Entered at once, so that a layer with nothing in it still shows up in the list of layers.
    r.summary.childrenOfLayer[r.layer] = 0;
  } else if (r.layerDepth > 0 && r.depth == r.layerDepth + 1) {
    ++r.summary.childrenOfLayer[r.layer];
    if (std::string(name) == "text") {
      r.summary.textsOfLayer[r.layer].emplace_back();
      // The pointer stays good while this text is read, because the vector grows only when the
      // next label begins, and then the pointer is set anew.
      r.label = &r.summary.textsOfLayer[r.layer].back();
    }
  }
}

// The depth is lowered last, since both comparisons need the depth of the element being closed.
// Closing a text at depth 3 in a layer at depth 2 ends the label; closing the group at depth 2
// ends the layer.
void EndElement(void* data, const XML_Char*) {
  SvgReading& r = *static_cast<SvgReading*>(data);
  if (r.depth == r.layerDepth) r.layerDepth = -1;
  if (r.depth == r.layerDepth + 1) r.label = nullptr;
  --r.depth;
}

void Characters(void* data, const XML_Char* text, int length) {
  SvgReading& r = *static_cast<SvgReading*>(data);
  // Expat may deliver one text in several pieces, none of them ended by a null, so each is
  // appended by its length.
  if (r.label) r.label->append(text, std::size_t(length));
}

SvgSummary ReadSvg(const std::string& path) {
  const std::string text = ReadFile(path);
  SvgReading reading;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &reading);
  XML_SetElementHandler(parser, StartElement, EndElement);
  XML_SetCharacterDataHandler(parser, Characters);
  // The final 1 says that no more text follows, which makes an element left open an error. A
  // missing or empty file counts as not well formed.
  const bool parsed = !text.empty() && XML_Parse(parser, text.data(), int(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  reading.summary.wellFormed = parsed;
  return reading.summary;
}

TEST(UnrollRun, WritesAnSvgWithItsLayersAndTheSameReportOtherwise) {
  RefineGuard guard;
  TempDir dir;
  const std::string spline = ExamplePath("extrusion.spl");
  const Captured plain = RunRibbonize({spline, dir.Path("plain.m")});
  const Captured unrolled = RunRibbonize({"--unroll", dir.Path("strips.svg"), "--unroll-mesh", dir.Path("flat.m"),
                                          "--scale", "2.5", spline, dir.Path("with.m")});
  ASSERT_EQ(0, plain.status) << plain.err;
  ASSERT_EQ(0, unrolled.status) << unrolled.err;
  // Unrolling may only add to the error stream; the standard output and the mesh file must stay
  // the same to the byte.
  EXPECT_EQ(plain.out, unrolled.out);
  EXPECT_EQ(ReadFile(dir.Path("plain.m")), ReadFile(dir.Path("with.m")));
  // Asserted because the next lines cut off the plain report by its length, which makes sense only
  // if it is a true prefix.
  ASSERT_EQ(0u, unrolled.err.find(plain.err));  // the run's report first, unchanged
  std::vector<std::string> extra;
  for (const std::string& line : LinesOf(unrolled.err.substr(plain.err.size())))
    if (line.rfind("unrolled strip ", 0) == 0) extra.push_back(line);
  // The text searched for is 11 characters long, so the number starts right behind it.
  const int strips = std::atoi(plain.err.substr(plain.err.find("#. strips: ") + 11).c_str());
  ASSERT_GT(strips, 1);
  ASSERT_EQ(std::size_t(strips), extra.size());
  EXPECT_EQ(0u, extra[0].find("unrolled strip 0: length ")) << extra[0];
  EXPECT_NE(std::string::npos, unrolled.err.find("Strips lie within twice the tolerance")) << unrolled.err;
  // The values may also follow an equals sign: the same files and report.
  const Captured joined = RunRibbonize({"--unroll=" + dir.Path("joined.svg"), "--scale=2.5", spline, dir.Path("j.m")});
  std::string joinedErr = joined.err;
  // Both names have 10 characters, and only the first occurrence is changed. The reports can then
  // be equal only if they name the SVG file once and the mesh files not at all, as those differ
  // between the two runs.
  joinedErr.replace(joinedErr.find("joined.svg"), 10, "strips.svg");
  EXPECT_EQ(unrolled.err, joinedErr);
  EXPECT_EQ(ReadFile(dir.Path("strips.svg")), ReadFile(dir.Path("joined.svg")));

  SvgSummary svg = ReadSvg(dir.Path("strips.svg"));
  ASSERT_TRUE(svg.wellFormed);
  std::vector<std::string> layers;
  // The map is sorted by id, so the expected list is alphabetical whatever the order in the file.
  for (const auto& [id, children] : svg.childrenOfLayer) layers.push_back(id);
  EXPECT_EQ((std::vector<std::string>{"cut", "fold-mountain", "fold-valley", "labels", "marks", "scale"}), layers);
  EXPECT_EQ(strips, svg.childrenOfLayer.at("cut"));
  // Asserted before the loop, which indexes one label for each strip and expects them in the order
  // of their numbers from 0.
  ASSERT_EQ(std::size_t(strips), svg.textsOfLayer["labels"].size());
  for (int k = 0; k < strips; ++k) EXPECT_EQ(std::to_string(k), svg.textsOfLayer["labels"][std::size_t(k)]);
  EXPECT_EQ((std::vector<std::string>{"100 mm", "sheet 1 of 1"}), svg.textsOfLayer["scale"]);

  // The flat mesh opens as any M file: one strip's worth of faces per tag.
  Mesh flat, mesh;
  FileReport report;
  ASSERT_EQ(1, flat.Load(dir.Path("flat.m").c_str(), &report)) << report.message;
  ASSERT_EQ(1, mesh.Load(dir.Path("with.m").c_str(), &report)) << report.message;
  EXPECT_EQ(mesh.faceCount, flat.faceCount);
  ASSERT_TRUE(flat.faceTypes.exists());
  for (int f = 0; f < flat.faceCount; ++f) {
    // Face for face, so the flat mesh must keep the order of the faces as well as their strip
    // numbers.
    EXPECT_EQ(mesh.faceTypes[f], flat.faceTypes[f]) << f;
    // Exactly zero, since flat points have no height to round.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(0, flat.vertices[flat.FaceVerts(f)[c]].pos[2]);
  }
}

TEST(UnrollRun, OptionErrorsAndUnwritableFiles) {
  RefineGuard guard;
  TempDir dir;
  const std::string spline = ExamplePath("flat-patch.spl");
  // Zero, a negative number, text and a value that is not finite are each refused with the status
  // for wrong options.
  for (const char* scale : {"0", "-1", "x", "nan"}) {
    const Captured c = RunRibbonize({"--scale", scale, spline, dir.Path("a.m")});
    EXPECT_EQ(-1, c.status) << scale;
  }
  // The option comes last, so there is no value left for it to take.
  EXPECT_EQ(-1, RunRibbonize({spline, dir.Path("a.m"), "--unroll"}).status);
  // A folder that does not exist makes the write fail for any user, where a write-protected one
  // would not stop an administrator.
  const Captured c = RunRibbonize({"--unroll", dir.Path("no/such/dir/x.svg"), spline, dir.Path("b.m")});
  // A status apart from the -1 of wrong options: here the arguments were fine and the output
  // failed.
  EXPECT_EQ(-4, c.status);
  EXPECT_NE(std::string::npos, c.err.find("cannot write")) << c.err;
  EXPECT_FALSE(ReadFile(dir.Path("b.m")).empty());  // the mesh file is still written
}

}  // namespace
