#include "StripMesh.h"

#include <fmt/format.h>

#include "SaveFile.h"

namespace {

template <class Sink>
void Emit(Sink& out, const std::vector<PointList>& curves, const std::vector<Strip>& strips) {
  for (const PointList& points : curves)
    for (const StripPoint& p : points)
      out.Print("Vertex {} {:.8f} {:.8f} {:.8f} {{uv = ({:.8f} {:.8f}) }} \n", p.vertex, p.x, p.y, p.z, p.u, p.v);
  long face = 0;
  for (std::size_t k = 0; k < strips.size(); ++k)
    for (const StripTriangle& t : strips[k].triangles)
      out.Print("Face {} {} {} {} {{tag = {}}}\n", ++face, t.corner[0].vertex, t.corner[1].vertex, t.corner[2].vertex,
                long(k));
}

struct StringSink {
  std::string text;
  template <class... Args>
  void Print(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
  }
};

}  // namespace

std::string StripMeshText(const std::vector<PointList>& curves, const std::vector<Strip>& strips) {
  StringSink sink;
  Emit(sink, curves, strips);
  return sink.text;
}

bool WriteStripMesh(const char* path, const std::vector<PointList>& curves, const std::vector<Strip>& strips,
                    std::string* reason) {
  SaveFile file(path ? path : "");
  if (file.Ok()) Emit(file, curves, strips);
  return file.Commit(reason);
}
