/*
 * Turns resampled curves and triangle strips into mesh text, either as one string or straight into
 * a file. Both public functions run the same emitter and differ only in the callback that takes
 * its pieces. The emitter writes all vertex lines before the face lines and numbers faces on from
 * strip to strip, so the text does not depend on the thread count.
 */
#include "StripMesh.h"

#include <functional>
#include <string_view>

#include "Format.h"
#include "Parallel.h"
#include "Saving.h"

namespace {

// The lines of one curve's vertices, and of one strip's faces numbered from `first`.
void VertexLines(const PointList& points, std::string& out) {
  for (const StripPoint& p : points)
    FormatTo(out, "Vertex {} {:.8f} {:.8f} {:.8f} {{uv = ({:.8f} {:.8f}) }} \n", p.vertex, p.x, p.y, p.z, p.u, p.v);
}

void FaceLines(const Strip& strip, long first, long tag, std::string& out) {
  long face = first;
  for (const StripTriangle& t : strip.triangles)
    FormatTo(out, "Face {} {} {} {} {{tag = {}}}\n", face++, t.corner[0].vertex, t.corner[1].vertex,
             t.corner[2].vertex, tag);
}

// Formats the lines of the mesh file and hands the text on in order, in pieces of about
// 64 KiB. With several threads, the curves' and the strips' lines are formatted at once,
// a batch at a time, each into its own text.
void EmitStripMesh(const std::vector<PointList>& curves, const std::vector<Strip>& strips, int threads,
                   const std::function<void(std::string_view)>& put) {
  constexpr std::size_t kPiece = 1 << 16;
  std::string out;
  // The size is tested only after a whole curve or strip, so pieces end at line ends and can
  // exceed the threshold. The view passed to `put` points into `out`, which is cleared next, so
  // the callback must use or copy it before returning.
  auto handOn = [&](std::size_t atLeast) {
    if (out.size() < atLeast) return;
    put(std::string_view(out.data(), out.size()));
    out.clear();
  };
  if (threads <= 1) {
    for (const PointList& points : curves) {
      VertexLines(points, out);
      handOn(kPiece);
    }
    long face = 1;
    for (std::size_t k = 0; k < strips.size(); ++k) {
      FaceLines(strips[k], face, long(k), out);
      face += long(strips[k].triangles.size());
      handOn(kPiece);
    }
    // A threshold of 1 flushes the remainder but makes no call when nothing is left.
    handOn(1);
    return;
  }
  const std::size_t parts = curves.size() + strips.size();
  // Running sums fixed beforehand let strips be formatted in any order: 3, 5 and 2 triangles give
  // first faces 1, 4 and 9.
  std::vector<long> firstFace(strips.size());
  long face = 1;
  for (std::size_t k = 0; k < strips.size(); ++k) firstFace[k] = face, face += long(strips[k].triangles.size());
  // Bounds the text held at once: with 4 threads, 150 parts go in batches of 64, 64 and 22.
  const std::size_t batch = std::size_t(threads) * 16;
  std::vector<std::string> texts(batch);
  for (std::size_t from = 0; from < parts; from += batch) {
    const std::size_t count = std::min(batch, parts - from);
    RunParallel(count, threads, [&](std::size_t i) {
      // Parts count curves first, then strips: with 10 curves, part 12 is strip 2.
      const std::size_t part = from + i;
      texts[i].clear();
      if (part < curves.size()) VertexLines(curves[part], texts[i]);
      else FaceLines(strips[part - curves.size()], firstFace[part - curves.size()], long(part - curves.size()), texts[i]);
    });
    for (std::size_t i = 0; i < count; ++i) {
      out += texts[i];
      handOn(kPiece);
    }
  }
  handOn(1);
}

}  // namespace

std::string StripMeshText(const std::vector<PointList>& curves, const std::vector<Strip>& strips, int threads) {
  std::string text;
  EmitStripMesh(curves, strips, threads, [&](std::string_view piece) { text.append(piece); });
  return text;
}

bool WriteStripMesh(const char* path, const std::vector<PointList>& curves, const std::vector<Strip>& strips,
                    std::string* reason, int threads) {
  SafeSave file(path ? path : "");
  if (file.Ok()) EmitStripMesh(curves, strips, threads, [&](std::string_view piece) { file.Write(piece); });
  // Commit is called even if the file did not open, so its answer alone decides the result.
  if (file.Commit()) return true;
  if (reason) *reason = SaveFailureText(file.Failure());
  return false;
}
