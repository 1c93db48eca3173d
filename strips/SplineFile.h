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
  /// The size of the surface: the diagonal of the control net's bounding box.
  double size = 0;
  /// The line of each segment's first number, for messages.
  std::vector<long> segmentLines;
};

/// What the computation can carry: the reader refuses numbers beyond these, chosen so that
/// the squares and fourth powers of lengths and the products of the surface's metric stay
/// within the range of doubles (about 1e-308 to 1e308) and doubles can tell the values
/// apart. Explained in SplineLimitsHelp().
struct SplineLimits {
  static constexpr double kLargestCoordinate = 1e30;  // |x|, |y|, |z| of a control point
  static constexpr double kSmallestSize = 1e-30;      // the control net's bounding box diagonal
  static constexpr double kLargestKnot = 1e30;        // |knot|
  static constexpr double kNarrowestDomain = 1e-30;   // u_max - u_min, v_max - v_min
  static constexpr double kFinestKnotSpan = 1e-12;    // a span that is not empty, of the largest |knot|
  static constexpr double kSteepestFirst = 1e60;      // bound of |S_u|, |S_v|
  static constexpr double kSteepestSecond = 1e100;    // bound of |S_uu|, |S_uv|, |S_vv|
  static constexpr double kFinestTolerance = 1e-11;   // of the largest |coordinate|
  static constexpr double kLargestTolerance = 1e30;
  static constexpr double kLeastArea = 1e-12;  // of the squared size
};

/// The limits as the help text states them (lines of at most 88 characters).
std::string SplineLimitsHelp();

enum class SplineRead { Ok, CannotOpen, Malformed };

/// Reads a spline file and builds its surface. Every field is checked before anything
/// depends on it: numbers that cannot be read or are not finite, a file that ends early
/// or goes on after the last segment, degrees and counts below 1 or larger than the rest
/// of the file can hold, degrees above 30, too few knots, knots that decrease, are not
/// clamped or repeat too often, too few control points for the degree, fewer than two
/// segments, segment ends outside the domain, and numbers beyond SplineLimits (a surface
/// without area among them). A UTF-8 byte-order mark at the start and lines starting
/// with '#' are skipped. On Malformed, *message is one line (without line end) naming the
/// file, the line where it helps, and the field; on CannotOpen, the reason the file
/// cannot be read. Bytes that would not show as themselves are escaped in messages.
SplineRead ReadSplineFile(const char* path, SplineData& data, std::unique_ptr<CB_Spline_Surface>* surface,
                          std::string* message);

/// The same for a text already in memory; `path` only names it in messages.
SplineRead ParseSplineText(const char* path, const std::string& text, SplineData& data,
                           std::unique_ptr<CB_Spline_Surface>* surface, std::string* message);
