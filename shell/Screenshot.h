// tavo --screenshot: renders one frame of a view into a PNG file without any window or
// display.
#pragma once

#include <iosfwd>
#include <string>

#include "TavoCli.h"

struct ScreenshotOptions {
  std::string output;
  std::string input;
  int width = 800;
  int height = 600;
  int renderMode = 4;  // the number of a RenderMode (RenderModes.h), 1 ... 7
  int materialIndex = 6;
  int pickMode = 0;  // the number of a PickMode, 0 ... 3
  bool faceTypes = false;
  bool textInfo = false;
  bool coordFrame = false;
  bool cutsShown = true;
  std::string cuts;  // a cut file to load first, empty for none
  double orbitDegrees[2] = {0, 0};
  bool fit = false;  // frame the whole model as a view of the viewer does (else the default camera)
};

/// Reads the values of `--screenshot OUT.png [options] FILE` (read by ParseTavoArgs);
/// false with the reason in `error`.
bool ParseScreenshotArgs(const TavoArgs& args, ScreenshotOptions& options, std::string& error);

/// Loads the mesh, renders the frame and writes the PNG; false with the reason in `error`.
/// Needs a QGuiApplication when the text panel is asked for.
bool RenderScreenshot(const ScreenshotOptions& options, std::string& error);

/// The whole command; returns the exit status (0, 1 for a failure, 2 for bad arguments).
int RunScreenshot(const TavoArgs& args, std::ostream& err);
