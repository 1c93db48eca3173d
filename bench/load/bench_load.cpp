// Mesh::Load (parse and BuildConnectivity, everything the viewer needs) against assimp's
// import without post-processing and OpenMesh's read_mesh into a triangle mesh, on the
// same generated closed meshes (a torus grid) of about one and five million triangles,
// written once as OBJ, OFF, PLY ascii, PLY binary, binary and ASCII STL, SMF and M.
//
// Every load runs in a fresh process (this program started again with --child), so that
// its peak memory is that of the one load and no run profits from another's warm heap;
// the runs of the loaders alternate, and the tables give medians. Peak memory per
// triangle is the peak resident size of the child minus its resident size before the
// load, divided by the triangle count.
//
// The figures swing with what else the machine does: the files are flushed to disk
// after writing (so that no write-back runs during the loads), every loader reads each
// file once untimed before the timed rounds, and a peer's speed against ours is the
// median of the ratios within each round (the runs of one round are adjacent in time, so
// a slow spell of the machine touches both sides of a ratio alike). The loaders take
// turns in starting a round: a load runs slower after one that has just used and freed
// much memory (on a virtual machine the host may have taken those pages back), so no
// loader always follows the same one.
//
//   bench_load [--triangles 1000000,5000000] [--repeat 7] [--dir DIR] [--keep] [--no-peers]
//              [--formats obj,off,ply-ascii,ply-binary,stl,stl-ascii,smf,m]
//
// Run it under "taskset -c 0,1" to see the figures of a two-core machine.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "FileReport.h"
#include "MachineInfo.h"
#include "Mesh.h"
#include "Parallel.h"
#include "LoadBench.h"

#ifdef TAVO_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif
#ifdef TAVO_HAVE_OPENMESH
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// ---------------------------------------------------------------------------------------
// The child: one load. Prints "seconds peakKb baseKb triangles".

enum class Loader { Ours, Assimp, OpenMesh };
const char* const kLoaderNames[] = {"ours", "assimp", "openmesh"};

