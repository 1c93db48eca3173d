// tavo --screenshot: pictures of views rendered off-screen into PNG files, without any
// window or display; and the off-screen renderer that File > Save Snapshot... in the
// viewer uses too.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "Camera.h"
#include "CameraText.h"
#include "InspectOverlay.h"
#include "MeshRenderer.h"
#include "OffscreenContext.h"
#include "TavoCli.h"

struct ScreenshotOptions {
  std::vector<std::string> inputs;
  std::string output;     // OUT.png for the one input, or
  std::string outputDir;  // DIR: DIR/NAME.png for each input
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
  std::optional<StandardView> view;  // look from this side and frame the model
  std::optional<FileCamera> camera;  // the whole camera, in the file's coordinates
  bool ortho = false;
  bool transparent = false;  // the background gets alpha 0
  int turntable = 0;         // 0: one picture per input; N: N pictures going round
};

/// Reads the values of `--screenshot` and its options (read by ParseTavoArgs); false with
/// the reason in `error`.
bool ParseScreenshotArgs(const TavoArgs& args, ScreenshotOptions& options, std::string& error);

/// The PNG files written for input `index`, in order: OUT.png or DIR/NAME.png, or with a
/// turntable of N pictures OUT-000.png ... (at least three digits; NAME is the input's
/// file name without its extension, OUT the output without ".png").
std::vector<std::string> ScreenshotFiles(const ScreenshotOptions& options, std::size_t index);

/// Renders and writes every picture. An input that cannot be read or drawn is skipped and
/// named in `error` (one line each); returns false when there was any.
bool RenderScreenshot(const ScreenshotOptions& options, std::string& error);

/// The whole command; returns the exit status (0, 1 for a failure, 2 for bad arguments).
int RunScreenshot(const TavoArgs& args, std::ostream& err);

/// A renderer drawing into an off-screen framebuffer of a fixed size, with the overlays of
/// a view; a picture is read back as an image. Needs a QGuiApplication for the text of
/// the panel and of the labels. In a program that shows views, the views' own context is
/// let go of first.
class PictureRenderer {
 public:
  PictureRenderer();
  ~PictureRenderer();
  PictureRenderer(const PictureRenderer&) = delete;
  PictureRenderer& operator=(const PictureRenderer&) = delete;

  /// False with the reason in `error` when no off-screen context of this size can be made.
  bool Create(int width, int height, std::string& error);
  MeshRenderer& Renderer() { return m_renderer; }
  InspectOverlay& Overlay() { return m_overlay; }
  /// Draws a frame of the renderer and reads it. With `transparent` the background gets
  /// alpha 0, and what lies over it half-transparently (the text panel) its own alpha:
  /// the frame is drawn over white and over black, and the two give colour and alpha.
  bool Render(bool transparent, QImage& image, std::string& error);

 private:
  bool RenderFrames(bool transparent, QImage& image, std::string& error);

  OffscreenContext m_context;
  MeshRenderer m_renderer;
  InspectOverlay m_overlay;
  bool m_created = false;
  float m_keptClear[3] = {1, 1, 1};  // the background colour while two are tried
};

/// Saves the picture as PNG (with its alpha when `alpha`), through a temporary file that
/// replaces `path` only when complete; false with the reason in `error`.
bool SavePng(const std::string& path, const QImage& image, bool alpha, std::string& error);
