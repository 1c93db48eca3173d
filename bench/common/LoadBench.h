// What the loading benchmarks share: a closed torus grid as a Mesh, written as binary PLY
// and ASCII STL (the writers give ascii PLY and binary STL only), fields of /proc/self/status, and one load run in a
// fresh process of the benchmark itself.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "FileReport.h"
#include "Mesh.h"

/// A torus of nu x nv quads, each split into two triangles: closed and manifold.
inline void MakeTorusMesh(Mesh& m, int nu, int nv) {
  m.Clear();
  m.CreateVertices(nu * nv);
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const double u = 2 * pi * i / nu, v = 2 * pi * j / nv;
      double* p = m.vertices[i * nv + j].pos;
      p[0] = (2 + 0.7 * std::cos(v)) * std::cos(u);
      p[1] = (2 + 0.7 * std::cos(v)) * std::sin(u);
      p[2] = 0.7 * std::sin(v);
    }
  m.CreateFaces(2 * nu * nv);
  m.ReserveCorners(6LL * nu * nv);
  int f = 0;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const int a = i * nv + j, b = ((i + 1) % nu) * nv + j, c = ((i + 1) % nu) * nv + (j + 1) % nv,
                d = i * nv + (j + 1) % nv;
      const int tri[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto& t : tri) {
        m.SetFaceSize(f, 3);
        std::copy(t, t + 3, m.FaceCorners(f));
        ++f;
      }
    }
  m.BuildConnectivity();
}

/// Little-endian binary PLY with float positions and uchar/int face lists.
inline bool WriteBinaryPly(const Mesh& m, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const std::string header = fmt::format(
      "ply\nformat binary_little_endian 1.0\nelement vertex {}\nproperty float x\nproperty float y\nproperty float z\n"
      "element face {}\nproperty list uchar int vertex_indices\nend_header\n",
      m.vertexCount, m.faceCount);
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  std::vector<char> buffer;
  buffer.reserve(std::size_t(1) << 20);
  auto flush = [&] {
    ok = ok && std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
    buffer.clear();
  };
  for (int v = 0; v < m.vertexCount; ++v) {
    for (int k = 0; k < 3; ++k) {
      const float x = float(m.vertices[v].pos[k]);
      const char* b = reinterpret_cast<const char*>(&x);
      buffer.insert(buffer.end(), b, b + 4);
    }
    if (buffer.size() > (1u << 20)) flush();
  }
  for (int f = 0; f < m.faceCount; ++f) {
    buffer.push_back(char(m.FaceSize(f)));
    const char* b = reinterpret_cast<const char*>(m.FaceVerts(f));
    buffer.insert(buffer.end(), b, b + 4 * m.FaceSize(f));
    if (buffer.size() > (1u << 20)) flush();
  }
  flush();
  return std::fclose(out) == 0 && ok;
}

/// Writes `m` (triangles) as an ASCII STL file, the coordinates as the floats a binary
/// file holds.
inline bool WriteAsciiStl(const Mesh& m, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = true;
  std::string buffer = "solid torus\n";
  for (int f = 0; f < m.faceCount; ++f) {
    const FaceView face = m.Face(f);
    fmt::format_to(std::back_inserter(buffer), "  facet normal {} {} {}\n    outer loop\n", float(face.normal[0]),
                   float(face.normal[1]), float(face.normal[2]));
    for (int k = 0; k < face.count; ++k) {
      const double* p = m.vertices[face.verts[k]].pos;
      fmt::format_to(std::back_inserter(buffer), "      vertex {} {} {}\n", float(p[0]), float(p[1]), float(p[2]));
    }
    buffer += "    endloop\n  endfacet\n";
    if (buffer.size() > (1u << 20)) {
      ok = ok && std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
      buffer.clear();
    }
  }
  buffer += "endsolid torus\n";
  ok = ok && std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
  return std::fclose(out) == 0 && ok;
}

/// A size field of /proc/self/status in KiB ("VmHWM:", "VmRSS:"), -1 when absent.
inline long ProcStatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
  return -1;
}

/// Runs this program again as `self args...` and collects what it writes to standard
/// output. False when it could not be started or did not exit with 0.
inline bool RunSelf(const std::string& self, const std::vector<std::string>& args, std::string* out) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(self.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  out->clear();
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// "1000000,5000000" as numbers.
inline std::vector<long> ParseCounts(const std::string& list) {
  std::vector<long> counts;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    counts.push_back(std::atol(list.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  return counts;
}

/// The path of this program, "" when it cannot be found.
inline std::string SelfPath() {
  char path[4096];
  const ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
  if (len <= 0) return "";
  path[len] = '\0';
  return path;
}

/// One generated file of a loading benchmark.
struct TorusFile {
  const char* name;  // "OBJ", "OFF", "PLY ascii", "PLY binary", "STL", "STL ascii", "SMF", "M"
  std::string path;
  bool peers;  // assimp and OpenMesh read this format
};

/// Writes a closed torus of about `triangles` triangles (2 nu nv with nu = 2 nv) into
/// `dir` as OBJ, OFF, PLY ascii, PLY binary, binary and ASCII STL, SMF and M, and leaves it in `torus`. False (with
/// a line on standard error) when a file could not be written.
inline bool WriteTorusFiles(long triangles, const std::string& dir, Mesh& torus, std::vector<TorusFile>* files) {
  const int nv = std::max(3, int(std::lround(std::sqrt(double(triangles) / 4))));
  const int nu = std::max(3, int(std::lround(double(triangles) / (2.0 * nv))));
  MakeTorusMesh(torus, nu, nv);
  const std::string base = fmt::format("{}/torus-{}", dir, torus.faceCount);
  *files = {{"OBJ", base + ".obj", true},
            {"OFF", base + ".off", true},
            {"PLY ascii", base + ".ply", true},
            {"PLY binary", base + "-binary.ply", true},
            {"STL", base + ".stl", true},
            {"STL ascii", base + "-ascii.stl", true},
            {"SMF", base + ".smf", false},
            {"M", base + ".m", false}};
  for (const TorusFile& f : *files) {
    FileReport report;
    const std::string name = f.name;
    const bool ok = name == "PLY binary"  ? WriteBinaryPly(torus, f.path)
                    : name == "STL ascii" ? WriteAsciiStl(torus, f.path)
                                          : torus.Save(f.path.c_str(), &report) == 1;
    if (!ok) {
      std::fprintf(stderr, "cannot write %s: %s\n", f.path.c_str(), report.message.c_str());
      return false;
    }
  }
  return true;
}
