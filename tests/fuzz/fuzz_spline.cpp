// libFuzzer target for Ribbonize's spline file: the input is parsed as a spline file; when
// it is accepted, the surface is evaluated across its domain (points, derivatives and the
// Christoffel symbols) and one short geodesic is refined on it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Problem.h"
#include "SplineFile.h"
#include "SurfGeodesic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    SetProblemHandler([](const Problem&) {});  // degenerate surfaces report many messages
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  SplineData spline;
  std::unique_ptr<CB_Spline_Surface> surface;
  std::string message;
  const SplineRead r = ParseSplineText("fuzz.spl", text, spline, &surface, &message);
  if (r != SplineRead::Ok) {
    if (message.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const double u0 = surface->domain[0], u1 = surface->domain[1], v0 = surface->domain[2], v1 = surface->domain[3];
  double gamma[8];
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) {
      const double u = u0 + (u1 - u0) * i / 4, v = v0 + (v1 - v0) * j / 4;
      (void)surface->Evaluate(u, v);
      if (!surface->Christoffel(u, v, gamma)) std::abort();  // inside the domain it must answer
    }
  // A geodesic of six points along the first segment, refined (a small system, so that
  // each input stays quick).
  const ParamPoint a = spline.segments[0].start, b = spline.segments[0].end;
  ParamPoint points[6];
  for (int k = 0; k < 6; ++k) points[k] = {a.u + (b.u - a.u) * k / 5, a.v + (b.v - a.v) * k / 5};
  const int saved = Geodesic_Refine;
  Geodesic_Refine = 1;
  surface->Set_Segment(a, b);
  CSurf_Geodesic g(surface.get());
  g.Init_Points(6, points);
  Geodesic_Refine = saved;
  return 0;
}
