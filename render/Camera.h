// The orbit camera of a view: eye, centre, up, viewing direction and distance.
#pragma once

struct Camera {
  double eye[3] = {0, 0, 3};
  double center[3] = {0, 0, 0};
  double up[3] = {0, 1, 0};
  double viewDir[3] = {0, 0, 1};  // unit vector from center towards eye
  double distance = 3;

  /// Smallest distance Zoom leaves; a zoom step that would reach zero or beyond stops here.
  static constexpr double kMinDistance = 1e-3;

  /// distance *= 1 + dx / width (clamped to kMinDistance); dx > 0 moves the eye away.
  void Zoom(double dx, int width);
  /// Moves eye and centre by (distance / width) * (a * (up x viewDir) + b * up).
  void Pan(double a, double b, int width);
  /// Turns viewDir by a1 about up, then tilts it by a2 towards up; keeps the frame orthonormal.
  void Orbit(double a1, double a2);
  /// eye = center + distance * viewDir.
  void PlaceEye();
};
