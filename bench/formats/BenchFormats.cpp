// Loads generated closed meshes (a torus grid) of about one and five million triangles
// from OBJ, OFF, PLY ascii, PLY binary and M files and prints, per format, the time for
// parsing and for BuildConnectivity, the throughput and the peak memory.
//
// Every load runs in a fresh child process (this program started again with --load), so
// that the peak memory (VmHWM) is that of the one load. The load time is Mesh::Load
// (parse and BuildConnectivity); the connectivity time is a second BuildConnectivity on
// the loaded mesh; parsing is the difference.
//
//   bench_formats [--triangles 1000000,5000000] [--repeat 3] [--dir DIR] [--keep]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "FileReport.h"
#include "Mesh.h"
#include "BenchUtil.h"
#include "LoadBench.h"
#include "MachineInfo.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The child: one load, then one more BuildConnectivity. Prints "load conn peakKb".
int LoadOnce(const char* path) {
  Mesh m;
  FileReport report;
  const auto t0 = Clock::now();
  if (!m.Load(path, &report)) {
    std::fprintf(stderr, "%s\n", report.message.c_str());
    return 1;
  }
  const auto t1 = Clock::now();
  const long peak = ProcStatusKb("VmHWM:");
  const auto t2 = Clock::now();
  m.BuildConnectivity();
  const auto t3 = Clock::now();
  std::printf("%.6f %.6f %ld %d %d\n", Seconds(t0, t1), Seconds(t2, t3), peak, m.vertexCount, m.faceCount);
  return 0;
}

struct Run {
  double load = 0, conn = 0;
  long peakKb = 0;
  int vertices = 0, faces = 0;
  bool ok = false;
};

Run RunChild(const std::string& self, const std::string& path) {
  Run r;
  std::string out;
  if (!RunSelf(self, {"--load", path}, &out)) return r;
  r.ok = std::sscanf(out.c_str(), "%lf %lf %ld %d %d", &r.load, &r.conn, &r.peakKb, &r.vertices, &r.faces) == 5;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return LoadOnce(argv[2]);
  std::vector<long> sizes = {1000000, 5000000};
  int repeat = 3;
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-bench-formats").string();
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--triangles" && i + 1 < argc) {
      sizes = ParseCounts(argv[++i]);
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--triangles N[,N...]] [--repeat R] [--dir DIR] [--keep]\n", argv[0]);
      return 2;
    }
  }
  const std::string selfPath = SelfPath();
  if (selfPath.empty()) return 1;
  std::filesystem::create_directories(dir);
  std::printf("CPU: %s; medians of %d runs, one fresh process per load\n", CpuModel().c_str(), repeat);

  for (long target : sizes) {
    Mesh torus;
    std::vector<TorusFile> formats;
    if (!WriteTorusFiles(target, dir, torus, &formats)) return 1;
    std::printf("\n%d triangles, %d vertices\n", torus.faceCount, torus.vertexCount);
    torus.Clear();
    std::printf("%-11s %9s %9s %9s %9s %9s %10s %9s\n", "format", "file MB", "load s", "parse s", "connect s", "parse MB/s",
                "peak MB", "B/tri");
    for (const TorusFile& f : formats) {
      const double mb = double(std::filesystem::file_size(f.path)) / 1e6;
      std::vector<double> loads, conns, peaks;
      bool ok = true;
      for (int r = 0; r < repeat && ok; ++r) {
        const Run run = RunChild(selfPath, f.path);
        ok = run.ok;
        loads.push_back(run.load);
        conns.push_back(run.conn);
        peaks.push_back(double(run.peakKb));
      }
      if (!ok) {
        std::printf("%-11s load failed\n", f.name);
        continue;
      }
      const double load = Median(loads), conn = Median(conns), parse = std::max(1e-9, load - conn);
      const double peakMb = Median(peaks) / 1024.0;
      std::printf("%-11s %9.1f %9.3f %9.3f %9.3f %9.1f %10.1f %9.1f\n", f.name, mb, load, parse, conn, mb / parse, peakMb,
                  Median(peaks) * 1024.0 / double(target));
      std::fflush(stdout);
    }
    if (!keep)
      for (const TorusFile& f : formats) std::filesystem::remove(f.path);
  }
  return 0;
}
