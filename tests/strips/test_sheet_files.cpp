// Ribbonize's files for cutting: one SVG and one DXF per sheet (the DXF read back with
// dxflib's reader holds the SVG's outlines), the strip report, and the options.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>
#include <expat.h>

#include "SheetFiles.h"
#include "StripsFixtures.h"

namespace {

using namespace fixtures;

// The elements of an SVG file, each with the id of the layer it lies in.
struct SvgElement {
  std::string name, layer;
  std::map<std::string, std::string> attributes;
  // Holds the character data from the element's start tag up to the next tag of any kind. Text
  // that follows a child element is not collected, because OnEnd clears the open pointer.
  std::string text;
};
struct SvgFile {
  // Stays false for an empty file as well as for one that expat rejects, so callers assert it
  // before trusting the elements.
  bool wellFormed = false;
  std::map<std::string, std::string> root;  // the svg element's attributes
  std::vector<SvgElement> elements;
  // Ids of the Inkscape layer groups in document order, so a comparison with a list also checks
  // the order of the layers.
  std::vector<std::string> layers;
};

// The state that the three expat callbacks share through the parser's user data pointer. OnStart
// and OnEnd push and pop in step, so layerAt has one entry for each element still open.
struct SvgParse {
  SvgFile file;
  std::vector<std::string> layerAt;  // per depth
  int depth = 0;
  SvgElement* open = nullptr;
};

// An element gets the layer of its parent, while the layer pushed for its children may be a new
// one. A layer group therefore counts as lying in the layer around it, and a path inside the group
// gets the group's id.
void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  SvgParse& p = *static_cast<SvgParse*>(data);
  ++p.depth;
  SvgElement e;
  e.name = name;
  // Expat passes names and values alternately in one array that ends with a null pointer, hence
  // the step of two.
  for (const XML_Char** a = attributes; a[0]; a += 2) e.attributes[a[0]] = a[1];
  if (e.name == "svg") p.file.root = e.attributes;
  std::string layer = p.layerAt.empty() ? "" : p.layerAt.back();
  // Plain groups without this attribute leave the layer unchanged, so paths nested in them still
  // belong to the enclosing layer.
  if (e.name == "g" && e.attributes.count("inkscape:groupmode")) {
    layer = e.attributes["id"];
    p.file.layers.push_back(layer);
  }
  e.layer = p.layerAt.empty() ? "" : p.layerAt.back();
  p.layerAt.push_back(layer);
  p.file.elements.push_back(e);
  p.open = &p.file.elements.back();
}
void OnEnd(void* data, const XML_Char*) {
  SvgParse& p = *static_cast<SvgParse*>(data);
  --p.depth;
  p.layerAt.pop_back();
  // Without this, the white space between one end tag and the next start tag would be appended to
  // an element that has already ended.
  p.open = nullptr;
}
// Expat may hand over one run of text in several calls, and the buffer is not null-terminated. So
// the pieces are appended by their length.
void OnText(void* data, const XML_Char* text, int length) {
  SvgParse& p = *static_cast<SvgParse*>(data);
  if (p.open) p.open->text.append(text, std::size_t(length));
}

