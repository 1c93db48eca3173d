/*
 * Converts a camera between scene and file coordinates, writes and reads it as one line of text,
 * and turns it about an axis. Both conversions replace an unusable fit by a default ViewFit, so
 * they agree on the coordinates. FromFileCamera also decides what a valid camera is:
 * ParseCameraText runs its result through it before accepting the text.
 */
#include "CameraText.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "Drawing.h"
#include "Numbers.h"

namespace {

bool FitUsable(const ViewFit& fit) {
  return std::isfinite(fit.scale) && fit.scale > 0 && std::isfinite(fit.center[0]) && std::isfinite(fit.center[1]) &&
         std::isfinite(fit.center[2]);
}

// Undoes the scaling, then the shift: with scale 2 and centre 10, scene 4 becomes 12. The scale
// must not be zero, which FitUsable ensures.
void FromScene(const ViewFit& fit, const double scene[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = scene[i] / fit.scale + fit.center[i];
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool AllFinite(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Rotates v by `angle` about the unit vector k (Rodrigues).
void Rotate(double v[3], const double k[3], double angle) {
  // The dot and cross products are taken before the loop overwrites v, which they depend on.
  const double c = std::cos(angle), s = std::sin(angle), d = Dot(k, v);
  const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
  for (int i = 0; i < 3; ++i) v[i] = v[i] * c + cross[i] * s + k[i] * d * (1 - c);
}

const char* const kForm = "tavo-camera eye X Y Z center X Y Z up X Y Z perspective|orthographic";

}  // namespace

FileCamera ToFileCamera(const Camera& camera, const ViewFit& given) {
  const ViewFit fit = FitUsable(given) ? given : ViewFit();
  FileCamera f;
  FromScene(fit, camera.eye, f.eye);
  FromScene(fit, camera.center, f.center);
  // A direction: the fit's uniform scale and shift do not change it, so it is copied as it is.
  for (int i = 0; i < 3; ++i) f.up[i] = camera.up[i];
  f.orthographic = camera.orthographic;
  return f;
}

bool FromFileCamera(const FileCamera& f, const ViewFit& given, Camera& camera) {
  const ViewFit fit = FitUsable(given) ? given : ViewFit();
  double eye[3], center[3];
  ToScene(fit, f.eye, eye);
  ToScene(fit, f.center, center);
  const double dir[3] = {eye[0] - center[0], eye[1] - center[1], eye[2] - center[2]};
  const double distance = std::sqrt(Dot(dir, dir));
  // The distance is tested on its own because its squares can overflow even when eye and centre
  // are finite. `camera` is written only after the last check, so a failure leaves it untouched.
  if (!AllFinite(eye) || !AllFinite(center) || !AllFinite(f.up) || !std::isfinite(distance) || !(distance > 0))
    return false;
  const double viewDir[3] = {dir[0] / distance, dir[1] / distance, dir[2] / distance};
  const double along = Dot(f.up, viewDir);
  const double upLength = std::sqrt(Dot(f.up, f.up));
  double up[3] = {f.up[0] - along * viewDir[0], f.up[1] - along * viewDir[1], f.up[2] - along * viewDir[2]};
  const double upPerpendicular = std::sqrt(Dot(up, up));
  // The limit is relative, so the length of up does not matter: at length 5 the part across the
  // view must exceed 5e-9. A zero up fails too, since 0 > 0 is false.
  if (!(upPerpendicular > 1e-9 * upLength)) return false;
  for (int i = 0; i < 3; ++i) {
    camera.center[i] = center[i];
    camera.viewDir[i] = viewDir[i];
    camera.up[i] = up[i] / upPerpendicular;
  }
  camera.distance = distance;
  camera.orthographic = f.orthographic;
  camera.PlaceEye();
  return true;
}

std::string CameraText(const FileCamera& c) {
  auto triple = [](const double v[3]) {
    auto n = [](double x) { return x == 0 ? 0.0 : x; };  // no "-0"
    return fmt::format("{} {} {}", n(v[0]), n(v[1]), n(v[2]));
  };
  return fmt::format("tavo-camera eye {} center {} up {} {}", triple(c.eye), triple(c.center), triple(c.up),
                     c.orthographic ? "orthographic" : "perspective");
}

bool ParseCameraText(const std::string& text, FileCamera& out, std::string& error) {
  std::vector<std::string> words;
  const char* const space = " \t\r\n";
  for (std::size_t at = text.find_first_not_of(space); at != std::string::npos;
       at = text.find_first_not_of(space, at)) {
    // At the last word find_first_of returns npos, which min turns into the end of the text.
    const std::size_t end = std::min(text.find_first_of(space, at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  auto fail = [&](const std::string& why) {
    error = why + "; a camera is written " + kForm;
    return false;
  };
  // One leading word, three groups of a name and three numbers, and the projection: 1 + 3 * 4 + 1
  // = 14. Checking the count first keeps every index below in range, up to words[13].
  if (words.size() != 14 || words[0] != "tavo-camera") return fail("not a camera");
  FileCamera f;
  const struct {
    const char* name;
    double* target;
  } groups[] = {{"eye", f.eye}, {"center", f.center}, {"up", f.up}};
  std::size_t at = 1;
  for (const auto& g : groups) {
    if (words[at] != g.name) return fail("\"" + std::string(g.name) + "\" expected, not \"" + words[at] + "\"");
    ++at;
    for (int i = 0; i < 3; ++i, ++at) {
      const std::string& w = words[at];
      const char* end = w.data() + w.size();
      // The number must fill the whole word, so "1.5x" is refused.
      if (ParseReal(w.data(), end, &g.target[i]) != end || !std::isfinite(g.target[i]))
        return fail("\"" + w + "\" is not a finite number");
    }
  }
  if (words[13] == "orthographic")
    f.orthographic = true;
  else if (words[13] != "perspective")
    return fail("\"perspective\" or \"orthographic\" expected, not \"" + words[13] + "\"");
  // `check` is thrown away; only the verdict counts. `out` is set after it, so a refused text
  // leaves it as it was.
  Camera check;
  if (!FromFileCamera(f, ViewFit(), check)) return fail("the eye is at the centre, or up points along the view");
  out = f;
  return true;
}

// Centre and distance stay, and PlaceEye swings the eye round. Turning viewDir and up by the same
// angle keeps them perpendicular. Rotate needs a unit axis, so the axis is normalised first, and
// one of zero length changes nothing.
void TurnCameraAbout(Camera& camera, const double axis[3], double angle) {
  const double length = std::sqrt(Dot(axis, axis));
  if (!(length > 0)) return;
  const double k[3] = {axis[0] / length, axis[1] / length, axis[2] / length};
  Rotate(camera.viewDir, k, angle);
  Rotate(camera.up, k, angle);
  camera.PlaceEye();
}
