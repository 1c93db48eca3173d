// Loads a generated M file of about one million triangles and prints the time for reading
// (ReadMFile), converting (ConvertMFile without its BuildConnectivity) and
// BuildConnectivity, the medians of several runs, and the peak memory.
//   bench_mformat [triangles] [runs]
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "BenchUtil.h"
#include "MFormat.h"
#include "Mesh.h"

// Writes one torus as M text to the temporary directory, then loads that same file once per run
// into a fresh MFile and Mesh, so no run reuses what an earlier one filled. Each run reads,
// converts, and then builds the connectivity a second time on the converted mesh to learn that
// step's share. A failing step ends the program with 1, and the figures are printed only after the
// last run.
int main(int argc, char** argv) {
  const long triangles = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const int segments = 500;
  // A ring of 500 segments makes 1000 triangles, so the default 1000000 gives 1000 rings; small
  // requests are held at 3 rings.
  const int rings = int(std::max<long>(3, triangles / (2 * segments)));
  const TorusMesh torus = MakeTorus(rings, segments);
  const std::string path = (std::filesystem::temp_directory_path() / "tavo-bench.m").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    for (std::size_t v = 0; v * 3 < torus.xyz.size(); ++v)
      fmt::print(f, "Vertex {} {:.6f} {:.6f} {:.6f}\n", v + 1, torus.xyz[3 * v], torus.xyz[3 * v + 1], torus.xyz[3 * v + 2]);
    // The torus counts vertices from 0 and the file from 1, hence the + 1 on each corner.
    for (std::size_t t = 0; t * 3 < torus.tri.size(); ++t)
      fmt::print(f, "Face {} {} {} {}\n", t + 1, torus.tri[3 * t] + 1, torus.tri[3 * t + 1] + 1, torus.tri[3 * t + 2] + 1);
    // Closing flushes the buffered text, so the size taken below and the reads see the whole file.
    std::fclose(f);
  }
  const double mb = double(std::filesystem::file_size(path)) / 1e6;
  std::vector<double> read, convert, connect;
  double peak = 0;
  for (int r = 0; r < runs; ++r) {
    MFile file;
    Mesh mesh;
    const double t0 = Seconds();
    if (!ReadMFile(path.c_str(), file)) return 1;
    const double t1 = Seconds();
    if (!ConvertMFile(file, mesh, true)) return 1;
    const double t2 = Seconds();
    if (!mesh.BuildConnectivity()) return 1;  // the same work ConvertMFile ended with
    const double t3 = Seconds();
    read.push_back(t1 - t0);
    connect.push_back(t3 - t2);
    // A ConvertMFile call of 0.50 s followed by a BuildConnectivity of 0.20 s is recorded as 0.30
    // s of converting.
    convert.push_back((t2 - t1) - (t3 - t2));
    peak = std::max(peak, PeakMiB());
  }
  std::filesystem::remove(path);
  fmt::print("M file: {} vertices, {} triangles, {:.1f} MB; medians of {} runs\n", torus.xyz.size() / 3,
             torus.tri.size() / 3, mb, runs);
  fmt::print("  ReadMFile           {:8.3f} s  ({:.0f} MB/s)\n", Median(read), mb / Median(read));
  fmt::print("  ConvertMFile        {:8.3f} s  (without BuildConnectivity)\n", Median(convert));
  fmt::print("  BuildConnectivity   {:8.3f} s\n", Median(connect));
  fmt::print("  peak memory         {:8.0f} MiB\n", peak);
  return 0;
}