SvgFile ReadSvgFile(const std::string& path) {
  const std::string text = ReadFile(path);
  SvgParse parse;
  parse.file.elements.reserve(200000);  // pointers into it stay valid
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &parse);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  // The final 1 marks this buffer as the end of the document, which makes an element left unclosed
  // an error too.
  parse.file.wellFormed = !text.empty() && XML_Parse(parser, text.data(), int(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return parse.file;
}

// The points of a path "M x y L x y ... [Z]" (every M and L point in order).
std::vector<FlatPoint> PathPoints(const std::string& d) {
  // Splitting at white space requires the letters to stand apart from the numbers. Z yields no
  // point, and the points of several subpaths run on in one list: "M 0 0 L 5 0 M 9 0 L 9 4" gives
  // four points.
  std::istringstream in(d);
  std::vector<FlatPoint> points;
  std::string word;
  while (in >> word) {
    if (word == "M" || word == "L") {
      std::string x, y;
      in >> x >> y;
      points.push_back({std::stod(x), std::stod(y)});
    }
  }
  return points;
}

// What dxflib's reader finds in a DXF file.
class DxfContents : public DL_CreationAdapter {
 public:
  struct Polyline {
    std::string layer;
    bool closed = false;
    std::vector<FlatPoint> points;
  };
  std::set<std::string> layers;
  std::vector<Polyline> polylines;
  std::map<std::string, int> lines;                     // per layer
  std::map<std::string, std::vector<std::string>> texts;  // per layer

  void addLayer(const DL_LayerData& data) override { layers.insert(data.name); }
  // Bit 1 of the DXF polyline flags means closed. The vertices are not part of this call: they
  // arrive afterwards through addVertex and go to the polyline added last.
  void addPolyline(const DL_PolylineData& data) override {
    polylines.push_back({getAttributes().getLayer(), (data.flags & 1) != 0, {}});
  }
  void addVertex(const DL_VertexData& data) override {
    if (!polylines.empty()) polylines.back().points.push_back({data.x, data.y});
  }
  // The layer is not in the line's own data. The adapter holds the attributes of the entity being
  // read, so they have to be asked for during the callback.
  void addLine(const DL_LineData&) override { ++lines[getAttributes().getLayer()]; }
  void addText(const DL_TextData& data) override { texts[getAttributes().getLayer()].push_back(data.text); }
};

TEST(CutSheetFiles, TheDxfHoldsTheSvgsOutlinesFoldsAndTexts) {
  RefineGuard guard;
  TempDir dir;
  const Captured run = RunRibbonize({"--scale", "3", "--sheet", "A3", "--tabs", "4", "--kerf", "0.2", "--fold-angles",
                                     "--unroll", dir.Path("s.svg"), "--dxf", dir.Path("s.dxf"),
                                     ExamplePath("design-surface.spl"), dir.Path("s.m")});
  ASSERT_EQ(0, run.status) << run.err;
  int sheets = 0;
  // Counts the sheets by probing consecutive numbers from 1 and stops at the first one missing.
  for (int i = 1; std::filesystem::exists(dir.Path(fmt::format("s-{}.svg", i))); ++i) sheets = i;
  // With a single sheet the file name would carry no number, so the checks on numbered files below
  // need at least two.
  ASSERT_GT(sheets, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("s.svg")));
  std::size_t outlines = 0;
  for (int i = 1; i <= sheets; ++i) {
    SCOPED_TRACE(i);
    const SvgFile svg = ReadSvgFile(dir.Path(fmt::format("s-{}.svg", i)));
    ASSERT_TRUE(svg.wellFormed);
    const std::string dxfText = ReadFile(dir.Path(fmt::format("s-{}.dxf", i)));
    EXPECT_NE(std::string::npos, dxfText.find("$INSUNITS\n 70\n     4\n"));  // millimetres
    DxfContents dxf;
    DL_Dxf reader;
    ASSERT_TRUE(reader.in(dir.Path(fmt::format("s-{}.dxf", i)), &dxf));
    for (const char* layer : {"CUT", "FOLD_MOUNTAIN", "FOLD_VALLEY", "LABELS", "MARKS", "TABS", "SCALE"})
      EXPECT_EQ(1u, dxf.layers.count(layer)) << layer;
    // For the SVG the order of the layers is checked as well; the DXF layers were collected in a
    // set and are checked by presence.
    EXPECT_EQ((std::vector<std::string>{"cut", "fold-mountain", "fold-valley", "labels", "marks", "tabs", "scale"}),
              svg.layers);

    // The height is the last of the four viewBox numbers. For "0 0 420 297" the substring is "
    // 297", and stod skips the leading space.
    const double height = std::stod(svg.root.at("viewBox").substr(svg.root.at("viewBox").rfind(' ')));
    std::vector<std::vector<FlatPoint>> cuts;
    std::map<std::string, int> segments;  // fold and tab lines per layer
    std::map<std::string, std::multiset<std::string>> texts;
    for (const SvgElement& e : svg.elements) {
      if (e.name == "path" && e.layer == "cut") {
        EXPECT_EQ(0u, e.attributes.at("id").find("cut-"));
        EXPECT_EQ('Z', e.attributes.at("d").back());
        cuts.push_back(PathPoints(e.attributes.at("d")));
      }
      // These paths consist of separate M-L pairs, two points to a segment, so half the point
      // count is the number of LINE entities expected in the DXF.
      if (e.name == "path" && (e.layer == "fold-mountain" || e.layer == "fold-valley" || e.layer == "tabs"))
        segments[e.layer] += int(PathPoints(e.attributes.at("d")).size() / 2);
      // Texts are kept in multisets: their order may differ between the two files, but a text that
      // occurs twice must occur twice in both. Those of the scale layer are left out of the
      // comparison.
      if (e.name == "text" && e.layer != "scale") texts[e.layer].insert(e.text);
    }
    // The same closed outlines in the same order, y turned over, to 1e-6 mm.
    std::vector<const DxfContents::Polyline*> dxfCuts;
    for (const auto& p : dxf.polylines)
      if (p.layer == "CUT") dxfCuts.push_back(&p);
    ASSERT_EQ(cuts.size(), dxfCuts.size());
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      EXPECT_TRUE(dxfCuts[k]->closed);
      ASSERT_EQ(cuts[k].size(), dxfCuts[k]->points.size()) << k;
      for (std::size_t j = 0; j < cuts[k].size(); ++j) {
        EXPECT_NEAR(cuts[k][j].x, dxfCuts[k]->points[j].x, 1e-6);
        // SVG's y runs down from the top and DXF's runs up from the bottom. On a sheet 297 high,
        // an SVG y of 10 corresponds to a DXF y of 287.
        EXPECT_NEAR(cuts[k][j].y, height - dxfCuts[k]->points[j].y, 1e-6);
      }
    }
    outlines += cuts.size();
    EXPECT_EQ(segments["fold-mountain"], dxf.lines["FOLD_MOUNTAIN"]);
    EXPECT_EQ(segments["fold-valley"], dxf.lines["FOLD_VALLEY"]);
    EXPECT_EQ(segments["tabs"], dxf.lines["TABS"]);
    EXPECT_GT(segments["tabs"], 0);
    // DXF text writes the degree sign as the control code %%d, so it is turned back into the
    // character the SVG uses before the texts are compared.
    auto dxfTexts = [&](const char* layer) {
      std::multiset<std::string> out;
      for (std::string t : dxf.texts[layer]) {
        if (const std::size_t at = t.find("%%d"); at != std::string::npos) t.replace(at, 3, "\u00b0");
        out.insert(t);
      }
      return out;
    };
    EXPECT_EQ(texts["labels"], dxfTexts("LABELS"));
    EXPECT_EQ(texts["marks"], dxfTexts("MARKS"));
    // The texts of both fold layers are pooled before comparing. Which of the two layers holds a
    // text is not checked here; the line counts above are compared per layer.
    std::multiset<std::string> folds = texts["fold-mountain"];
    folds.insert(texts["fold-valley"].begin(), texts["fold-valley"].end());
    std::multiset<std::string> dxfFolds = dxfTexts("FOLD_MOUNTAIN");
    const std::multiset<std::string> valley = dxfTexts("FOLD_VALLEY");
    dxfFolds.insert(valley.begin(), valley.end());
    EXPECT_EQ(folds, dxfFolds);
    // Two empty sets would also be equal, so this makes sure that the fold angles were written at
    // all.
    EXPECT_FALSE(folds.empty());
  }
  EXPECT_GE(outlines, 26u);
}

