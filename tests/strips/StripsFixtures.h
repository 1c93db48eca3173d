// Helpers for the Ribbonize tests: temporary folders, spline texts, captured runs and
// simple analytic surfaces.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Ribbonize.h"
#include "SurfGeodesic.h"
#include "SourcePaths.h"
#include "TestFiles.h"

namespace fixtures {

using ::ExamplePath;

using ::LinesOf;
using ::ReadFile;
using ::TempDir;

/// The two streams of a run, as text.
struct Captured {
  int status = 0;
  std::string out, err;
};

inline std::string Drain(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  std::fclose(f);
  return text;
}

inline Captured RunRibbonize(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"Ribbonize"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Captured c;
  c.status = RibbonizeMain(int(argv.size()), argv.data(), Console{out, err});
  c.out = Drain(out);
  c.err = Drain(err);
  return c;
}

/// Restores Geodesic_Refine.
struct RefineGuard {
  int saved = Geodesic_Refine;
  ~RefineGuard() { Geodesic_Refine = saved; }
};

/// The text of a spline file.
inline std::string SplineText(int p, const std::vector<double>& U, int q, const std::vector<double>& V,
                              const std::vector<std::vector<SpacePoint>>& net, double tolerance,
                              const std::vector<std::vector<double>>& segments) {
  std::string t = fmt::format("{} {} {}\n", p, U.size(), net.size());
  for (double k : U) t += fmt::format("{} ", k);
  t += fmt::format("\n{} {} {}\n", q, V.size(), net[0].size());
  for (double k : V) t += fmt::format("{} ", k);
  t += "\n";
  for (const auto& row : net) {
    for (const SpacePoint& c : row) t += fmt::format("{} {} {}  ", c.x, c.y, c.z);
    t += "\n";
  }
  t += fmt::format("{}\n{}\n", tolerance, segments.size());
  for (const auto& s : segments) t += fmt::format("{} {} {} {}\n", s[0], s[1], s[2], s[3]);
  return t;
}

/// A flat bilinear square 10 x 10 over [0, 1]^2 with the given tolerance and segments.
inline std::string SquareText(double tolerance, const std::vector<std::vector<double>>& segments) {
  return SplineText(1, {0, 0, 1, 1}, 1, {0, 0, 1, 1}, {{{0, 0, 0}, {0, 10, 0}}, {{10, 0, 0}, {10, 10, 0}}},
                    tolerance, segments);
}

/// S(u, v) = (u, v, 0) over [-100, 100]^2.
class PlaneSurface : public CPara_Surf {
 public:
  PlaneSurface() {
    domain[0] = domain[2] = -100;
    domain[1] = domain[3] = 100;
  }
  SpacePoint Evaluate(double u, double v) const override {
    const ParamPoint q = Clamp_To_Domain(u, v);
    return {q.u, q.v, 0};
  }
};

/// S(u, v) = (R cos u, R sin u, v): a circular cylinder of radius R.
class CylinderSurface : public CPara_Surf {
 public:
  explicit CylinderSurface(double R) : m_R(R) {
    domain[0] = -10, domain[1] = 10, domain[2] = -10, domain[3] = 10;
  }
  SpacePoint Evaluate(double u, double v) const override {
    const ParamPoint q = Clamp_To_Domain(u, v);
    return {m_R * std::cos(q.u), m_R * std::sin(q.u), q.v};
  }

 private:
  double m_R;
};

/// A curve with one sample per parameter point, the points evaluated on the surface.
inline SurfaceCurve CurveThrough(const CPara_Surf& surface, const std::vector<ParamPoint>& params) {
  SurfaceCurve c;
  c.surface = &surface;
  for (const ParamPoint& q : params) {
    const SpacePoint p = surface.Evaluate(q.u, q.v);
    c.samples.push_back(CurveSample{p.x, p.y, p.z, q.u, q.v, 0});
  }
  ComputeParameterLengths(c);
  return c;
}

}  // namespace fixtures
