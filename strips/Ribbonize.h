// The console program: command line, spline file, curves, development run.
#pragma once

#include "BSplineSurface.h"
#include "Development.h"
#include "Speed.h"
#include "SplineFile.h"
#include "Unroll.h"

/// Where a whole run's time went (seconds), for the benchmark.
struct RibbonizeTimes {
  double reading = 0;    // the spline file and the surface
  double geodesics = 0;  // the middle curves
  int newtonSteps = 0;   // over all middle curves
  DevelopmentTimes development;
};

/// `Ribbonize [options] <spline file> <mesh file>`; returns the exit value: 0 done, -1
/// wrong command line, -2 spline file cannot be opened, -3 spline file malformed, -4 mesh
/// file cannot be written, -5 refinement stopped before reaching the threshold.
/// `speed` chooses how it computes; the output is the same.
int RibbonizeMain(int argc, const char* const* argv, const Console& console, RibbonizeTimes* times = nullptr,
                  const SpeedOptions& speed = SpeedOptions{});

/// The curves of a spline file in segment order: the first and the last segment as
/// straight parameter lines, the others as refined geodesics, each announced by the
/// progress line "i/n" on the console's error stream. With one segment, its line is
/// both the first and the last curve. With several threads the geodesics are solved at
/// once; the progress lines and any problems the solver reports come out in the same
/// order as one after the other, and the surface is left as the last solve leaves it.
CurveList MakeCurves(CB_Spline_Surface& surface, const SplineData& data, const Console& console,
                     RibbonizeTimes* times = nullptr, const SpeedOptions& speed = SpeedOptions{});

/// Every strip of a run laid flat (not yet laid out on a page), strip k with tag k.
std::vector<FlatStrip> FlatStripsOf(const Development& d);

/// The text of `Ribbonize --help`.
const char* RibbonizeHelp();
