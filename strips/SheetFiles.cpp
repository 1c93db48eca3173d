/*
 * Builds the SVG text of a cut sheet, the file name of each sheet and the CSV report, all returned
 * as strings. SvgOfSheet picks the pieces of its sheet, lets SvgOfPiece turn them into fragments
 * in parallel, then joins the fragments layer by layer in piece order, so thread timing cannot
 * change the output. Coordinates come in with y upwards and are flipped against the sheet height
 * as they are written.
 */
#include "SheetFiles.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "Parallel.h"

namespace {

// Text for XML: the characters that must be escaped.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Appends a number rounded to the given decimals, without trailing zeros (std::to_chars:
// quick, and the same in every locale).
void Number(std::string& out, double value, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  char* end = r.ptr;
  // Only with decimals is there a point to stop the stripping: 12.500 becomes 12.5 and 3.000
  // becomes 3, but a plain 100 would shrink to 1.
  if (decimals > 0) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  // A small negative value gets here: -0.0004 to three decimals is "-0.000", stripped to "-0".
  if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') {  // "-0"
    out += '0';
    return;
  }
  out.append(buf, end);
}

// Outlines are written to a millionth of a millimetre (the DXF holds the same points),
// lines and texts to a thousandth.
constexpr int kOutline = 6, kLine = 3;

// A point in SVG coordinates (y downwards from the sheet's top edge).
void Point(std::string& out, FlatPoint q, double height, int decimals) {
  Number(out, q.x, decimals);
  out += ' ';
  // On a sheet 297 high, a point 10 above the bottom edge is written as 287.
  Number(out, height - q.y, decimals);
}

// Each segment starts with its own M, so unconnected lines can share one path's data.
void Segment(std::string& d, FlatPoint a, FlatPoint b, double height) {
  if (!d.empty()) d += ' ';
  d += "M ";
  Point(d, a, height, kLine);
  d += " L ";
  Point(d, b, height, kLine);
}

// A text centred in its box; `size` is the font size its layer sets (others say theirs).
void Text(std::string& out, const SheetText& t, double height, const std::string& id, double size) {
  if (t.text.empty()) return;
  // The baseline lies 0.22 of the size above the box's bottom; the text is stretched or
  // squeezed to the box's width.
  out += "<text";
  if (!id.empty()) out += " id=\"" + id + "\"";
  out += " x=\"";
  Number(out, t.centre.x, kLine);
  out += "\" y=\"";
  // The centre is 0.5 of the size above the box's bottom and the baseline 0.22, hence 0.28 below
  // the centre: 0.84 for size 3. It is subtracted before the flip because y still points upwards
  // there.
  Number(out, height - (t.centre.y - 0.28 * t.size), kLine);
  // The tolerance is half of the last decimal written, so a size that would print like the layer's
  // is left out.
  if (std::fabs(t.size - size) > 5e-4) {
    out += "\" font-size=\"";
    Number(out, t.size, kLine);
  }
  out += "\" textLength=\"";
  Number(out, t.width, kLine);
  out += "\" lengthAdjust=\"spacingAndGlyphs\">";
  out += Escaped(t.text);
  out += "</text>\n";
}

std::string Layer(const char* id, const char* style) {
  return fmt::format("<g id=\"{0}\" inkscape:groupmode=\"layer\" inkscape:label=\"{0}\" {1}>\n", id, style);
}

// What one piece adds to each layer.
struct PieceSvg {
  std::string cut, mountain, valley, labels, marks, tabs;
};