// With TAVO_BENCH_TRACE set, a thread samples the resident size every 0.2 ms during the
// load, and the child prints it over time (to see which step makes the peak).
class ResidentTrace {
 public:
  ResidentTrace() {
    if (!std::getenv("TAVO_BENCH_TRACE")) return;
    m_start = Clock::now();
    m_thread = std::thread([this] {
      while (!m_stop.load()) {
        m_samples.emplace_back(Seconds(m_start, Clock::now()), ProcStatusKb("VmRSS:"));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  void Print(long baseKb, long triangles) {
    if (!m_thread.joinable()) return;
    m_stop = true;
    m_thread.join();
    if (triangles <= 0) return;
    double last = -1;
    for (const auto& [t, kb] : m_samples) {
      const double perTriangle = double(kb - baseKb) * 1024.0 / double(triangles);
      if (std::abs(perTriangle - last) < 2) continue;
      std::fprintf(stderr, "%8.4f s %6.1f B/tri\n", t, perTriangle);
      last = perTriangle;
    }
  }

 private:
  Clock::time_point m_start;
  std::atomic<bool> m_stop{false};
  std::vector<std::pair<double, long>> m_samples;
  std::thread m_thread;
};

int ChildLoad(Loader loader, const char* path) {
  const long base = ProcStatusKb("VmRSS:");
  ResidentTrace trace;
  long triangles = 0;
  const auto t0 = Clock::now();
  if (loader == Loader::Ours) {
    Mesh* m = new Mesh;  // left to the process's end: freeing is not part of a load
    FileReport report;
    if (!m->Load(path, &report)) {
      std::fprintf(stderr, "%s\n", report.message.c_str());
      return 1;
    }
    triangles = m->faceCount;
  } else if (loader == Loader::Assimp) {
#ifdef TAVO_HAVE_ASSIMP
    auto* importer = new Assimp::Importer;
    const aiScene* scene = importer->ReadFile(path, 0);
    if (!scene) {
      std::fprintf(stderr, "assimp: %s\n", importer->GetErrorString());
      return 1;
    }
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) triangles += long(scene->mMeshes[i]->mNumFaces);
#else
    return 1;
#endif
  } else {
#ifdef TAVO_HAVE_OPENMESH
    auto* mesh = new OpenMesh::TriMesh_ArrayKernelT<>;
    OpenMesh::IO::Options options;
    if (!OpenMesh::IO::read_mesh(*mesh, path, options)) {
      std::fprintf(stderr, "OpenMesh: cannot read %s\n", path);
      return 1;
    }
    triangles = long(mesh->n_faces());
#else
    return 1;
#endif
  }
  const auto t1 = Clock::now();
  trace.Print(base, triangles);
  std::printf("%.6f %ld %ld %ld\n", Seconds(t0, t1), ProcStatusKb("VmHWM:"), base, triangles);
  std::fflush(stdout);
  _exit(0);  // no destructors: tearing down is not part of a load
}

// ---------------------------------------------------------------------------------------
// The parent.

struct Run {
  double seconds = 0;
  double bytesPerTriangle = 0;
  long triangles = 0;
  bool ok = false;
};

Run RunChild(const std::string& self, Loader loader, const std::string& path) {
  Run r;
  std::string out;
  if (!RunSelf(self, {"--child", kLoaderNames[int(loader)], path}, &out)) return r;
  long peak = 0, base = 0;
  r.ok = std::sscanf(out.c_str(), "%lf %ld %ld %ld", &r.seconds, &peak, &base, &r.triangles) == 4 && r.triangles > 0;
  if (r.ok) r.bytesPerTriangle = double(peak - base) * 1024.0 / double(r.triangles);
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Measured {
  bool ok = false;
  double seconds = 0, bytesPerTriangle = 0;
  double speedAgainstOurs = 0;  // median over the rounds of ours s / this loader's s
};

// The key of a generated file for --formats: its name in lower case, blanks as '-'.
std::string FormatKey(const char* name) {
  std::string key;
  for (const char* p = name; *p; ++p) key += *p == ' ' ? '-' : char(std::tolower((unsigned char)*p));
  return key;
}

bool Listed(const std::vector<std::string>& keys, const char* name) {
  return keys.empty() || std::find(keys.begin(), keys.end(), FormatKey(name)) != keys.end();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    for (int l = 0; l < 3; ++l)
      if (std::strcmp(argv[2], kLoaderNames[l]) == 0) return ChildLoad(Loader(l), argv[3]);
    return 2;
  }
  std::vector<long> sizes = {1000000, 5000000};
  int repeat = 7;
  std::vector<std::string> only;  // the formats to measure; all when empty
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-bench-load").string();
  bool keep = false, peers = true;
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
    } else if (a == "--no-peers") {
      peers = false;
    } else if (a == "--formats" && i + 1 < argc) {
      const std::string list = argv[++i];
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        only.push_back(FormatKey(list.substr(at, comma - at).c_str()));
        at = comma + 1;
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--triangles N[,N...]] [--repeat R] [--dir DIR] [--keep] [--no-peers]\n"
                   "       [--formats obj,off,ply-ascii,ply-binary,stl,stl-ascii,smf,m]\n",
                   argv[0]);
      return 2;
    }
  }
  bool haveAssimp = false, haveOpenMesh = false;
#ifdef TAVO_HAVE_ASSIMP
  haveAssimp = peers;
#endif
#ifdef TAVO_HAVE_OPENMESH
  haveOpenMesh = peers;
