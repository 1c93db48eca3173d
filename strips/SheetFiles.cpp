#include "SheetFiles.h"

#include <cmath>

#include <fmt/format.h>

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

// A point in SVG coordinates (y downwards from the sheet's top edge).
std::string P(FlatPoint q, double height) { return fmt::format("{:.6f} {:.6f}", q.x, height - q.y); }

std::string Text(const SheetText& t, double height, const std::string& id) {
  if (t.text.empty()) return "";
  // The baseline lies 0.22 of the size above the box's bottom; the text is stretched or
  // squeezed to the box's width.
  return fmt::format(
      "<text{} x=\"{:.6f}\" y=\"{:.6f}\" font-size=\"{:.6f}\" textLength=\"{:.6f}\" "
      "lengthAdjust=\"spacingAndGlyphs\">{}</text>\n",
      id.empty() ? "" : " id=\"" + id + "\"", t.centre.x, height - (t.centre.y - 0.28 * t.size), t.size, t.width,
      Escaped(t.text));
}

std::string Layer(const char* id, const char* style) {
  return fmt::format("<g id=\"{0}\" inkscape:groupmode=\"layer\" inkscape:label=\"{0}\" {1}>\n", id, style);
}

}  // namespace

std::string SheetFileName(const std::string& path, int sheet, int count) {
  if (count <= 1) return path;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string suffix = fmt::format("-{}", sheet + 1);
  return hasExtension ? path.substr(0, dot) + suffix + path.substr(dot) : path + suffix;
}

std::string SvgOfSheet(const Sheets& sheets, int sheet, const std::string& seenFrom) {
  const double W = sheets.size.width, H = sheets.size.height;
  std::vector<const Piece*> pieces;
  for (const Piece& p : sheets.pieces)
    if (p.sheet == sheet) pieces.push_back(&p);
  bool tabs = false;
  for (const Piece& p : sheets.pieces) tabs = tabs || !p.tabs.empty();

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  out += fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
      "version=\"1.1\" width=\"{0:.6f}mm\" height=\"{1:.6f}mm\" viewBox=\"0 0 {0:.6f} {1:.6f}\">\n",
      W, H);
  out += fmt::format("<title>Ribbonize cut sheet {} of {}: the pieces seen from {}; folds as seen from that side; "
                     "1 unit = 1 mm</title>\n",
                     sheet + 1, sheets.count, Escaped(seenFrom));

  out += Layer("cut", "fill=\"none\" stroke=\"#e00000\" stroke-width=\"0.2\"");
  for (const Piece* p : pieces) {
    if (p->cut.empty()) continue;
    out += fmt::format("<path id=\"cut-{}\" d=\"M {}", p->name, P(p->cut[0], H));
    for (std::size_t i = 1; i < p->cut.size(); ++i) out += " L " + P(p->cut[i], H);
    out += " Z\"/>\n";
  }
  out += "</g>\n";

  for (int mountain = 1; mountain >= 0; --mountain) {
    out += mountain ? Layer("fold-mountain",
                            "fill=\"none\" stroke=\"#0050e0\" stroke-width=\"0.15\" stroke-dasharray=\"3,1,0.5,1\" "
                            "font-family=\"sans-serif\" text-anchor=\"middle\"")
                    : Layer("fold-valley",
                            "fill=\"none\" stroke=\"#00a040\" stroke-width=\"0.15\" stroke-dasharray=\"1.5,1\" "
                            "font-family=\"sans-serif\" text-anchor=\"middle\"");
    const char* kind = mountain ? "mountain" : "valley";
    for (const Piece* p : pieces) {
      std::string d, texts;
      for (const SheetFold& f : p->folds) {
        if ((f.angle > 0) != bool(mountain)) continue;
        d += fmt::format("{}M {} L {}", d.empty() ? "" : " ", P(f.a, H), P(f.b, H));
        texts += Text(f.label, H, "");
      }
      if (!d.empty()) out += fmt::format("<path id=\"{}-{}\" d=\"{}\"/>\n", kind, p->name, d);
      if (!texts.empty()) out += "<g fill=\"#000000\" stroke=\"none\">\n" + texts + "</g>\n";
    }
    out += "</g>\n";
  }

  out += Layer("labels", "font-family=\"sans-serif\" text-anchor=\"middle\" fill=\"#000000\"");
  for (const Piece* p : pieces) out += Text(p->label, H, "label-" + p->name);
  out += "</g>\n";

  out += Layer("marks", "font-family=\"sans-serif\" text-anchor=\"middle\" fill=\"#000000\"");
  for (const Piece* p : pieces) {
    if (p->marks.empty()) continue;
    std::string d;
    for (const SheetMark& m : p->marks) d += fmt::format("{}M {} L {}", d.empty() ? "" : " ", P(m.at, H), P(m.to, H));
    out += fmt::format("<path id=\"ticks-{}\" d=\"{}\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.15\"/>\n",
                       p->name, d);
    for (const SheetMark& m : p->marks) out += Text(m.text, H, "");
  }
  out += "</g>\n";

  if (tabs) {
    out += Layer("tabs", "fill=\"none\" stroke=\"#808080\" stroke-width=\"0.15\" stroke-dasharray=\"1,1\"");
    for (const Piece* p : pieces) {
      if (p->tabs.empty()) continue;
      std::string d;
      for (const SheetTab& t : p->tabs)
        d += fmt::format("{}M {} L {}", d.empty() ? "" : " ", P(t.corners[0], H), P(t.corners[1], H));
      out += fmt::format("<path id=\"tabs-{}\" d=\"{}\"/>\n", p->name, d);
    }
    out += "</g>\n";
  }

  // A 100 mm bar with end ticks in the band at the bottom, and the sheet's number.
  const double m = sheets.margin;
  const double x0 = m, y = m + 2;
  out += Layer("scale", "fill=\"none\" stroke=\"#000000\" stroke-width=\"0.3\" font-family=\"sans-serif\"");
  out += fmt::format("<path id=\"scale-bar\" d=\"M {} L {} M {} L {} M {} L {}\"/>\n", P({x0, y}, H), P({x0 + 100, y}, H),
                     P({x0, y - 1}, H), P({x0, y + 1.5}, H), P({x0 + 100, y - 1}, H), P({x0 + 100, y + 1.5}, H));
  out += fmt::format("<text x=\"{:.6f}\" y=\"{:.6f}\" font-size=\"3\" fill=\"#000000\" stroke=\"none\">100 mm</text>\n",
                     x0 + 103, H - (y - 1));
  out += fmt::format("<text x=\"{:.6f}\" y=\"{:.6f}\" font-size=\"3\" fill=\"#000000\" stroke=\"none\">sheet {} of {}"
                     "</text>\n",
                     x0 + 125, H - (y - 1), sheet + 1, sheets.count);
  out += "</g>\n</svg>\n";
  return out;
}

std::string ReportCsv(const std::vector<StripReportRow>& rows) {
  std::string out = "strip,length_mm,width_mm,area_m2,max_deviation,max_deviation_mm,max_fold_deg,parts,sheet\n";
  for (const StripReportRow& r : rows)
    out += fmt::format("{},{:.3f},{:.3f},{:.6f},{:.6g},{:.4f},{:.2f},{},{}\n", r.strip, r.lengthMm, r.widthMm, r.areaM2,
                       r.deviation, r.deviationMm, r.maxFoldDeg, r.parts, r.sheets);
  return out;
}