// Reads only its arguments and fills its own result, which lets several pieces be converted at
// once. H is the sheet's height, needed for the flip.
PieceSvg SvgOfPiece(const Piece& p, double H) {
  PieceSvg out;
  if (!p.cut.empty()) {
    out.cut = "<path id=\"cut-" + p.name + "\" d=\"M ";
    for (std::size_t i = 0; i < p.cut.size(); ++i) {
      if (i) out.cut += " L ";
      Point(out.cut, p.cut[i], H, kOutline);
    }
    out.cut += " Z\"/>\n";
  }
  // Mountains in the first pass, valleys in the second. A fold with an angle of exactly 0 counts
  // as a valley, as in the DXF.
  for (int mountain = 1; mountain >= 0; --mountain) {
    std::string d, texts;
    for (const SheetFold& f : p.folds) {
      if ((f.angle > 0) != bool(mountain)) continue;
      Segment(d, f.a, f.b, H);
      Text(texts, f.label, H, "", kFoldTextSize);
    }
    std::string& layer = mountain ? out.mountain : out.valley;
    if (!d.empty()) layer += fmt::format("<path id=\"{}-{}\" d=\"{}\"/>\n", mountain ? "mountain" : "valley", p.name, d);
    // The fold layers set a coloured stroke and no fill, which the labels would inherit; this
    // group gives them black fill and no outline.
    if (!texts.empty()) layer += "<g fill=\"#000000\" stroke=\"none\">\n" + texts + "</g>\n";
  }
  // No real size is near -1, so the font size is always written; the labels layer sets none.
  Text(out.labels, p.label, H, "label-" + p.name, -1);
  if (!p.marks.empty()) {
    std::string d;
    for (const SheetMark& m : p.marks) Segment(d, m.at, m.to, H);
    // The marks layer is styled for text, so the ticks carry their own stroke.
    out.marks = "<path id=\"ticks-" + p.name + "\" d=\"" + d + "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.15\"/>\n";
    for (const SheetMark& m : p.marks) Text(out.marks, m.text, H, "", kMarkTextSize);
  }
  if (!p.tabs.empty()) {
    std::string d;
    for (const SheetTab& t : p.tabs)
      for (std::size_t k = 0; k + 1 < t.base.size(); ++k) Segment(d, t.base[k], t.base[k + 1], H);
    out.tabs = "<path id=\"tabs-" + p.name + "\" d=\"" + d + "\"/>\n";
  }
  return out;
}

}  // namespace

// With several sheets, the number goes before the extension: "out/a.svg" gives "out/a-1.svg" for
// sheet 0. A single sheet keeps the path unchanged.
std::string SheetFileName(const std::string& path, int sheet, int count) {
  if (count <= 1) return path;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot in a directory name, or one that starts the name after a slash, is no extension:
  // "v1.2/cut" becomes "v1.2/cut-1".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string suffix = fmt::format("-{}", sheet + 1);
  return hasExtension ? path.substr(0, dot) + suffix + path.substr(dot) : path + suffix;
}

