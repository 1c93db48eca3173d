#include "SplineFile.h"

#include <cmath>
#include <cstdio>
#include <new>

#include <fmt/format.h>

#include "Numbers.h"
#include "TokenReader.h"

namespace {

constexpr long kLargestCount = 1L << 28;  // keeps every index of the surface within int
// Every evaluation costs in the order of degree^2 operations; no design surface needs
// more, and a file that claims a degree in the thousands would stall every solve.
constexpr long kHighestDegree = 30;

std::string Shown(std::string_view token) {
  if (token.size() <= 24) return std::string(token);
  return std::string(token.substr(0, 24)) + "...";
}

class Reader {
 public:
  Reader(const char* path, const std::string& text, std::string* message)
      : m_path(path), m_tokens(text.data(), text.data() + text.size()), m_message(message) {}

  long Line() const { return m_line; }
  long long MaxTokens() const { return m_tokens.MaxTokens(); }

  bool Fail(const std::string& field, const std::string& what, bool withLine = true) {
    return FailAt(withLine ? m_line : 0, field, what);
  }
  /// The message for a field read on `line` (0: no line).
  bool FailAt(long line, const std::string& field, const std::string& what) {
    if (m_message)
      *m_message = line > 0 ? fmt::format("{}: line {}: {}: {}", m_path, line, field, what)
                            : fmt::format("{}: {}: {}", m_path, field, what);
    return false;
  }

  bool Long(const std::string& field, long* out) {
    std::string_view t;
    if (!m_tokens.Next(&t, &m_line)) return Fail(field, "the file ends before this field", false);
    if (!ParseWholeLong(t, out)) return Fail(field, fmt::format("cannot read \"{}\" as an integer", Shown(t)));
    return true;
  }

  /// Value `index` (0-based) of `count` values of the field.
  bool Real(const std::string& field, long index, long count, double* out) {
    std::string_view t;
    if (!m_tokens.Next(&t, &m_line)) {
      if (count <= 1) return Fail(field, "the file ends before this field", false);
      return Fail(field, fmt::format("the file ends after {} of {} values", index, count), false);
    }
    const std::string which = count > 1 ? fmt::format("value {} of {}: ", index + 1, count) : std::string();
    if (!ParseWholeDouble(t, out)) return Fail(field, which + fmt::format("cannot read \"{}\" as a number", Shown(t)));
    if (!std::isfinite(*out)) return Fail(field, which + fmt::format("\"{}\" is not a finite number", Shown(t)));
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
    const long long room = MaxTokens() / width;
    if (count > room || count > kLargestCount)
      return Fail(field, fmt::format("{} announced, but the rest of the file holds at most {}", count,
                                     std::min<long long>(room, kLargestCount)));
    return true;
  }

 private:
  const char* m_path;
  TokenReader m_tokens;
  std::string* m_message;
  long m_line = 1;
};

/// Reads degree, knot count, control-point count and the knots of one direction.
bool ReadDirection(Reader& r, const char* dir, long* degree, long* knotCount, long* controlCount,
                   std::vector<double>& knots) {
  const std::string d = dir;
  if (!r.Positive("degree" + d, degree)) return false;
  if (*degree > kHighestDegree)
    return r.Fail("degree" + d, fmt::format("{} is above {}, the highest degree accepted", *degree, kHighestDegree));
  if (!r.Positive("knotCount" + d, knotCount)) return false;
  const long knotLine = r.Line();
  if (!r.Fits("knotCount" + d, *knotCount, 1)) return false;
  if (!r.Positive("controlCount" + d, controlCount)) return false;
  if (*controlCount > kLargestCount) return r.Fail("controlCount" + d, fmt::format("{} is too large", *controlCount));
  if (*controlCount < *degree + 1)
    return r.Fail("controlCount" + d, fmt::format("{} control points are too few for degree {} (at least {} needed)",
                                                  *controlCount, *degree, *degree + 1));
  const long needed = *degree + *controlCount + 1;
  if (*knotCount < needed)
    return r.FailAt(knotLine, "knotCount" + d,
                    fmt::format("{} knots are fewer than degree{} + controlCount{} + 1 = {}", *knotCount, d, d, needed));
  knots.resize(std::size_t(*knotCount));
  for (long k = 0; k < *knotCount; ++k)
    if (!r.Real("knots" + d, k, *knotCount, &knots[std::size_t(k)])) return false;
  return true;
}

}  // namespace

