/*
 * Turns the text of a spline file into a checked SplineData and a built CB_Spline_Surface, or into
 * one line saying what is wrong. ReadSplineFile loads the bytes and hands them to ParseSplineText,
 * which pulls the fields in file order through one Reader; that Reader holds the token position,
 * the current line and the caller's message. Each stage leans on the ones before it: counts are
 * bounded before arrays are sized, knots are checked before the surface is built, and segments are
 * tested against the built surface's domain. The first failure writes the message and ends the
 * read.
 */
#include "SplineFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "Numbers.h"
#include "ShownText.h"
#include "TokenReader.h"

namespace {

// 2^28 is 268435456, so even three coordinates per point (805306368) or four numbers per segment
// (1073741824) stay below the largest 32-bit int, 2147483647.
constexpr long kLargestCount = 1L << 28;  // keeps every index of the surface within int
// Every evaluation costs in the order of degree^2 operations; no design surface needs
// more, and a file that claims a degree in the thousands would stall every solve.
constexpr long kHighestDegree = 30;

using L = SplineLimits;

// Caps the quoted part of a token near 24 bytes, so that a very long token cannot swamp a one-line
// message; ShownText marks the cut with "...".
std::string Shown(std::string_view token) { return ShownText(token, 24); }

/// A limit as the help text writes it: a power of ten as "1e30", "1e-12".
std::string Limit(double x) {
  // x must be above 0 for the logarithm. 1e30 gives e = 30 and prints as "1e30", where {:g} alone
  // would print "1e+30"; a value that is not exactly the computed power falls through to {:g}.
  const int e = int(std::lround(std::log10(x)));
  if (std::pow(10.0, e) == x) return fmt::format("1e{}", e);
  return fmt::format("{:g}", x);
}

// Token source and error reporter in one. Methods that return bool give false once a message has
// been written, so callers can pass a failure straight up; AtEnd is the exception, writing no
// message and leaving that to its caller.
class Reader {
 public:
  Reader(const char* path, const std::string& text, std::string* message)
      : m_path(ShownText(path)), m_tokens(text.data(), text.data() + text.size()), m_message(message) {}

  // The line of the token last read by Long or Real. A caller that wants to name an earlier field
  // later on must save this value before reading further.
  long Line() const { return m_line; }
  // Used as an upper bound on how many tokens the rest of the text can hold, which lets a count be
  // refused before memory is set aside for it.
  long long MaxTokens() const { return m_tokens.MaxTokens(); }

  // Pass withLine = false where no single line is to blame, such as a file that ends early or a
  // defect of the whole control net.
  bool Fail(const std::string& field, const std::string& what, bool withLine = true) {
    return FailAt(withLine ? m_line : 0, field, what);
  }
  /// The message for a field read on `line` (0: no line).
  bool FailAt(long line, const std::string& field, const std::string& what) {
    // A null message pointer is allowed: the caller then gets only the verdict.
    if (m_message)
      *m_message = line > 0 ? fmt::format("{}: line {}: {}: {}", m_path, line, field, what)
                            : fmt::format("{}: {}: {}", m_path, field, what);
    // The constant false lets a check report and fail in one statement, "return r.Fail(...)".
    return false;
  }

  bool Long(const std::string& field, long* out) {
    std::string_view t;
    if (!m_tokens.Next(&t, &m_line)) return Fail(field, "the file ends before this field", false);
    if (!ParseWholeLong(t, out)) return Fail(field, fmt::format("cannot read \"{}\" as an integer", Shown(t)));
    return true;
  }

  /// Value `index` (0-based) of `count` values of the field, at most `largest` in
  /// magnitude.
  bool Real(const std::string& field, long index, long count, double largest, double* out) {
    std::string_view t;
    if (!m_tokens.Next(&t, &m_line)) {
      // A lone field such as the tolerance is read with count 1 and gets the plain wording; only
      // lists say how many values were found.
      if (count <= 1) return Fail(field, "the file ends before this field", false);
      return Fail(field, fmt::format("the file ends after {} of {} values", index, count), false);
    }
    // The index is 0-based but messages count from 1: index 4 of 12 reads "value 5 of 12: ".
    const std::string which = count > 1 ? fmt::format("value {} of {}: ", index + 1, count) : std::string();
    if (!ParseWholeDouble(t, out)) return Fail(field, which + fmt::format("cannot read \"{}\" as a number", Shown(t)));
    // Must come before the magnitude test, because a NaN compares false with any limit and would
    // pass it.
    if (!std::isfinite(*out)) return Fail(field, which + fmt::format("\"{}\" is not a finite number", Shown(t)));
    if (std::fabs(*out) > largest)
      return Fail(field, which + fmt::format("{} is beyond {}, the largest magnitude accepted", Shown(t), Limit(largest)));
    return true;
  }