#endif
  const std::string selfPath = SelfPath();
  if (selfPath.empty()) return 1;
  std::filesystem::create_directories(dir);

  std::printf("CPU: %s; %u logical CPUs, %d usable by this process; Mesh::Load uses %d threads; load average %s\n",
              CpuModel().c_str(), std::thread::hardware_concurrency(), UsableCpus(), ThreadCount(), LoadAverage().c_str());
  std::printf("medians of %d runs after one untimed run, one fresh process per load, loaders alternating;\n"
              "assimp/ours and OpenMesh/ours are medians of the ratios within each round\n", repeat);
  if (!haveAssimp) std::printf("assimp: not measured (%s)\n", peers ? "not installed: apt-get install libassimp-dev" : "--no-peers");
  if (!haveOpenMesh)
    std::printf("OpenMesh: not measured (%s)\n", peers ? "not installed: apt-get install libopenmesh-dev" : "--no-peers");

  bool allMet = true;
  for (long target : sizes) {
    Mesh torus;
    std::vector<TorusFile> formats;
    if (!WriteTorusFiles(target, dir, torus, &formats)) return 1;
    ::sync();  // the files on disk, so that writing them back does not overlap the loads
    const int triangles = torus.faceCount;
    std::printf("\n%d triangles, %d vertices\n", triangles, torus.vertexCount);
    torus.Clear();

    std::printf("%-10s %7s | %8s %8s %8s | %8s %8s | %11s %11s %11s\n", "format", "file MB", "ours s", "assimp s",
                "OpenMesh s", "assimp/", "OpenMesh/", "ours B/tri", "assimp", "OpenMesh");
    std::printf("%-10s %7s | %8s %8s %8s | %8s %8s | %11s %11s %11s\n", "", "", "", "", "", "ours", "ours", "", "B/tri",
                "B/tri");
    double objSeconds = 0, mSeconds = 0;
    for (const TorusFile& f : formats) {
      if (!Listed(only, f.name)) continue;
      const double mb = double(std::filesystem::file_size(f.path)) / 1e6;
      std::vector<Loader> loaders = {Loader::Ours};
      if (f.peers && haveAssimp) loaders.push_back(Loader::Assimp);
      if (f.peers && haveOpenMesh) loaders.push_back(Loader::OpenMesh);
      std::vector<std::vector<double>> times(3), bytes(3);
      std::vector<std::vector<double>> ratios(3);  // per round: ours s / the loader's s
      bool failed[3] = {false, false, false};
      for (Loader l : loaders) failed[int(l)] = !RunChild(selfPath, l, f.path).ok;  // untimed: caches warm
      for (int r = 0; r < repeat; ++r) {
        double round[3] = {0, 0, 0};
        for (std::size_t turn = 0; turn < loaders.size(); ++turn) {
          const Loader l = loaders[(std::size_t(r) + turn) % loaders.size()];
          if (failed[int(l)]) continue;
          const Run run = RunChild(selfPath, l, f.path);
          if (!run.ok) {
            failed[int(l)] = true;
            continue;
          }
          round[int(l)] = run.seconds;
          if (run.triangles != triangles)
            std::printf("(%s read %ld triangles from the %s file, not %d)\n", kLoaderNames[int(l)], run.triangles, f.name,
                        triangles);
          times[std::size_t(l)].push_back(run.seconds);
          bytes[std::size_t(l)].push_back(run.bytesPerTriangle);
        }
        for (int l = 1; l < 3; ++l)
          if (round[0] > 0 && round[l] > 0) ratios[std::size_t(l)].push_back(round[0] / round[l]);
      }
      Measured m[3];
      for (Loader l : loaders) {
        const std::size_t i = std::size_t(l);
        m[i].ok = !failed[i] && !times[i].empty();
        m[i].seconds = Median(times[i]);
        m[i].bytesPerTriangle = Median(bytes[i]);
        m[i].speedAgainstOurs = Median(ratios[i]);
      }
      auto cell = [](const Measured& x, const char* format) { return x.ok ? fmt::format(fmt::runtime(format), x.seconds) : std::string("-"); };
      auto ratio = [&](const Measured& peer) {
        return peer.ok && m[0].ok && peer.speedAgainstOurs > 0 ? fmt::format("{:.2f}x", 1 / peer.speedAgainstOurs) : std::string("-");
      };
      auto perTri = [](const Measured& x) { return x.ok ? fmt::format("{:.0f}", x.bytesPerTriangle) : std::string("-"); };
      std::printf("%-10s %7.1f | %8s %8s %8s | %8s %8s | %11s %11s %11s\n", f.name, mb, cell(m[0], "{:.3f}").c_str(),
                  cell(m[1], "{:.3f}").c_str(), cell(m[2], "{:.3f}").c_str(), ratio(m[1]).c_str(), ratio(m[2]).c_str(),
                  perTri(m[0]).c_str(), perTri(m[1]).c_str(), perTri(m[2]).c_str());
      std::fflush(stdout);
      if (!m[0].ok) {
        allMet = false;
        continue;
      }
      if (m[1].ok && m[1].speedAgainstOurs > 1) allMet = false;
      if (m[2].ok && m[2].speedAgainstOurs * 4 > 1) allMet = false;
      if (m[2].ok && m[0].bytesPerTriangle > m[2].bytesPerTriangle) allMet = false;
      if (f.name == std::string("OBJ")) objSeconds = m[0].seconds;
      if (f.name == std::string("M")) mSeconds = m[0].seconds;
    }
    if (objSeconds > 0 && mSeconds > 0) {
      std::printf("M against OBJ of the same mesh: %.2fx (OBJ s / M s)\n", objSeconds / mSeconds);
      if (mSeconds > objSeconds) allMet = false;
    }
    if (!keep)
      for (const TorusFile& f : formats) std::filesystem::remove(f.path);
  }
  std::printf("\nload average at the end: %s\n", LoadAverage().c_str());
  std::printf("targets (no slower than assimp, 4x faster than OpenMesh, memory per triangle not above OpenMesh's,\n"
              "M no slower than OBJ): %s\n", allMet ? "all met" : "not all met");
  return 0;
}
