#include "Screenshot.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include "FileIo.h"
#include "FileReport.h"
#include "Materials.h"
#include "Mesh.h"
#include "MeshRenderer.h"
#include "Numbers.h"
#include "OffscreenContext.h"
#include "TavoCli.h"
#include "TextPanel.h"
#include "TextPanelImage.h"

namespace {

bool ParseInt(const char* text, long long lo, long long hi, int& out) {
  const char* end = text + std::strlen(text);
  long long v = 0;
  if (ParseInteger(text, end, &v) != end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

bool ParseSize(const char* text, int& w, int& h) {
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  const std::string a(text, x);
  return ParseInt(a.c_str(), 1, 16384, w) && ParseInt(x + 1, 1, 16384, h);
}

bool ParseOrbit(const char* text, double out[2]) {
  const char* end = text + std::strlen(text);
  const char* p = ParseReal(text, end, &out[0]);
  if (p == text || p == end || *p != ',') return false;
  const char* q = ParseReal(p + 1, end, &out[1]);
  return q == end && q != p + 1 && std::isfinite(out[0]) && std::isfinite(out[1]);
}

}  // namespace

bool ParseScreenshotArgs(const TavoArgs& args, ScreenshotOptions& o, std::string& error) {
  if (!args.output || args.files.size() != 1) {
    error = "--screenshot needs an output PNG file and a mesh file";
    return false;
  }
  o.output = *args.output;
  o.input = args.files[0];
  auto wrong = [&](const char* wants, const std::string& value) {
    error = std::string(wants) + ", not \"" + value + "\"";
    return false;
  };
  if (args.size && !ParseSize(args.size->c_str(), o.width, o.height))
    return wrong("--size wants WIDTHxHEIGHT between 1 and 16384", *args.size);
  if (args.mode && !ParseInt(args.mode->c_str(), 1, 7, o.renderMode))
    return wrong("--mode wants a render mode from 1 to 7", *args.mode);
  if (args.material && !ParseInt(args.material->c_str(), 0, kMaterialCount - 1, o.materialIndex))
    return wrong("--material wants a material index from 0 to 17", *args.material);
  if (args.pick && !ParseInt(args.pick->c_str(), 0, 3, o.pickMode))
    return wrong("--pick wants a pick mode from 0 to 3", *args.pick);
  if (args.orbit && !ParseOrbit(args.orbit->c_str(), o.orbitDegrees))
    return wrong("--orbit wants two angles in degrees as A,B", *args.orbit);
  if (args.cuts && args.cuts->empty()) return wrong("--cuts wants a cut file", "");
  if (args.cuts) o.cuts = *args.cuts;
  o.faceTypes = args.faceTypes;
  o.textInfo = args.textInfo;
  o.coordFrame = args.coordFrame;
  o.cutsShown = !args.noCuts;
  o.fit = args.fit;
  return true;
}

namespace {

// The mesh of the picture, with the cut file's marks when one is given.
std::unique_ptr<Mesh> LoadScreenshotMesh(const ScreenshotOptions& o, std::string& error) {
  auto mesh = std::make_unique<Mesh>();
  FileReport report;
  if (!mesh->Load(o.input.c_str(), &report)) {
    error = report.message;
    return nullptr;
  }
  if (!o.cuts.empty() && !mesh->LoadCuts(o.cuts.c_str())) {
    error = o.cuts + ": the cut file could not be read";
    return nullptr;
  }
  return mesh;
}

// The view's settings and camera as the options give them.
void ApplyScreenshotOptions(const ScreenshotOptions& o, MeshRenderer& renderer) {
  renderer.SetRenderMode(RenderMode(o.renderMode));  // checked to be 1 ... 7
  renderer.SetPickMode(PickMode(o.pickMode));        // checked to be 0 ... 3
  renderer.settings.materialIndex = o.materialIndex;
  renderer.settings.showFaceTypes = o.faceTypes;
  renderer.settings.showTextInfo = o.textInfo;
  renderer.settings.showCoordFrame = o.coordFrame;
  renderer.settings.showCuts = o.cutsShown;
  const double kDegree = 3.14159265358979323846 / 180;
  if (o.orbitDegrees[0] != 0 || o.orbitDegrees[1] != 0)
    renderer.camera.Orbit(o.orbitDegrees[0] * kDegree, o.orbitDegrees[1] * kDegree);
  if (o.fit) renderer.FitCamera();  // in the direction the orbit gave
  const std::string name = o.input.substr(o.input.find_last_of('/') + 1);
  renderer.SetTextPanelPainter([name](const MeshRenderer& r, double dpr, OverlayImage& image) {
    return PaintTextPanel(TextPanelLines(r.mesh, name, r.settings), dpr, image);
  });
}

// Draws one frame of `mesh` off-screen and reads it back as RGBA rows, top row first.
bool RenderFrame(const ScreenshotOptions& o, Mesh& mesh, std::vector<unsigned char>& rgba, int& w, int& h,
                 std::string& error) {
  OffscreenContext context;
  if (!context.Create(o.width, o.height)) {
    error = context.Error();
    return false;
  }
  MeshRenderer renderer;
  if (!renderer.CreateContext(&context)) {
    error = "the off-screen OpenGL context could not be used";
    return false;
  }
  renderer.Resize(o.width, o.height);
  renderer.AttachMesh(&mesh);
  ApplyScreenshotOptions(o, renderer);
  renderer.Paint();
  const bool read = renderer.scene.ReadFrame(rgba, w, h);
  renderer.ReleaseContext();
  if (!read) error = "the rendered frame could not be read back";
  return read;
}

// Encodes the frame as PNG and saves it safely.
bool SavePng(const std::string& path, std::vector<unsigned char>& rgba, int w, int h, std::string& error) {
  QImage image(rgba.data(), w, h, w * 4, QImage::Format_RGBA8888);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG")) {
    error = path + ": the image could not be encoded as PNG";
    return false;
  }
  AtomicFile file(path.c_str());
  file.Write(png.constData(), std::size_t(png.size()));
  FileReport report;
  if (!file.Commit(&report)) {
    error = report.message;
    return false;
  }
  return true;
}

}  // namespace

bool RenderScreenshot(const ScreenshotOptions& o, std::string& error) {
  const std::unique_ptr<Mesh> mesh = LoadScreenshotMesh(o, error);
  if (!mesh) return false;
  std::vector<unsigned char> rgba;
  int w = 0, h = 0;
  return RenderFrame(o, *mesh, rgba, w, h, error) && SavePng(o.output, rgba, w, h, error);
}

int RunScreenshot(const TavoArgs& args, std::ostream& err) {
  ScreenshotOptions options;
  std::string error;
  if (!ParseScreenshotArgs(args, options, error)) {
    err << "tavo: " << error << "\n" << TavoUsage();
    return 2;
  }
  // The fonts of the text panel need an application object; the off-screen platform needs
  // no display.
  int qtArgc = 3;
  char arg0[] = "tavo", arg1[] = "-platform", arg2[] = "offscreen";
  char* qtArgv[] = {arg0, arg1, arg2, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  if (!RenderScreenshot(options, error)) {
    err << "tavo: " << error << "\n";
    return 1;
  }
  return 0;
}
