// The DXF drawing of one cut sheet, written with dxflib. Its writer class writes to a file
// with the C++ streams of the user's locale; ours writes every group into a string with
// {fmt} instead, so that the numbers are the same in every locale and the file is saved
// safely (the caller writes the string).
#include <cmath>
#include <string>

#include <dxflib/dl_dxf.h>
#include <dxflib/dl_writer_ascii.h>
#include <fmt/format.h>

#include "SheetFiles.h"

namespace {

class StringWriter : public DL_WriterA {
 public:
  explicit StringWriter(DL_Codes::version version) : DL_WriterA("", version) {}
  void dxfReal(int gc, double value) const override {
    m_text += fmt::format("{:3d}\n{}\n", gc, Real(value));
  }
  void dxfInt(int gc, int value) const override { m_text += fmt::format("{:3d}\n{:6d}\n", gc, value); }
  void dxfHex(int gc, int value) const override { m_text += fmt::format("{:3d}\n{:X}\n", gc, unsigned(value)); }
  void dxfString(int gc, const char* value) const override { m_text += fmt::format("{:3d}\n{}\n", gc, value); }
  void dxfString(int gc, const std::string& value) const override { m_text += fmt::format("{:3d}\n{}\n", gc, value); }
  const std::string& Text() const { return m_text; }

