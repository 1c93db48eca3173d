#include "Camera.h"

#include <cmath>

namespace {

void Cross(const double a[3], const double b[3], double out[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Divides v by its length when that is at least 1e-20.
void NormalizeIfLong(double v[3]) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len >= 1e-20)
    for (int i = 0; i < 3; ++i) v[i] /= len;
}

}  // namespace

void Camera::PlaceEye() {
  for (int i = 0; i < 3; ++i) eye[i] = center[i] + distance * viewDir[i];
}

void Camera::Zoom(double dx, int width) {
  if (width <= 0) return;
  distance *= 1.0 + dx / double(width);
  if (!(distance >= kMinDistance)) distance = kMinDistance;  // also catches NaN
  PlaceEye();
}

void Camera::Pan(double a, double b, int width) {
  if (width <= 0) return;
  double right[3];
  Cross(up, viewDir, right);
  const double k = distance / double(width);
  for (int i = 0; i < 3; ++i) {
    const double shift = k * (a * right[i] + b * up[i]);
    eye[i] += shift;
    center[i] += shift;
  }
}

void Camera::Orbit(double a1, double a2) {
  double s[3];
  Cross(up, viewDir, s);
  NormalizeIfLong(s);
  for (int i = 0; i < 3; ++i) viewDir[i] = std::cos(a1) * viewDir[i] + std::sin(a1) * s[i];
  double s2[3];
  Cross(up, viewDir, s2);
  NormalizeIfLong(s2);
  for (int i = 0; i < 3; ++i) viewDir[i] = std::cos(a2) * viewDir[i] + std::sin(a2) * up[i];
  Cross(viewDir, s2, up);
  PlaceEye();
}
