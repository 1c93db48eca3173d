// Small helpers for the timing programs: wall-clock timing, medians, peak memory, and a
// generator for closed triangle meshes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

inline double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

/// Peak resident memory of this process so far, in MiB (VmHWM).
inline double PeakMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

/// Resets the peak to the current resident size (Linux 4.0 and later).
inline void ResetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

/// A closed torus of rings x segments quadrilaterals split into 2 triangles each.
struct TorusMesh {
  std::vector<double> xyz;  // 3 per vertex
  std::vector<int> tri;     // 3 per triangle, 0-based
};

inline TorusMesh MakeTorus(int rings, int segments) {
  TorusMesh t;
  t.xyz.reserve(std::size_t(rings) * segments * 3);
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const double a = 2 * M_PI * i / rings, b = 2 * M_PI * j / segments;
      const double r = 1 + 0.35 * std::cos(b);
      t.xyz.push_back(r * std::cos(a));
      t.xyz.push_back(r * std::sin(a));
      t.xyz.push_back(0.35 * std::sin(b));
    }
  t.tri.reserve(std::size_t(rings) * segments * 6);
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const int a = i * segments + j, b = ((i + 1) % rings) * segments + j;
      const int c = ((i + 1) % rings) * segments + (j + 1) % segments, d = i * segments + (j + 1) % segments;
      t.tri.insert(t.tri.end(), {a, b, c, a, c, d});
    }
  return t;
}