// Counts parts and sheets per strip from the cut paths in the SVG files, then holds each report
// row and the console output against those counts.
TEST(CutSheetFiles, OneFilePerSheetAndAReportThatAgreesWithThem) {
  RefineGuard guard;
  TempDir dir;
  const Captured run = RunRibbonize({"--scale", "3", "--sheet", "A4", "--even-rulings", "--unroll", dir.Path("p.svg"),
                                     "--report", dir.Path("r.csv"), ExamplePath("design-surface.spl"), dir.Path("p.m")});
  ASSERT_EQ(0, run.status) << run.err;
  // Where each strip's parts lie, from the files.
  std::map<int, std::set<int>> sheetsOf;
  // One cut path counts as one part, so a strip split over two sheets has two parts here and two
  // entries in sheetsOf.
  std::map<int, int> partsOf;
  int sheets = 0;
  for (int i = 1; std::filesystem::exists(dir.Path(fmt::format("p-{}.svg", i))); ++i) {
    sheets = i;
    const SvgFile svg = ReadSvgFile(dir.Path(fmt::format("p-{}.svg", i)));
    ASSERT_TRUE(svg.wellFormed);
    // Skips the four characters "0 0 " and takes the number up to the next space: "0 0 210 297"
    // gives 210, so the width must read "210mm". One user unit is thus one millimetre.
    EXPECT_EQ(svg.root.at("width"), svg.root.at("viewBox").substr(4, svg.root.at("viewBox").find(' ', 4) - 4) + "mm");
    for (const SvgElement& e : svg.elements)
      if (e.name == "path" && e.layer == "cut") {
        // Drops "cut-" and reads the strip number. stoi stops at the first character that is not a
        // digit, so anything after the number does not matter.
        const int strip = std::stoi(e.attributes.at("id").substr(4));
        ++partsOf[strip];
        sheetsOf[strip].insert(i);
      }
  }
  ASSERT_GT(sheets, 1);
  int sheetLines = 0;
  for (const std::string& line : LinesOf(run.err)) sheetLines += line.rfind("sheet ", 0) == 0;
  EXPECT_EQ(sheets, sheetLines);

  const std::vector<std::string> rows = LinesOf(ReadFile(dir.Path("r.csv")));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ("strip,length_mm,width_mm,area_m2,max_deviation,max_deviation_mm,max_fold_deg,parts,sheet", rows[0]);
  // One row per strip found in the files, plus the header.
  ASSERT_EQ(partsOf.size() + 1, rows.size());
  int split = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    SCOPED_TRACE(rows[r]);
    std::vector<std::string> f;
    std::stringstream in(rows[r]);
    for (std::string cell; std::getline(in, cell, ',');) f.push_back(cell);
    ASSERT_EQ(9u, f.size());
    const int strip = std::stoi(f[0]);
    // Rows follow the strip numbers, which start at 0, while row 0 is the header.
    EXPECT_EQ(int(r) - 1, strip);
    EXPECT_GT(std::stod(f[1]), 300);  // a strip of the design surface at 3 mm per unit
    EXPECT_GT(std::stod(f[2]), 0);
    EXPECT_GT(std::stod(f[3]), 0);
    EXPECT_LE(std::stod(f[4]), 0.5);  // within twice the tolerance 0.25
    // The scale is 3 mm per unit, so a deviation of 0.1 units must be reported as 0.3 mm.
    EXPECT_NEAR(3 * std::stod(f[4]), std::stod(f[5]), 1e-3);
    EXPECT_LT(std::stod(f[6]), 10);  // even rulings
    EXPECT_EQ(partsOf[strip], std::stoi(f[7]));
    std::string sheetList;
    // The set iterates in ascending order without duplicates, so a strip with two parts on sheet 1
    // and one on sheet 3 gives "1;3".
    for (int s : sheetsOf[strip]) sheetList += (sheetList.empty() ? "" : ";") + std::to_string(s);
    EXPECT_EQ(sheetList, f[8]);
    split += partsOf[strip] > 1;
    // The console says the same.
    EXPECT_NE(std::string::npos, run.err.find(fmt::format("unrolled strip {}: length {} mm", strip, f[1])));
  }
  // At least one strip must be in several parts, otherwise the checks of the parts and sheet
  // columns would cover just the simple case.
  EXPECT_GT(split, 0);
  EXPECT_NE(std::string::npos, run.err.find("Strips lie within twice the tolerance of the surface")) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("warning")) << run.err;
  // Without even rulings, the steep folds are named.
  const Captured plain = RunRibbonize({"--report", dir.Path("plain.csv"), ExamplePath("design-surface.spl"), dir.Path("q.m")});
  ASSERT_EQ(0, plain.status);
  EXPECT_NE(std::string::npos, plain.err.find("Ribbonize: warning: strip 0 folds by 63.0 degrees")) << plain.err;
}

