// A view's camera in the file's coordinates, as linked views share it and as one line of
// text (View > Copy Camera, tavo --screenshot --camera): eye, centre and up of the camera,
// and its projection. A view places the mesh in its scene by a fit (Mesh::ViewFitOf); the
// same camera in file coordinates gives the same picture of the same file in every view.
#pragma once

#include <string>

#include "Camera.h"
#include "Mesh.h"

struct FileCamera {
  double eye[3] = {0, 0, 3};
  double center[3] = {0, 0, 0};
  double up[3] = {0, 1, 0};
  bool orthographic = false;
};

/// The scene camera `camera` of a view with `fit`, in file coordinates.
FileCamera ToFileCamera(const Camera& camera, const ViewFit& fit);
/// The scene camera of a view with `fit` that looks as `fileCamera` does. False (camera
/// untouched) when it cannot: a number that is not finite, the eye at the centre, or up
/// along the line of sight.
bool FromFileCamera(const FileCamera& fileCamera, const ViewFit& fit, Camera& camera);

/// "tavo-camera eye X Y Z center X Y Z up X Y Z perspective" (or "orthographic"), the
/// numbers with as many digits as read back to the same double, the same in every locale.
std::string CameraText(const FileCamera& camera);
/// Reads that line (any white space between the words, also around them). False with the
/// reason in `error` when it is not one, or names a camera FromFileCamera cannot use.
bool ParseCameraText(const std::string& text, FileCamera& camera, std::string& error);

/// Turns the camera by `angle` radians about the line through its centre along `axis`
/// (right-handed), its up vector with it.
void TurnCameraAbout(Camera& camera, const double axis[3], double angle);
