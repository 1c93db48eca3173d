#include "StripMesh.h"

#include <functional>
#include <string_view>

#include "Format.h"
#include "Saving.h"

namespace {

// Formats the lines of the mesh file and hands the text on in pieces of about 64 KiB.
void EmitStripMesh(const std::vector<PointList>& curves, const std::vector<Strip>& strips,
                   const std::function<void(std::string_view)>& put) {
  constexpr std::size_t kPiece = 1 << 16;
  std::string out;
  auto handOn = [&](std::size_t atLeast) {
    if (out.size() < atLeast) return;
    put(std::string_view(out.data(), out.size()));
    out.clear();
  };
  for (const PointList& points : curves)
    for (const StripPoint& p : points) {
      FormatTo(out, "Vertex {} {:.8f} {:.8f} {:.8f} {{uv = ({:.8f} {:.8f}) }} \n", p.vertex, p.x, p.y, p.z, p.u, p.v);
      handOn(kPiece);
    }
  long face = 0;
  for (std::size_t k = 0; k < strips.size(); ++k)
    for (const StripTriangle& t : strips[k].triangles) {
      FormatTo(out, "Face {} {} {} {} {{tag = {}}}\n", ++face, t.corner[0].vertex, t.corner[1].vertex,
               t.corner[2].vertex, long(k));
      handOn(kPiece);
    }
  handOn(1);
}

}  // namespace

std::string StripMeshText(const std::vector<PointList>& curves, const std::vector<Strip>& strips) {
  std::string text;
  EmitStripMesh(curves, strips, [&](std::string_view piece) { text.append(piece); });
  return text;
}

bool WriteStripMesh(const char* path, const std::vector<PointList>& curves, const std::vector<Strip>& strips,
                    std::string* reason) {
  SafeSave file(path ? path : "");
  if (file.Ok()) EmitStripMesh(curves, strips, [&](std::string_view piece) { file.Write(piece); });
  if (file.Commit()) return true;
  if (reason) *reason = SaveFailureText(file.Failure());
  return false;
}