  /// A count or degree, at least 1.
  bool Positive(const std::string& field, long* out) {
    if (!Long(field, out)) return false;
    if (*out < 1) return Fail(field, fmt::format("{} is below 1", *out));
    return true;
  }

  /// A count of values still to come, each `width` numbers wide, that the rest of the
  /// file must be able to hold.
  bool Fits(const std::string& field, long count, long width) {
    // With 100 tokens left and a width of 4 there is room for 25, so a count of 26 is refused.
    // Callers run this before resizing, so a false count in a small file cannot cause a huge
    // allocation.
    const long long room = MaxTokens() / width;
    if (count > room || count > kLargestCount)
      return Fail(field, fmt::format("{} announced, but the rest of the file holds at most {}", count,
                                     std::min<long long>(room, kLargestCount)));
    return true;
  }

  /// True when the file holds nothing more (blank lines and comments aside); otherwise
  /// the line and the first token of what follows.
  bool AtEnd(long* line, std::string* token) {
    std::string_view t;
    // Finding no token is the success here. The line goes to the caller's variable, not m_line,
    // and both outputs are meant for use only when the result is false.
    if (!m_tokens.Next(&t, line)) return true;
    *token = Shown(t);
    return false;
  }

 private:
  // Already escaped by the constructor, so messages insert it as it is.
  std::string m_path;
  TokenReader m_tokens;
  std::string* m_message;
  long m_line = 1;
};

/// Reads degree, knot count, control-point count and the knots of one direction, with
/// the line of every knot.
bool ReadDirection(Reader& r, const char* dir, long* degree, long* knotCount, long* controlCount,
                   std::vector<double>& knots, std::vector<long>& lines) {
  const std::string d = dir;
  if (!r.Positive("degree" + d, degree)) return false;
  // Besides limiting the cost of evaluation, this keeps the later conversion of the degree to int
  // and the sums with it small.
  if (*degree > kHighestDegree)
    return r.Fail("degree" + d, fmt::format("{} is above {}, the highest degree accepted", *degree, kHighestDegree));
  if (!r.Positive("knotCount" + d, knotCount)) return false;
  // Reading controlCount moves the reader's line on, but a shortage of knots is found only after
  // that and should point at the knotCount line.
  const long knotLine = r.Line();
  if (!r.Fits("knotCount" + d, *knotCount, 1)) return false;
  if (!r.Positive("controlCount" + d, controlCount)) return false;
  // Bounded before it enters the sum below, which therefore stays near 2^28.
  if (*controlCount > kLargestCount) return r.Fail("controlCount" + d, fmt::format("{} is too large", *controlCount));
  if (*controlCount < *degree + 1)
    return r.Fail("controlCount" + d, fmt::format("{} control points are too few for degree {} (at least {} needed)",
                                                  *controlCount, *degree, *degree + 1));
  // Degree 3 with 5 control points needs 3 + 5 + 1 = 9 knots. More than that is accepted: the
  // surplus is read and its magnitude checked, but CheckKnotSpans looks only at the first 9.
  const long needed = *degree + *controlCount + 1;
  if (*knotCount < needed)
    return r.FailAt(knotLine, "knotCount" + d,
                    fmt::format("{} knots are fewer than degree{} + controlCount{} + 1 = {}", *knotCount, d, d, needed));
  // Both vectors keep the same length and order, so an index reported for a knot also finds its
  // line.
  knots.resize(std::size_t(*knotCount));
  lines.resize(std::size_t(*knotCount));
  for (long k = 0; k < *knotCount; ++k) {
    if (!r.Real("knots" + d, k, *knotCount, L::kLargestKnot, &knots[std::size_t(k)])) return false;
    lines[std::size_t(k)] = r.Line();
  }
  return true;
}

/// The sentence for a defect of the knots or the net that CB_Spline_Surface::Check found.
std::string DescribeDefect(const SplineCheck& check, const SplineData& f) {
  const std::string d = check.direction == 1 ? "V" : "U";
  const long degree = check.direction == 1 ? f.degreeV : f.degreeU;
  const long count = check.direction == 1 ? f.controlCountV : f.controlCountU;
  const std::vector<double>& K = check.direction == 1 ? f.knotsV : f.knotsU;
  // A negative index would turn into an enormous size_t, so it is raised to 0 before it is used to
  // look up a knot.
  const std::size_t at = std::size_t(std::max(0L, check.index));
  switch (check.defect) {
    case SplineDefect::KnotsDecrease:
      // Messages number knots from 1, hence at + 1. K[at - 1] relies on the index naming the later
      // knot of the decreasing pair, which is at least 1.
      return fmt::format("knot {} ({}) is smaller than the knot before it ({})", at + 1, K[at], K[at - 1]);
    case SplineDefect::KnotsNotClamped:
      // An index equal to the degree means the start is not clamped; otherwise the end is named.
      // For degree 3 and 5 control points that is knots 6 to 9, the last 4 of the 9 used.
      return check.index == degree
                 ? fmt::format("not clamped: the first degree{} + 1 = {} knots must be equal", d, degree + 1)
                 : fmt::format("not clamped: knots {} to {} (the last degree{} + 1 of the {} used) must be equal",
                               count + 1, degree + count + 1, d, degree + count + 1);
    case SplineDefect::EmptyDomain:
      return fmt::format("the {} knots used are all equal ({}): they span no interval", degree + count + 1, K[0]);
    case SplineDefect::EndKnotRepeated:
      // An end knot at index 0 repeated 5 times with degree 3 reads "knots 1 to 5", against the 4
      // allowed.
      return fmt::format("knots {} to {} repeat the {} knot ({}) {} times, more than degree{} + 1 = {}: a basis "
                         "function would have no span",
                         at + 1, at + std::size_t(check.count), check.index == 0 ? "first" : "last", K[at],
                         check.count, d, degree + 1);
    case SplineDefect::InteriorKnotRepeated:
      return fmt::format("knots {} to {} repeat an interior knot ({}) {} times, more than degree{} = {}: the surface "
                         "would fall apart there",
                         at + 1, at + std::size_t(check.count), K[at], check.count, d, degree);
    default: return DescribeSplineCheck(check);
  }
}

/// Checks of one direction's knots against the limits: the domain wide enough, every
/// span that is not empty wide enough for doubles to tell its ends apart.
bool CheckKnotSpans(Reader& r, const char* dir, long degree, long count, const std::vector<double>& K,
                    const std::vector<long>& lines) {
  const std::string d = dir;
  // Index of the last knot in use, 8 for degree 3 and 5 control points; surplus knots after it are
  // ignored.
  const std::size_t last = std::size_t(degree + count);
  if (!(K[last] - K[0] >= L::kNarrowestDomain))
    return r.FailAt(lines[0], "knots" + d,
                    fmt::format("the domain from {} to {} is narrower than {}, the narrowest accepted", K[0], K[last],
                                Limit(L::kNarrowestDomain)));
  // CheckKnots has already established that the knots do not decrease, so the largest magnitude
  // sits at one of the two ends: for knots from -5 to 2 it is 5.
  const double largest = std::max(std::fabs(K[0]), std::fabs(K[last]));
  for (std::size_t k = 1; k <= last; ++k) {
    const double span = K[k] - K[k - 1];
    // A span of 0 is a repeated knot and is allowed here. The bound is relative: with a largest
    // knot of 1000, a span must be at least 1e-9.
    if (span > 0 && !(span >= L::kFinestKnotSpan * largest))
      return r.FailAt(lines[k], "knots" + d,
                      fmt::format("knot {} ({}) lies only {:g} beyond the knot before it: a span that is not empty "
                                  "must be at least {} of the largest knot ({})",
                                  k + 1, K[k], span, Limit(L::kFinestKnotSpan), largest));
  }
  return true;
}

/// Area of the surface from a grid of its points.
double ApproximateArea(const CB_Spline_Surface& s) {
  constexpr int kCells = 32;
  // 33 x 33 points bound the 32 x 32 cells, stored with j fastest, so point (i, j) is at i * 33 +
  // j. The domain holds the u range in [0] and [1] and the v range in [2] and [3].
  std::vector<SpacePoint> grid(std::size_t((kCells + 1) * (kCells + 1)));
  for (int i = 0; i <= kCells; ++i)
    for (int j = 0; j <= kCells; ++j)
      grid[std::size_t(i * (kCells + 1) + j)] =
          s.Evaluate(s.domain[0] + (s.domain[1] - s.domain[0]) * i / kCells,
                     s.domain[2] + (s.domain[3] - s.domain[2]) * j / kCells);
  double area = 0;
  for (int i = 0; i < kCells; ++i)
    for (int j = 0; j < kCells; ++j) {
      // a, b, c, e go round the cell, which is split along a-c into two triangles. Each adds half
      // the length of a cross product, never negative, so folded parts of the surface cannot
      // cancel out.
      const SpacePoint& a = grid[std::size_t(i * (kCells + 1) + j)];
      const SpacePoint& b = grid[std::size_t((i + 1) * (kCells + 1) + j)];
      const SpacePoint& c = grid[std::size_t((i + 1) * (kCells + 1) + j + 1)];
      const SpacePoint& e = grid[std::size_t(i * (kCells + 1) + j + 1)];
      area += 0.5 * Length(Cross(Sub(b, a), Sub(c, a))) + 0.5 * Length(Cross(Sub(c, a), Sub(e, a)));
    }
  return area;
}

/// Checks of the net and the surface against the limits: its size, the bounds of the
/// partial derivatives, its area.
bool CheckSurface(Reader& r, const SplineData& f, const CB_Spline_Surface& s) {
  // f.size must already be set by ReadControlPoints. This test and those below are written as
  // !(good), so that a NaN is refused as well.
  if (!(f.size >= L::kSmallestSize))
    return r.Fail("controlPoints",
                  fmt::format("the control net is only {:g} across (the diagonal of its bounding box), less than {}",
                              f.size, Limit(L::kSmallestSize)),
                  false);
  const struct {
    const char* order;
    double steepest, limit;
  } partials[] = {{"first", s.Steepest_First_Partial(), L::kSteepestFirst},
                  {"second", s.Steepest_Second_Partial(), L::kSteepestSecond}};
  for (const auto& d : partials)
    if (!(d.steepest <= d.limit))
      return r.Fail("controlPoints",
                    fmt::format("the surface's {} partial derivatives reach {:g}, beyond {}, the largest the "
                                "computation carries (control points far apart for the knot spans between them)",
                                d.order, d.steepest, Limit(d.limit)),
                    false);
  const double area = ApproximateArea(s);
  // Scaling by the squared size makes the test independent of units: a net 10 across needs an area
  // above 1e-12 * 100 = 1e-10.
  if (!(area > L::kLeastArea * f.size * f.size))
    return r.Fail("controlPoints",
                  fmt::format("the surface has no area (about {:g} for a control net {:g} across): its points lie on "
                              "a line or coincide",
                              area, f.size),
                  false);
  return true;
}

/// Reads the control net, after checking that the rest of the file can hold the points
/// the counts announce; sets f.size and the largest coordinate's magnitude.
bool ReadControlPoints(Reader& r, SplineData& f, double* largest) {
  // Dividing rather than multiplying avoids an overflow, and the product is formed only once the
  // first test has bounded it. With 100 tokens left there is room for 33 points; for 5 in u, 33 /
  // 5 = 6, so 7 in v is refused. controlCountU is at least 1 by now, so the division is valid.
  if (f.controlCountV > r.MaxTokens() / 3 / f.controlCountU || f.controlCountU * f.controlCountV > kLargestCount)
    return r.Fail("controlPoints",
                  fmt::format("{} x {} points announced, but the rest of the file holds at most {} points",
                              f.controlCountU, f.controlCountV, std::min<long long>(r.MaxTokens() / 3, kLargestCount)),
                  false);
  const long points = f.controlCountU * f.controlCountV;
  f.controlPoints.resize(std::size_t(points));
  // An inside-out box, so that the first point sets both corners.
  SpacePoint lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (long k = 0; k < points; ++k) {
    SpacePoint& p = f.controlPoints[std::size_t(k)];
    double* c[3] = {&p.x, &p.y, &p.z};
    // Values are numbered through the whole net: the y of the third point is index 3 * 2 + 1 = 7
    // and is reported as value 8.
    for (int a = 0; a < 3; ++a)
      if (!r.Real("controlPoints", 3 * k + a, 3 * points, L::kLargestCoordinate, c[a])) return false;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    *largest = std::max({*largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  }
  f.size = Length(Sub(hi, lo));
  return true;
}

/// The knots as the surface sees them: clamped, non-decreasing, spanning an interval, no
/// knot repeated too often; then against the limits (CheckKnotSpans).
bool CheckKnots(Reader& r, const SplineData& f, const std::vector<long>& linesU, const std::vector<long>& linesV) {
  // The narrowing to int loses nothing: ReadDirection has held degrees to 30 and control counts to
  // 2^28.
  const SplineCheck check = CB_Spline_Surface::Check(f.controlPoints.data(), int(f.degreeU), int(f.degreeV),
                                                     int(f.controlCountU), int(f.controlCountV), f.knotsU.data(),
                                                     f.knotsV.data());
  if (check.defect != SplineDefect::None) {
    const bool net = check.defect == SplineDefect::ControlPointNotFinite || check.defect == SplineDefect::TooManyControlPoints;
    const std::vector<long>& lines = check.direction == 1 ? linesV : linesU;
    const long line = !net && check.index >= 0 ? lines[std::size_t(check.index)] : 0;
    r.FailAt(line, net ? "controlPoints" : check.direction == 1 ? "knotsV" : "knotsU", DescribeDefect(check, f));
    return false;
  }
  // V is examined only if U passes, so just one message is written.
  return CheckKnotSpans(r, "U", f.degreeU, f.controlCountU, f.knotsU, linesU) &&
         CheckKnotSpans(r, "V", f.degreeV, f.controlCountV, f.knotsV, linesV);
}

/// Reads the tolerance: greater than 0, and not finer than doubles resolve at the largest
/// coordinate.
bool ReadTolerance(Reader& r, SplineData& f, double largest) {
  if (!r.Real("tolerance", 0, 1, L::kLargestTolerance, &f.tolerance)) return false;
  if (!(f.tolerance > 0)) {
    r.Fail("tolerance", fmt::format("{} is not greater than 0", f.tolerance));
    return false;
  }
  // The bound grows with the coordinates: for a largest coordinate of 1000 the tolerance must be
  // at least 1e-11 * 1000 = 1e-8. largest has to come from ReadControlPoints on the same data.
  if (!(f.tolerance >= L::kFinestTolerance * largest)) {
    r.Fail("tolerance", fmt::format("{:g} is finer than doubles resolve on this surface: at least {} of the largest "
                                    "coordinate ({:g}) is needed",
                                    f.tolerance, Limit(L::kFinestTolerance), largest));
    return false;
  }
  return true;
}

/// Reads the segment count and the segments (each end inside the surface's domain), and
/// checks that nothing but blank lines and comments follows them.
bool ReadSegments(Reader& r, SplineData& f, const CB_Spline_Surface& built) {
  // Four numbers per segment: u and v of the start, then of the end. Fits runs only on a count
  // known to be positive, and before the vectors below are sized by it.
  if (!r.Positive("segmentCount", &f.segmentCount) || !r.Fits("segmentCount", f.segmentCount, 4)) return false;
  if (f.segmentCount < 2) {
    r.Fail("segmentCount", "1 segment is too few: the strips lie between consecutive curves, so at least 2 are needed");
    return false;
  }
  // Saved because the reads below move the line on, while the message about trailing text refers
  // back to the count.
  const long countLine = r.Line();
  f.segments.resize(std::size_t(f.segmentCount));
  f.segmentLines.resize(std::size_t(f.segmentCount));
  for (long k = 0; k < f.segmentCount; ++k) {
    SplineSegment& s = f.segments[std::size_t(k)];
    double* values[4] = {&s.start.u, &s.start.v, &s.end.u, &s.end.v};
    for (int c = 0; c < 4; ++c) {
      if (!r.Real("segments", 4 * k + c, 4 * f.segmentCount, L::kLargestKnot, values[c])) return false;
      // Taken right after the first number, since a segment may be spread over several lines.
      if (c == 0) f.segmentLines[std::size_t(k)] = r.Line();
    }
    for (const ParamPoint* p : {&s.start, &s.end})
      if (!built.In_Domain(p->u, p->v)) {
        // The line reported here is that of the segment's last number, as all four are read before
        // the ends are tested.
        r.Fail("segments", fmt::format("segment {} {} at ({}, {}), outside the surface's domain [{}, {}] x [{}, {}]",
                                       k + 1, p == &s.start ? "starts" : "ends", p->u, p->v, built.domain[0],
                                       built.domain[1], built.domain[2], built.domain[3]));
        return false;
      }
  }
  long line = 0;
  std::string more;
  // If segmentCount says 3 but four segments are written, the 13th number is the one quoted.
  if (!r.AtEnd(&line, &more)) {
    r.FailAt(line, "segments",
             fmt::format("\"{}\" follows the last of the {} segments that segmentCount (line {}) announces: only "
                         "blank lines and lines starting with # may follow (is the count right?)",
                         more, f.segmentCount, countLine));
    return false;
  }
  return true;
}

}  // namespace

// The arguments fill the placeholders purely by position, so a limit added to or moved within the
// text needs the same change in the list. The values come from SplineLimits, which keeps the help
// in step with the checks.
std::string SplineLimitsHelp() {
  return fmt::format(
      "Numbers the computation cannot carry are refused (their squares, fourth powers and\n"
      "the products of the surface's metric must stay within the range of doubles, about\n"
      "1e-308 to 1e308, and doubles must tell them apart):\n"
      "  coordinates at most {} in magnitude; the control net at least {} across\n"
      "  (the diagonal of its bounding box); knots at most {} in magnitude, the domain at\n"
      "  least {} wide in u and in v, each knot span that is not empty at least {} of\n"
      "  the largest knot; the surface's first partial derivatives (bounded by the control\n"
      "  points' differences over the knot spans) at most {}, its second at most {};\n"
      "  the tolerance at most {} and at least {} of the largest coordinate; the\n"
      "  first and the last knot at most degree + 1 times, an interior knot at most degree\n"
      "  times; a surface with an area of at least {} of its control net's size squared.\n",
      Limit(L::kLargestCoordinate), Limit(L::kSmallestSize), Limit(L::kLargestKnot), Limit(L::kNarrowestDomain), Limit(L::kFinestKnotSpan),
      Limit(L::kSteepestFirst), Limit(L::kSteepestSecond), Limit(L::kLargestTolerance), Limit(L::kFinestTolerance), Limit(L::kLeastArea));
}

// On a failure f may be partly filled, while *surface is left untouched.
SplineRead ParseSplineText(const char* path, const std::string& text, SplineData& f,
                           std::unique_ptr<CB_Spline_Surface>* surface, std::string* message) {
  Reader r(path, text, message);
  std::vector<long> linesU, linesV;
  if (!ReadDirection(r, "U", &f.degreeU, &f.knotCountU, &f.controlCountU, f.knotsU, linesU))
    return SplineRead::Malformed;
  if (!ReadDirection(r, "V", &f.degreeV, &f.knotCountV, &f.controlCountV, f.knotsV, linesV))
    return SplineRead::Malformed;
  // Starts at 0 because ReadControlPoints only ever raises it; ReadTolerance then uses the result.
  double largest = 0;
  if (!ReadControlPoints(r, f, &largest) || !CheckKnots(r, f, linesU, linesV)) return SplineRead::Malformed;
  // Built only after CheckKnots has passed these same arguments through Check; the code below
  // dereferences the result at once.
  auto built = CB_Spline_Surface::Create(f.controlPoints.data(), int(f.degreeU), int(f.degreeV),
                                         int(f.controlCountU), int(f.controlCountV), f.knotsU.data(),
                                         f.knotsV.data());
  if (!CheckSurface(r, f, *built)) return SplineRead::Malformed;
  if (!ReadTolerance(r, f, largest) || !ReadSegments(r, f, *built)) return SplineRead::Malformed;
  // With a null surface pointer the text is still fully checked and the built surface is
  // discarded; otherwise ownership passes to the caller.
  if (surface) *surface = std::move(built);
  return SplineRead::Ok;
}

SplineRead ReadSplineFile(const char* path, SplineData& data, std::unique_ptr<CB_Spline_Surface>* surface,
                          std::string* message) {
  std::FILE* fp = std::fopen(path, "rb");
  if (!fp) {
    // Unlike the messages for Malformed, those for CannotOpen give the bare reason without the
    // path.
    if (message) *message = std::strerror(errno);
    return SplineRead::CannotOpen;
  }
  std::string text;
  bool failed = false;
  int error = 0;
  try {
    char chunk[1 << 16];
    while (true) {
      const std::size_t got = std::fread(chunk, 1, sizeof chunk, fp);
      text.append(chunk, got);
      // A short read means either the end of the file or an error, and ferror tells which. errno
      // is saved here because the fclose below may change it. A file of exactly 65536 bytes takes
      // a second read, which returns 0.
      if (got < sizeof chunk) {
        failed = std::ferror(fp) != 0;
        error = errno;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // This path returns early, so it closes the file itself; the ordinary path closes it after the
    // loop.
    std::fclose(fp);
    if (message) *message = fmt::format("{}: the file is too large to read", ShownText(path));
    return SplineRead::Malformed;
  }
  std::fclose(fp);
  if (failed) {  // e.g. a directory
    if (message) *message = error == EISDIR ? "it is a directory" : std::strerror(error);
    return SplineRead::CannotOpen;
  }
  return ParseSplineText(path, text, data, surface, message);
}