TEST(CutSheetFiles, MaxDeviationIsTwiceTheTolerance) {
  RefineGuard guard;
  TempDir dir;
  // A biquadratic patch over a 100 by 100 square with its middle control point raised to 40. The
  // surface itself rises to 0.5 * 0.5 * 40 = 10 at the centre. The two files differ in nothing but
  // the tolerance.
  auto bump = [](double tolerance) {
    return SplineText(2, {0, 0, 0, 1, 1, 1}, 2, {0, 0, 0, 1, 1, 1},
                      {{{0, 0, 0}, {0, 50, 0}, {0, 100, 0}},
                       {{50, 0, 0}, {50, 50, 40}, {50, 100, 0}},
                       {{100, 0, 0}, {100, 50, 0}, {100, 100, 0}}},
                      tolerance, {{0, 0, 1, 0}, {0, 0.5, 1, 0.5}, {0, 1, 1, 1}});
  };
  const std::string coarse = dir.Write("coarse.spl", bump(5)), fine = dir.Write("fine.spl", bump(0.2));
  const Captured byFile = RunRibbonize({fine, dir.Path("a.m")});
  // The option has to override the file's tolerance of 5: a deviation of 0.4 means a tolerance of
  // 0.2, the one in fine.spl, so both runs must give identical output.
  const Captured byOption = RunRibbonize({"--max-deviation", "0.4", coarse, dir.Path("b.m")});
  ASSERT_EQ(0, byFile.status) << byFile.err;
  ASSERT_EQ(0, byOption.status) << byOption.err;
  EXPECT_EQ(byFile.out, byOption.out);
  EXPECT_NE(std::string::npos, byOption.out.find(" / 0.4\n"));
  EXPECT_EQ(ReadFile(dir.Path("a.m")), ReadFile(dir.Path("b.m")));
  // The coarse file without the option must give a different mesh. Otherwise the equality above
  // would hold even if the tolerance had no effect.
  EXPECT_NE(ReadFile(dir.Path("a.m")), ReadFile(dir.Path(RunRibbonize({coarse, dir.Path("c.m")}).status == 0 ? "c.m" : "")));
  const std::string help = RunRibbonize({"--help"}).out;
  EXPECT_NE(std::string::npos, help.find("within\ntwice the tolerance"));
  EXPECT_NE(std::string::npos, help.find("the same as a tolerance of D / 2"));
}

