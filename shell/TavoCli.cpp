#include "TavoCli.h"

#include <cstring>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "FileReport.h"
#include "Mesh.h"

namespace {

bool Is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

int BoundaryVertices(const Mesh& m) {
  int n = 0;
  for (int v = 0; v < m.vertexCount; ++v) n += m.vertices[v].boundary ? 1 : 0;
  return n;
}

int Info(int count, const char* const* paths, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    Mesh mesh;
    FileReport report;
    if (!mesh.Load(paths[i], &report)) {
      err << "tavo: " << report.message << "\n";
      status = 1;
      continue;
    }
    double lo[3], hi[3];
    mesh.GetBounds(lo, hi);
    out << paths[i] << "\n"
        << "vertices: " << mesh.vertexCount << "\n"
        << "faces: " << mesh.faceCount << "\n"
        << "half-edges: " << mesh.halfEdgeCount << "\n"
        << "boundary vertices: " << BoundaryVertices(mesh) << "\n"
        << "normals from file: " << (mesh.normalsGiven ? "yes" : "no") << "\n"
        << "face types: " << (mesh.faceTypes.exists() ? "yes" : "no") << "\n";
    if (mesh.vertexCount > 0)
      out << fmt::format("bounding box: {} {} {} {} {} {}\n", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    else
      out << "bounding box: none\n";
  }
  return status;
}

int Convert(const char* in, const char* outPath, std::ostream& err) {
  Mesh mesh;
  FileReport report;
  if (!mesh.Load(in, &report)) {
    err << "tavo: " << report.message << "\n";
    return 1;
  }
  if (!mesh.Save(outPath, &report)) {
    err << "tavo: " << report.message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

const char* TavoUsage() {
  return "Usage:\n"
         "  tavo [--face-types] [FILE...]\n"
         "                            open the viewer, with the given mesh files (and their\n"
         "                            faces coloured by their tags)\n"
         "  tavo --info FILE...       print the counts and bounds of each mesh file\n"
         "  tavo --convert IN OUT     read IN and save it as OUT (formats by extension)\n"
         "  tavo --screenshot OUT.png [--size WxH] [--mode N] [--material INDEX]\n"
         "       [--face-types] [--orbit A,B] [--text-info] [--coord-frame] [--pick N]\n"
         "       [--cuts FILE.cut] [--no-cuts] [--fit] FILE\n"
         "                            render one frame of a view of FILE into a PNG file,\n"
         "                            without a window or display (default 800x600, mode 4\n"
         "                            flat shade with lines, material 6 Gold; --orbit turns\n"
         "                            the camera by A degrees about its up axis, then tilts\n"
         "                            it by B degrees; --fit frames the whole model as the\n"
         "                            viewer's windows do, else the camera looks at the\n"
         "                            origin from distance 3)\n"
         "  tavo --help               show this text\n"
         "\n"
         "--info prints, per file, its path and then: vertices, faces, half-edges,\n"
         "boundary vertices, normals from file (yes/no), face types (yes/no) and the\n"
         "bounding box (min x y z, max x y z) of the positions as the viewer holds them.\n"
         "Most formats are centred and scaled into the cube from -1 to 1 when read, so\n"
         "--convert writes those positions.\n"
         "Files are read by extension: .m .obj .off .ply .smf .dat .wrl .tmp .gts .nff\n"
         ".bm! .stl; saved as .m .obj .off .ply .smf .stl.\n"
         "A file that cannot be read is named on standard error with the reason, and the\n"
         "exit status is not 0.\n";
}

bool IsHeadlessCommand(int argc, const char* const* argv) {
  if (argc < 2) return false;
  return Is(argv[1], "--info") || Is(argv[1], "--convert") || Is(argv[1], "--help") || Is(argv[1], "-h");
}

int RunHeadless(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc >= 2 && (Is(argv[1], "--help") || Is(argv[1], "-h"))) {
    out << TavoUsage();
    return 0;
  }
  if (argc >= 3 && Is(argv[1], "--info")) return Info(argc - 2, argv + 2, out, err);
  if (argc == 4 && Is(argv[1], "--convert")) return Convert(argv[2], argv[3], err);
  err << TavoUsage();
  return 2;
}
