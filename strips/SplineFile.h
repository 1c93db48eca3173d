// The spline file: one B-spline surface, the sampling tolerance and the segments whose
// curves bound the strips, as whitespace-separated numbers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BSplineSurface.h"

struct SplineSegment {
  ParamPoint start;
  ParamPoint end;
};

struct SplineData {
  long degreeU = 0, knotCountU = 0, controlCountU = 0;
  std::vector<double> knotsU;
  long degreeV = 0, knotCountV = 0, controlCountV = 0;
  std::vector<double> knotsV;
  std::vector<SpacePoint> controlPoints;  // v index fastest
  double tolerance = 0;
  long segmentCount = 0;
  std::vector<SplineSegment> segments;
};

enum class SplineRead { Ok, CannotOpen, Malformed };

/// Reads a spline file and builds its surface. Every field is checked before anything
/// depends on it: numbers that cannot be read or are not finite, a file that ends early,
/// degrees and counts below 1 or larger than the rest of the file can hold, degrees above 30, too few
/// knots, knots that decrease or are not clamped, too few control points for the degree,
/// a tolerance that is not greater than 0, and segment ends outside the domain. On
/// Malformed, *message is one line (without line end) naming the file, the line where it
/// helps, and the field.
SplineRead ReadSplineFile(const char* path, SplineData& data, std::unique_ptr<CB_Spline_Surface>* surface,
                          std::string* message);

/// The same for a text already in memory; `path` only names it in messages.
SplineRead ParseSplineText(const char* path, const std::string& text, SplineData& data,
                           std::unique_ptr<CB_Spline_Surface>* surface, std::string* message);
