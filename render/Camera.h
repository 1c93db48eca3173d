// The orbit camera of a view: eye, centre, up, viewing direction and distance, and whether
// the view projects in perspective (40 degrees high) or orthographically.
#pragma once

/// The standard directions a view can look from, each with its up direction.
enum class StandardView { Front, Back, Left, Right, Top, Bottom, Iso };

/// The direction from the centre towards the eye and the up vector of a standard view:
/// front looks along -z with +y up, right along -x, top along -y with -z up, iso from
/// (1, 1, 1); back, left and bottom from the opposite sides.
void StandardViewAxes(StandardView view, double viewDir[3], double up[3]);

struct Camera {
  double eye[3] = {0, 0, 3};
  double center[3] = {0, 0, 0};
  double up[3] = {0, 1, 0};
  double viewDir[3] = {0, 0, 1};  // unit vector from center towards eye
  double distance = 3;
  bool orthographic = false;  // parallel projection showing, at the centre, what perspective shows

  /// Smallest distance Zoom leaves; a zoom step that would reach zero or beyond stops here.
  static constexpr double kMinDistance = 1e-3;
  /// The vertical field of view in degrees, and the tangent of its half.
  static constexpr double kFieldOfView = 40;
  static double HalfViewTangent();
  /// How much farther than needed Frame places the eye, so that a model does not touch
  /// the view's edges.
  static constexpr double kFrameMargin = 1.05;

  /// distance *= 1 + dx / width (clamped to kMinDistance); dx > 0 moves the eye away.
  void Zoom(double dx, int width);
  /// distance *= factor (clamped to kMinDistance).
  void ScaleDistance(double factor);
  /// Moves eye and centre towards `point` (factor < 1) or away from it, keeping it where
  /// the view shows it: both become point + factor * (them - point).
  void ZoomAbout(double factor, const double point[3]);
  /// Moves eye and centre by (distance / width) * (a * (up x viewDir) + b * up).
  void Pan(double a, double b, int width);
  /// Turns viewDir by a1 about up, then tilts it by a2 towards up; keeps the frame orthonormal.
  void Orbit(double a1, double a2);
  /// Looks from `viewDir` with `up` (made unit and perpendicular to it); keeps centre and distance.
  void LookAlong(const double viewDir[3], const double up[3]);
  /// Looks at `sphereCenter` from kFrameMargin times the distance at which the sphere of
  /// `radius` just fits into a view of width / height `aspect`; keeps the directions.
  void Frame(const double sphereCenter[3], double radius, double aspect);
  /// The point the view shows at normalised view coordinates (nx, ny), each -1 ... 1 from
  /// the left and bottom edge to the right and top, on the plane through the centre
  /// facing the eye.
  void PointOnCentrePlane(double nx, double ny, double aspect, double out[3]) const;
  /// eye = center + distance * viewDir.
  void PlaceEye();
};