TEST(CutSheetFiles, OptionErrorsAndFilesThatCannotBeWritten) {
  RefineGuard guard;
  TempDir dir;
  const std::string spline = ExamplePath("flat-patch.spl");
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  // Covers both spellings, "--name value" and "--name=value", and several limits. With margins of
  // 10 mm on both sides, a 120 mm width leaves exactly 100 mm and is still refused, and a 20 mm
  // height leaves 0. For --fold-min, 180 itself is out of range.
  const Case cases[] = {
      {{"--sheet", "B5"}, "--sheet needs WxH in millimetres"},
      {{"--sheet=0x100"}, "--sheet needs WxH in millimetres"},
      {{"--sheet", "120x100"}, "--sheet 120 x 100 mm less its margins of 10 mm is too small for the 100 mm scale bar"},
      {{"--sheet", "300x20"}, "--sheet 300 x 20 mm less its margins of 10 mm leaves no room for pieces"},
      {{"--margin", "-1"}, "--margin needs a number of millimetres from 0 up"},
      {{"--mark-spacing", "0"}, "--mark-spacing needs a number of millimetres greater than 0"},
      {{"--fold-min", "-1"}, "--fold-min needs a number of degrees"},
      {{"--fold-min", "180"}, "--fold-min needs a number of degrees"},
      {{"--tabs", "0"}, "--tabs needs a tab height"},
      {{"--kerf", "x"}, "--kerf needs a number of millimetres"},
      {{"--max-deviation", "0"}, "--max-deviation needs a distance greater than 0"},
      {{"--max-deviation=nan"}, "--max-deviation needs a distance greater than 0"},
      {{"--dxf="}, "--dxf needs a file name"},
      {{"--report="}, "--report needs a file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args = c.options;
    args.push_back(spline);
    args.push_back(dir.Path("x.m"));
    const Captured r = RunRibbonize(args);
    EXPECT_EQ(-1, r.status);
    // Position 0 means the message comes first on the error stream, with nothing printed before
    // it.
    EXPECT_EQ(0u, r.err.find(std::string("Ribbonize: ") + c.message)) << r.err;
    // A bad option must be refused before the mesh file is created.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("x.m")));
  }
  // A report or DXF that cannot be written: named, exit -4, an old file left as it was.
  const std::string old = dir.Write("old.csv", "old\n");
  // The directory no/such does not exist, so neither file can be created. In both lists the second
  // entry is the path that the message must name.
  for (const std::vector<std::string>& outputs :
       {std::vector<std::string>{"--report", dir.Path("no/such/r.csv")}, {"--dxf", dir.Path("no/such/d.dxf")}}) {
    std::vector<std::string> args = outputs;
    args.insert(args.end(), {spline, dir.Path("y.m")});
    const Captured r = RunRibbonize(args);
    EXPECT_EQ(-4, r.status);
    EXPECT_NE(std::string::npos, r.err.find("Ribbonize: cannot write " + outputs[1])) << r.err;
  }
  // Without write permission on the directory, no file can be created in it or renamed over
  // old.csv, although old.csv itself remains writable. The expected failure therefore rests on the
  // report going through a new file.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  const Captured r = RunRibbonize({"--report", old, spline, "/dev/null"});
  // Restored before the checks, so that the directory can be written again whatever their outcome.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  if (::geteuid() != 0) { EXPECT_EQ(-4, r.status); }  // root may write anyway
  if (r.status == -4) { EXPECT_EQ("old\n", ReadFile(old)); }
}

// The sheet index counts from 0 and the number in the name from 1; a count of 1 leaves the name
// alone.
TEST(SheetFileName, NumbersBeforeTheExtension) {
  struct Case {
    const char* path;
    int sheet, count;
    const char* name;
  };
  // Just the last extension is split off, so "x.tar.dxf" keeps its ".tar". A dot in a directory
  // name or at the start of a file name does not begin an extension, and the number then goes at
  // the end.
  const Case cases[] = {
      {"out.svg", 0, 1, "out.svg"},          {"out.svg", 0, 3, "out-1.svg"},     {"out.svg", 2, 3, "out-3.svg"},
      {"a.b/out", 1, 2, "a.b/out-2"},        {"dir/.hidden", 0, 2, "dir/.hidden-1"}, {"x.tar.dxf", 9, 12, "x.tar-10.dxf"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, SheetFileName(c.path, c.sheet, c.count)) << c.path;
}

}  // namespace
