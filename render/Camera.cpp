/*
 * Moves an orbit camera by changing its centre, viewing direction and distance, from which
 * PlaceEye derives the eye. A method that changes any of these must therefore end with PlaceEye;
 * Pan instead shifts eye and centre by the same amount. The right-hand axis is not stored but
 * taken as up x viewDir, which is a unit vector only while those two are unit and perpendicular.
 */
#include "Camera.h"

#include <algorithm>
#include <cmath>

namespace {

// The result is built in locals first, so `out` may be one of the inputs.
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

void StandardViewAxes(StandardView view, double viewDir[3], double up[3]) {
  struct Axes {
    double dir[3], up[3];
  };
  const double k = 1 / std::sqrt(3.0);
  // Indexed by StandardView, so the rows must keep the order of its enumerators. Only the last up
  // vector is not of unit length (about 0.71), hence the normalising below.
  static const Axes kAxes[] = {
      {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, -1}}, {{0, -1, 0}, {0, 0, 1}}, {{k, k, k}, {-k / 2, k, -k / 2}},
  };
  const Axes& a = kAxes[int(view)];
  for (int i = 0; i < 3; ++i) {
    viewDir[i] = a.dir[i];
    up[i] = a.up[i];
  }
  NormalizeIfLong(up);
}

double Camera::HalfViewTangent() { return std::tan(kFieldOfView / 2 * 3.14159265358979323846 / 180); }

void Camera::PlaceEye() {
  for (int i = 0; i < 3; ++i) eye[i] = center[i] + distance * viewDir[i];
}

void Camera::Zoom(double dx, int width) {
  if (width <= 0) return;
  distance *= 1.0 + dx / double(width);
  if (!(distance >= kMinDistance)) distance = kMinDistance;  // also catches NaN
  PlaceEye();
}

void Camera::ScaleDistance(double factor) {
  distance *= factor;
  if (!(distance >= kMinDistance)) distance = kMinDistance;
  PlaceEye();
}

void Camera::ZoomAbout(double factor, const double point[3]) {
  if (!(factor > 0)) return;
  // The factor itself is limited, not just the distance, so that centre and distance scale alike
  // and `point` stays put. At distance 0.002 a factor of 0.1 becomes 0.5.
  if (!(distance * factor >= kMinDistance)) factor = kMinDistance / distance;
  for (int i = 0; i < 3; ++i) center[i] = point[i] + factor * (center[i] - point[i]);
  distance *= factor;
  PlaceEye();
}

void Camera::LookAlong(const double dir[3], const double upward[3]) {
  double d[3] = {dir[0], dir[1], dir[2]};
  NormalizeIfLong(d);
  // up without its part along the viewing direction
  const double along = upward[0] * d[0] + upward[1] * d[1] + upward[2] * d[2];
  double u[3];
  // `upward` must not be parallel to `dir`, or nothing is left here to normalise.
  for (int i = 0; i < 3; ++i) u[i] = upward[i] - along * d[i];
  NormalizeIfLong(u);
  for (int i = 0; i < 3; ++i) {
    viewDir[i] = d[i];
    up[i] = u[i];
  }
  PlaceEye();
}

void Camera::Frame(const double sphereCenter[3], double radius, double aspect) {
  const double t = HalfViewTangent();
  // The sphere fits where its angular radius is within the narrower half-angle of the view.
  const double halfAngle = std::min(std::atan(t), std::atan(t * (aspect > 0 ? aspect : 1)));
  for (int i = 0; i < 3; ++i) center[i] = sphereCenter[i];
  // Sine, not tangent, because the edge of the view touches the sphere's side: radius 1 at aspect
  // 1 gives 1.05 / sin(20 degrees), about 3.07.
  distance = radius > 0 ? kFrameMargin * radius / std::sin(halfAngle) : 3;
  if (!(distance >= kMinDistance)) distance = kMinDistance;
  PlaceEye();
}

void Camera::PointOnCentrePlane(double nx, double ny, double aspect, double out[3]) const {
  double right[3];
  Cross(up, viewDir, right);
  const double h = distance * HalfViewTangent();  // half the height the view shows there
  for (int i = 0; i < 3; ++i) out[i] = center[i] + nx * aspect * h * right[i] + ny * h * up[i];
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
  // Taken after the turn but before the tilt: up x viewDir shrinks as viewDir nears up and flips
  // beyond 90 degrees, which would turn the new up vector over.
  double s2[3];
  Cross(up, viewDir, s2);
  NormalizeIfLong(s2);
  for (int i = 0; i < 3; ++i) viewDir[i] = std::cos(a2) * viewDir[i] + std::sin(a2) * up[i];
  Cross(viewDir, s2, up);
  PlaceEye();
}
