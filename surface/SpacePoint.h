// A point or vector in space, and the little vector arithmetic Ribbonize does with it.
#pragma once

#include <cmath>

/// A point (or vector) in space.
struct SpacePoint {
  double x = 0;
  double y = 0;
  double z = 0;
};

inline SpacePoint Sub(const SpacePoint& a, const SpacePoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double Dot(const SpacePoint& a, const SpacePoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SpacePoint Cross(const SpacePoint& a, const SpacePoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const SpacePoint& a) { return std::sqrt(Dot(a, a)); }
inline double Distance(const SpacePoint& a, const SpacePoint& b) { return Length(Sub(b, a)); }
/// a / |a|, or a itself when it has no length.
inline SpacePoint Unit(const SpacePoint& a) {
  const double len = Length(a);
  return len > 0 ? SpacePoint{a.x / len, a.y / len, a.z / len} : a;
}