std::string SvgOfSheet(const Sheets& sheets, int sheet, const std::string& seenFrom) {
  const double W = sheets.size.width, H = sheets.size.height;
  std::vector<const Piece*> pieces;
  for (const Piece& p : sheets.pieces)
    if (p.sheet == sheet) pieces.push_back(&p);
  // Looks at the pieces of every sheet, not just this one, so all sheets of a set have the same
  // layers.
  bool tabs = false;
  for (const Piece& p : sheets.pieces) tabs = tabs || !p.tabs.empty();
  // Sized beforehand so that each call writes only its own slot and needs no lock.
  std::vector<PieceSvg> parts(pieces.size());
  RunParallel(pieces.size(), ThreadCount(), [&](std::size_t i) { parts[i] = SvgOfPiece(*pieces[i], H); });
  // An estimate for the reserve: the fragments plus room for the fixed text. Being short only
  // costs a reallocation.
  std::size_t size = 4096;
  for (const PieceSvg& p : parts)
    size += p.cut.size() + p.mountain.size() + p.valley.size() + p.labels.size() + p.marks.size() + p.tabs.size();

  std::string out;
  out.reserve(size);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  // The viewBox repeats the size in millimetres, which makes one unit one millimetre.
  out += fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
      "version=\"1.1\" width=\"{0:.6f}mm\" height=\"{1:.6f}mm\" viewBox=\"0 0 {0:.6f} {1:.6f}\">\n",
      W, H);
  out += fmt::format("<title>Ribbonize cut sheet {} of {}: the pieces seen from {}; folds as seen from that side; "
                     "1 unit = 1 mm</title>\n",
                     sheet + 1, sheets.count, Escaped(seenFrom));
  // `part` selects the PieceSvg member that belongs in the layer.
  auto layer = [&](const char* id, const char* style, std::string PieceSvg::*part) {
    out += Layer(id, style);
    for (const PieceSvg& p : parts) out += p.*part;
    out += "</g>\n";
  };
  // SVG paints in document order, so later layers lie over earlier ones.
  layer("cut", "fill=\"none\" stroke=\"#e00000\" stroke-width=\"0.2\"", &PieceSvg::cut);
  layer("fold-mountain",
        "fill=\"none\" stroke=\"#0050e0\" stroke-width=\"0.15\" stroke-dasharray=\"3,1,0.5,1\" "
        "font-family=\"sans-serif\" font-size=\"2\" text-anchor=\"middle\"",
        &PieceSvg::mountain);
  layer("fold-valley",
        "fill=\"none\" stroke=\"#00a040\" stroke-width=\"0.15\" stroke-dasharray=\"1.5,1\" "
        "font-family=\"sans-serif\" font-size=\"2\" text-anchor=\"middle\"",
        &PieceSvg::valley);
  layer("labels", "font-family=\"sans-serif\" text-anchor=\"middle\" fill=\"#000000\"", &PieceSvg::labels);
  layer("marks", "font-family=\"sans-serif\" font-size=\"3\" text-anchor=\"middle\" fill=\"#000000\"", &PieceSvg::marks);
  if (tabs)
    layer("tabs", "fill=\"none\" stroke=\"#808080\" stroke-width=\"0.15\" stroke-dasharray=\"1,1\"", &PieceSvg::tabs);

  // A 100 mm bar with end ticks in the band at the bottom, and the sheet's number.
  const double m = sheets.margin, y = m + 2;
  // With a margin of 10, the bar runs from x 10 to 110 at 12 above the bottom edge, its ticks from
  // 11 to 13.5; the texts start at 113 and 135 with their baseline at 11.
  std::string bar;
  Segment(bar, {m, y}, {m + 100, y}, H);
  Segment(bar, {m, y - 1}, {m, y + 1.5}, H);
  Segment(bar, {m + 100, y - 1}, {m + 100, y + 1.5}, H);
  out += Layer("scale", "fill=\"none\" stroke=\"#000000\" stroke-width=\"0.3\" font-family=\"sans-serif\"");
  out += "<path id=\"scale-bar\" d=\"" + bar + "\"/>\n";
  out += fmt::format("<text x=\"{:.6f}\" y=\"{:.6f}\" font-size=\"3\" fill=\"#000000\" stroke=\"none\">100 mm</text>\n",
                     m + 103, H - (y - 1));
  out += fmt::format("<text x=\"{:.6f}\" y=\"{:.6f}\" font-size=\"3\" fill=\"#000000\" stroke=\"none\">sheet {} of {}"
                     "</text>\n",
                     m + 125, H - (y - 1), sheet + 1, sheets.count);
  // Closes the scale layer opened above, then the drawing.
  out += "</g>\n</svg>\n";
  return out;
}

// One row per strip under a fixed header. fmt ignores the locale here, so a decimal comma cannot
// be mistaken for a separator.
std::string ReportCsv(const std::vector<StripReportRow>& rows) {
  std::string out = "strip,length_mm,width_mm,area_m2,max_deviation,max_deviation_mm,max_fold_deg,parts,sheet\n";
  for (const StripReportRow& r : rows)
    out += fmt::format("{},{:.3f},{:.3f},{:.6f},{:.6g},{:.4f},{:.2f},{},{}\n", r.strip, r.lengthMm, r.widthMm, r.areaM2,
                       r.deviation, r.deviationMm, r.maxFoldDeg, r.parts, r.sheets);
  return out;
}