SplineRead ParseSplineText(const char* path, const std::string& text, SplineData& f,
                           std::unique_ptr<CB_Spline_Surface>* surface, std::string* message) {
  Reader r(path, text, message);
  if (!ReadDirection(r, "U", &f.degreeU, &f.knotCountU, &f.controlCountU, f.knotsU)) return SplineRead::Malformed;
  if (!ReadDirection(r, "V", &f.degreeV, &f.knotCountV, &f.controlCountV, f.knotsV)) return SplineRead::Malformed;

  if (f.controlCountV > r.MaxTokens() / 3 / f.controlCountU || f.controlCountU * f.controlCountV > kLargestCount) {
    r.Fail("controlPoints",
           fmt::format("{} x {} points announced, but the rest of the file holds at most {} points", f.controlCountU,
                       f.controlCountV, std::min<long long>(r.MaxTokens() / 3, kLargestCount)),
           false);
    return SplineRead::Malformed;
  }
  const long points = f.controlCountU * f.controlCountV;
  f.controlPoints.resize(std::size_t(points));
  for (long k = 0; k < points; ++k) {
    SpacePoint& p = f.controlPoints[std::size_t(k)];
    if (!r.Real("controlPoints", 3 * k, 3 * points, &p.x) || !r.Real("controlPoints", 3 * k + 1, 3 * points, &p.y) ||
        !r.Real("controlPoints", 3 * k + 2, 3 * points, &p.z))
      return SplineRead::Malformed;
  }

  // The knots as the surface sees them: clamped, non-decreasing, spanning an interval.
  SplineCheck check = CB_Spline_Surface::Check(f.controlPoints.data(), int(f.degreeU), int(f.degreeV),
                                               int(f.controlCountU), int(f.controlCountV), f.knotsU.data(),
                                               f.knotsV.data());
  if (check.defect != SplineDefect::None) {
    const std::string d = check.direction == 1 ? "V" : "U";
    const long degree = check.direction == 1 ? f.degreeV : f.degreeU;
    const long count = check.direction == 1 ? f.controlCountV : f.controlCountU;
    const std::vector<double>& K = check.direction == 1 ? f.knotsV : f.knotsU;
    std::string what;
    switch (check.defect) {
      case SplineDefect::KnotsDecrease:
        what = fmt::format("knot {} ({}) is smaller than the knot before it ({})", check.index + 1,
                           K[std::size_t(check.index)], K[std::size_t(check.index - 1)]);
        break;
      case SplineDefect::KnotsNotClamped:
        what = check.index == degree
                   ? fmt::format("not clamped: the first degree{} + 1 = {} knots must be equal", d, degree + 1)
                   : fmt::format("not clamped: knots {} to {} (the last degree{} + 1 of the {} used) must be equal",
                                 count + 1, degree + count + 1, d, degree + count + 1);
        break;
      case SplineDefect::EmptyDomain:
        what = fmt::format("the {} knots used are all equal ({}): they span no interval", degree + count + 1, K[0]);
        break;
      default: what = DescribeSplineCheck(check); break;
    }
    r.Fail(check.defect == SplineDefect::ControlPointNotFinite || check.defect == SplineDefect::TooManyControlPoints
               ? "controlPoints"
               : "knots" + d,
           what, false);
    return SplineRead::Malformed;
  }

  if (!r.Real("tolerance", 0, 1, &f.tolerance)) return SplineRead::Malformed;
  if (!(f.tolerance > 0)) {
    r.Fail("tolerance", fmt::format("{} is not greater than 0", f.tolerance));
    return SplineRead::Malformed;
  }
  if (!r.Positive("segmentCount", &f.segmentCount) || !r.Fits("segmentCount", f.segmentCount, 4))
    return SplineRead::Malformed;

  auto built = CB_Spline_Surface::Create(f.controlPoints.data(), int(f.degreeU), int(f.degreeV),
                                         int(f.controlCountU), int(f.controlCountV), f.knotsU.data(),
                                         f.knotsV.data());
  f.segments.resize(std::size_t(f.segmentCount));
  for (long k = 0; k < f.segmentCount; ++k) {
    SplineSegment& s = f.segments[std::size_t(k)];
    double* values[4] = {&s.start.u, &s.start.v, &s.end.u, &s.end.v};
    for (int c = 0; c < 4; ++c)
      if (!r.Real("segments", 4 * k + c, 4 * f.segmentCount, values[c])) return SplineRead::Malformed;
    for (const ParamPoint* p : {&s.start, &s.end})
      if (!built->In_Domain(p->u, p->v)) {
        r.Fail("segments", fmt::format("segment {} {} at ({}, {}), outside the surface's domain [{}, {}] x [{}, {}]",
                                       k + 1, p == &s.start ? "starts" : "ends", p->u, p->v, built->domain[0],
                                       built->domain[1], built->domain[2], built->domain[3]));
        return SplineRead::Malformed;
      }
  }
  if (surface) *surface = std::move(built);
  return SplineRead::Ok;
}

SplineRead ReadSplineFile(const char* path, SplineData& data, std::unique_ptr<CB_Spline_Surface>* surface,
                          std::string* message) {
  std::FILE* fp = std::fopen(path, "rb");
  if (!fp) return SplineRead::CannotOpen;
  std::string text;
  bool failed = false;
  try {
    char chunk[1 << 16];
    while (true) {
      const std::size_t got = std::fread(chunk, 1, sizeof chunk, fp);
      text.append(chunk, got);
      if (got < sizeof chunk) {
        failed = std::ferror(fp) != 0;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    std::fclose(fp);
    if (message) *message = fmt::format("{}: the file is too large to read", path);
    return SplineRead::Malformed;
  }
  std::fclose(fp);
  if (failed) return SplineRead::CannotOpen;  // e.g. a directory
  return ParseSplineText(path, text, data, surface, message);
}