 private:
  // Fixed notation to 1e-10, without trailing zeros (and "-0" written as "0").
  static std::string Real(double value) {
    if (!std::isfinite(value)) value = 0;
    std::string s = fmt::format("{:.10f}", value);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s += '0';
    if (s == "-0.0") s = "0.0";
    return s;
  }
  mutable std::string m_text;
};

struct LayerName {
  const char* name;
  int colour;
};
constexpr LayerName kCut{"CUT", 1}, kMountain{"FOLD_MOUNTAIN", 5}, kValley{"FOLD_VALLEY", 3}, kLabels{"LABELS", 7},
    kMarks{"MARKS", 7}, kTabs{"TABS", 8}, kScale{"SCALE", 7};
const LayerName* const kLayers[] = {&kCut, &kMountain, &kValley, &kLabels, &kMarks, &kTabs, &kScale};

DL_Attributes On(const LayerName& layer) { return DL_Attributes(layer.name, 256, -1, "BYLAYER", 1.0); }

void Line(DL_Dxf& dxf, StringWriter& dw, const LayerName& layer, FlatPoint a, FlatPoint b) {
  dxf.writeLine(dw, DL_LineData(a.x, a.y, 0, b.x, b.y, 0), On(layer));
}

// Text centred in its box; the height of a DXF text is that of its capitals.
void Text(DL_Dxf& dxf, StringWriter& dw, const LayerName& layer, const SheetText& t) {
  if (t.text.empty()) return;
  std::string text = t.text;
  const std::string degree = "\u00b0";
  for (std::size_t at = text.find(degree); at != std::string::npos; at = text.find(degree)) text.replace(at, degree.size(), "%%d");
  dxf.writeText(dw,
                DL_TextData(t.centre.x, t.centre.y, 0, t.centre.x, t.centre.y, 0, 0.7 * t.size, 1.0, 0, 1, 2, text,
                            "Standard", 0.0),
                On(layer));
}

// The header: millimetres, metric, the extent of the sheet.
void WriteHeader(DL_Dxf& dxf, StringWriter& dw, const SheetSize& size) {
  dxf.writeHeader(dw);
  dw.dxfString(9, "$INSUNITS");  // millimetres
  dw.dxfInt(70, 4);
  dw.dxfString(9, "$MEASUREMENT");  // metric
  dw.dxfInt(70, 1);
  dw.dxfString(9, "$EXTMIN");
  dw.dxfReal(10, 0);
  dw.dxfReal(20, 0);
  dw.dxfReal(30, 0);
  dw.dxfString(9, "$EXTMAX");
  dw.dxfReal(10, size.width);
  dw.dxfReal(20, size.height);
  dw.dxfReal(30, 0);
  dw.sectionEnd();
}

// The tables: line types, our layers, the text style and the rest a reader expects.
void WriteTables(DL_Dxf& dxf, StringWriter& dw) {
  dw.sectionTables();
  dxf.writeVPort(dw);
  dw.tableLinetypes(3);
  dxf.writeLinetype(dw, DL_LinetypeData("BYBLOCK", "BYBLOCK", 0, 0, 0.0));
  dxf.writeLinetype(dw, DL_LinetypeData("BYLAYER", "BYLAYER", 0, 0, 0.0));
  dxf.writeLinetype(dw, DL_LinetypeData("CONTINUOUS", "Continuous", 0, 0, 0.0));
  dw.tableEnd();
  dw.tableLayers(int(std::size(kLayers)) + 1);
  dxf.writeLayer(dw, DL_LayerData("0", 0), DL_Attributes("", 7, -1, 100, "CONTINUOUS"));
  for (const LayerName* l : kLayers)
    dxf.writeLayer(dw, DL_LayerData(l->name, 0), DL_Attributes("", l->colour, -1, 100, "CONTINUOUS"));
  dw.tableEnd();
  dw.tableStyle(1);
  dxf.writeStyle(dw, DL_StyleData("Standard", 0, 0.0, 1.0, 0.0, 0, 2.5, "txt", ""));
  dw.tableEnd();
  dxf.writeView(dw);
  dxf.writeUcs(dw);
  dw.tableAppid(1);
  dxf.writeAppid(dw, "ACAD");
  dw.tableEnd();
  dxf.writeDimStyle(dw, 1, 1, 1, 1, 1);
  dxf.writeBlockRecord(dw);
  dw.tableEnd();
  dw.sectionEnd();
}

// The blocks: the model and paper spaces, empty.
void WriteBlocks(DL_Dxf& dxf, StringWriter& dw) {
  dw.sectionBlocks();
  for (const char* block : {"*Model_Space", "*Paper_Space", "*Paper_Space0"}) {
    dxf.writeBlock(dw, DL_BlockData(block, 0, 0.0, 0.0, 0.0));
    dxf.writeEndBlock(dw, block);
  }
  dw.sectionEnd();
}

// A piece: its cut outline, its folds, its number, its marks and its tabs' bases.
void WritePiece(DL_Dxf& dxf, StringWriter& dw, const Piece& p) {
  if (!p.cut.empty()) {
    dxf.writePolyline(dw, DL_PolylineData(int(p.cut.size()), 0, 0, 1), On(kCut));  // 1: closed
    for (const FlatPoint& q : p.cut) dxf.writeVertex(dw, DL_VertexData(q.x, q.y, 0, 0));
    dxf.writePolylineEnd(dw);
  }
  for (const SheetFold& f : p.folds) {
    const LayerName& layer = f.angle > 0 ? kMountain : kValley;
    Line(dxf, dw, layer, f.a, f.b);
    Text(dxf, dw, layer, f.label);
  }
  Text(dxf, dw, kLabels, p.label);
  for (const SheetMark& m : p.marks) {
    Line(dxf, dw, kMarks, m.at, m.to);
    Text(dxf, dw, kMarks, m.text);
  }
  for (const SheetTab& t : p.tabs)
    for (std::size_t k = 0; k + 1 < t.base.size(); ++k) Line(dxf, dw, kTabs, t.base[k], t.base[k + 1]);
}

// The 100 mm scale bar in the band above the bottom margin, and the sheet's number.
void WriteScale(DL_Dxf& dxf, StringWriter& dw, const Sheets& sheets, int sheet) {
  const double m = sheets.margin, y = m + 2;
  Line(dxf, dw, kScale, {m, y}, {m + 100, y});
  Line(dxf, dw, kScale, {m, y - 1}, {m, y + 1.5});
  Line(dxf, dw, kScale, {m + 100, y - 1}, {m + 100, y + 1.5});
  Text(dxf, dw, kScale, SheetText{"100 mm", {m + 112, y + 0.5}, 3, 0});
  Text(dxf, dw, kScale, SheetText{fmt::format("sheet {} of {}", sheet + 1, sheets.count), {m + 140, y + 0.5}, 3, 0});
}

}  // namespace

std::string DxfOfSheet(const Sheets& sheets, int sheet) {
  DL_Dxf dxf;
  StringWriter dw(DL_Codes::AC1015);
  WriteHeader(dxf, dw, sheets.size);
  WriteTables(dxf, dw);
  WriteBlocks(dxf, dw);
  dw.sectionEntities();
  for (const Piece& p : sheets.pieces)
    if (p.sheet == sheet) WritePiece(dxf, dw, p);
  WriteScale(dxf, dw, sheets, sheet);
  dw.sectionEnd();
  dxf.writeObjects(dw);
  dxf.writeObjectsEnd(dw);
  dw.dxfEOF();
  return dw.Text();
}
