/*
 * Turns command-line options into PNG files by rendering meshes off-screen. RunScreenshot checks
 * the arguments, starts Qt and hands the options to RenderScreenshot, which loads one mesh at a
 * time, attaches it to a shared PictureRenderer, sets view and camera, and renders and saves each
 * picture. PictureRenderer can also be used alone: Create must succeed before Render, and a mesh
 * is attached in between. Problems travel as text in an error string, and one bad input does not
 * stop the others.
 */
#include "Screenshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <unordered_map>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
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

// Accepts the text only when the number reaches its end and lies in lo ... hi. The range is
// checked in long long before narrowing, so a huge value is refused, not wrapped; out is untouched
// on failure.
bool ParseInt(const char* text, long long lo, long long hi, int& out) {
  const char* end = text + std::strlen(text);
  long long v = 0;
  if (ParseInteger(text, end, &v) != end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

// Splits at the first lower-case x: "800x600" gives 800 and 600. w may already be set when the
// height is refused, so the sizes count only on true.
bool ParseSize(const char* text, int& w, int& h) {
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  const std::string a(text, x);
  return ParseInt(a.c_str(), 1, 16384, w) && ParseInt(x + 1, 1, 16384, h);
}

// Reads "30,-15" as 30 and -15. Both numbers must be present and the second must end the text;
// infinities and NaN are refused, since they would spoil the camera.
bool ParseOrbit(const char* text, double out[2]) {
  const char* end = text + std::strlen(text);
  const char* p = ParseReal(text, end, &out[0]);
  if (p == text || p == end || *p != ',') return false;
  const char* q = ParseReal(p + 1, end, &out[1]);
  return q == end && q != p + 1 && std::isfinite(out[0]) && std::isfinite(out[1]);
}

}  // namespace

// Starts from the defaults and overwrites only what was given. On false the options may be partly
// filled and must not be used.
bool ParseScreenshotArgs(const TavoArgs& args, ScreenshotOptions& o, std::string& error) {
  o = ScreenshotOptions();
  // Without an output folder there must be a non-empty output and exactly one mesh; with a folder
  // the output may be empty and several meshes are allowed.
  if (!args.output || args.files.empty() || (args.output->empty() && !args.outputDir) ||
      (args.files.size() > 1 && !args.outputDir)) {
    error = "--screenshot needs an output PNG file and a mesh file, or --output-dir DIR and mesh files";
    return false;
  }
  o.inputs = args.files;
  o.output = *args.output;
  if (args.outputDir) o.outputDir = *args.outputDir;
  auto wrong = [&](const char* wants, const std::string& value) {
    error = std::string(wants) + ", not \"" + value + "\"";
    return false;
  };
  if (args.size && !ParseSize(args.size->c_str(), o.width, o.height))
    return wrong("--size wants WIDTHxHEIGHT between 1 and 16384", *args.size);
  if (args.mode && !ParseInt(args.mode->c_str(), 1, 7, o.renderMode))
    return wrong("--mode wants a render mode from 1 to 7", *args.mode);
  // The message spells out the upper bound, so it has to be changed along with kMaterialCount.
  if (args.material && !ParseInt(args.material->c_str(), 0, kMaterialCount - 1, o.materialIndex))
    return wrong("--material wants a material index from 0 to 17", *args.material);
  if (args.pick && !ParseInt(args.pick->c_str(), 0, 3, o.pickMode))
    return wrong("--pick wants a pick mode from 0 to 3", *args.pick);
  if (args.orbit && !ParseOrbit(args.orbit->c_str(), o.orbitDegrees))
    return wrong("--orbit wants two angles in degrees as A,B", *args.orbit);
  if (args.cuts && args.cuts->empty()) return wrong("--cuts wants a cut file", "");
  if (args.cuts) o.cuts = *args.cuts;
  if (args.view) {
    static const struct {
      const char* name;
      StandardView view;
    } kViews[] = {{"front", StandardView::Front}, {"back", StandardView::Back},     {"left", StandardView::Left},
                  {"right", StandardView::Right}, {"top", StandardView::Top},       {"bottom", StandardView::Bottom},
                  {"iso", StandardView::Iso}};
    for (const auto& v : kViews)
      if (*args.view == v.name) o.view = v.view;
    // Names are compared exactly, so a view still unset after the loop means that none matched.
    if (!o.view) return wrong("--view wants front, back, left, right, top, bottom or iso", *args.view);
  }
  // A given camera replaces everything a view, orbit or fit would set, so the mix is refused
  // rather than silently ignored. An orthographic projection can still be combined with it.
  if (args.camera) {
    if (args.view || args.orbit || args.fit) {
      error = "--camera gives the whole camera: not with --view, --orbit or --fit";
      return false;
    }
    FileCamera camera;
    std::string why;
    if (!ParseCameraText(*args.camera, camera, why)) {
      error = "--camera: " + why;
      return false;
    }
    o.camera = camera;
  }
  // The lower limit is 1 because 0 in the options means no turntable.
  if (args.turntable && !ParseInt(args.turntable->c_str(), 1, 3600, o.turntable))
    return wrong("--turntable wants a number of pictures from 1 to 3600", *args.turntable);
  o.faceTypes = args.faceTypes;
  o.textInfo = args.textInfo;
  o.coordFrame = args.coordFrame;
  o.cutsShown = !args.noCuts;
  o.fit = args.fit;
  o.ortho = args.ortho;
  o.transparent = args.transparent;
  // Two inputs of one name would overwrite each other's pictures.
  std::unordered_map<std::string, std::size_t> firstPicture;
  // Needs the output folder and turntable count set above. The first picture is enough to compare,
  // as the numbering is alike for all inputs: a/cube.obj and b/cube.ply both give cube.png in the
  // folder. emplace keeps the earlier entry, so the message can name both inputs.
  for (std::size_t i = 0; i < o.inputs.size(); ++i) {
    const std::string picture = ScreenshotFiles(o, i).front();
    const auto [at, added] = firstPicture.emplace(picture, i);
    if (!added) {
      error = "--output-dir: " + o.inputs[at->second] + " and " + o.inputs[i] + " would both be written to " + picture;
      return false;
    }
  }
  return true;
}

std::vector<std::string> ScreenshotFiles(const ScreenshotOptions& o, std::size_t index) {
  std::string base;
  if (!o.outputDir.empty()) {
    base = (std::filesystem::path(o.outputDir) / std::filesystem::path(o.inputs[index]).filename().stem()).string();
  } else {
    base = o.output;
    // A single picture keeps the output name exactly as given, with no extension added.
    if (o.turntable == 0) return {base};
    const std::size_t n = base.size();
    // The extension goes so that the number can stand before it: out.png with 4 pictures becomes
    // out-000.png ... out-003.png.
    if (n >= 4 && (base.compare(n - 4, 4, ".png") == 0 || base.compare(n - 4, 4, ".PNG") == 0)) base.resize(n - 4);
  }
  if (o.turntable == 0) return {base + ".png"};
  // The width follows the last index, not the count: 1000 pictures end at 999 and need 3 digits,
  // 1001 end at 1000 and need 4. Equal widths keep the files in order when sorted by name.
  const int digits = std::max(3, int(std::to_string(o.turntable - 1).size()));
  std::vector<std::string> files;
  for (int k = 0; k < o.turntable; ++k) files.push_back(fmt::format("{}-{:0{}}.png", base, k, digits));
  return files;
}

namespace {

// The mesh of a picture, with the cut file's marks when one is given.
std::unique_ptr<Mesh> LoadScreenshotMesh(const ScreenshotOptions& o, const std::string& input, std::string& error) {
  auto mesh = std::make_unique<Mesh>();
  FileReport report;
  if (!mesh->Load(input.c_str(), &report)) {
    error = report.message;
    return nullptr;
  }
  if (!o.cuts.empty() && !mesh->LoadCuts(o.cuts.c_str())) {
    error = o.cuts + ": the cut file could not be read";
    return nullptr;
  }
  return mesh;
}

// The view's settings as the options give them, and its camera: the default one, or the
// given one, or a standard view, turned by the orbit, framed. False when the given camera
// cannot be used with this mesh.
bool ApplyScreenshotOptions(const ScreenshotOptions& o, const std::string& input, MeshRenderer& renderer) {
  renderer.SetRenderMode(RenderMode(o.renderMode));  // checked to be 1 ... 7
  renderer.SetPickMode(PickMode(o.pickMode));        // checked to be 0 ... 3
  renderer.settings.materialIndex = o.materialIndex;
  renderer.settings.showFaceTypes = o.faceTypes;
  renderer.settings.showTextInfo = o.textInfo;
  renderer.settings.showCoordFrame = o.coordFrame;
  renderer.settings.showCuts = o.cutsShown;
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole input is the
  // name.
  const std::string name = input.substr(input.find_last_of('/') + 1);
  // The name is captured by value because the renderer keeps the painter after this function
  // returns.
  renderer.SetTextPanelPainter([name](const MeshRenderer& r, double dpr, OverlayImage& image) {
    return r.settings.showTextInfo && PaintTextPanel(TextPanelLines(r.mesh, name, r.settings), dpr, image);
  });
  // The renderer is reused for every input, so without this reset the orbit of one mesh would
  // carry over to the next.
  renderer.camera = Camera();
  if (o.camera) {
    if (!FromFileCamera(*o.camera, renderer.Fit(), renderer.camera)) return false;
  } else {
    if (o.view) {
      double dir[3], up[3];
      StandardViewAxes(*o.view, dir, up);
      renderer.camera.LookAlong(dir, up);
    }
    const double kDegree = 3.14159265358979323846 / 180;
    // The orbit turns the camera from the chosen side, so it comes after LookAlong. Angles become
    // radians: 90 degrees is about 1.5708.
    if (o.orbitDegrees[0] != 0 || o.orbitDegrees[1] != 0)
      renderer.camera.Orbit(o.orbitDegrees[0] * kDegree, o.orbitDegrees[1] * kDegree);
    if (o.fit || o.view) renderer.FitCamera();  // in the direction the view and orbit gave
  }
  // Set last, because the steps above may replace the camera. It only switches orthographic on, so
  // a given camera keeps its own projection without the option.
  if (o.ortho) renderer.camera.orthographic = true;
  return true;
}

// The view's own context, when a program that shows views renders off-screen: one thread
// can have one context current, of one kind.
void LetGoOfViewContext() {
  if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
}

}  // namespace

// The painter captures this, which is one reason the object must not be copied or moved.
PictureRenderer::PictureRenderer() {
  m_renderer.SetOverlayPainter([this](MeshRenderer& r) { m_overlay.Draw(r); });
  m_overlay.SetLabelPainter(PaintLabel);
}

// Runs while m_context still exists: members are destroyed after this body, in reverse order of
// declaration.
PictureRenderer::~PictureRenderer() {
  if (m_created) m_renderer.ReleaseContext();
}

// May be called again for another size: the old context is released first, and m_created stays
// false until every step has worked, so a failed call leaves the destructor nothing to release.
bool PictureRenderer::Create(int width, int height, std::string& error) {
  LetGoOfViewContext();
  if (m_created) m_renderer.ReleaseContext();
  m_created = false;
  if (!m_context.Create(width, height)) {
    error = m_context.Error();
    return false;
  }
  if (!m_renderer.CreateContext(&m_context)) {
    error = "the off-screen OpenGL context could not be used";
    return false;
  }
  m_created = true;
  m_renderer.Resize(width, height);
  return true;
}

bool PictureRenderer::Render(bool transparent, QImage& image, std::string& error) {
  // A large picture takes a few times its size in memory while it is read and composed.
  try {
    if (RenderFrames(transparent, image, error)) return true;
  } catch (const std::bad_alloc&) {
    error = "not enough memory for a picture of this size";
  }
  // An exception may come between the white and black passes, so the background colour is put back
  // here. It is kept in a member because locals of RenderFrames are gone by now.
  for (int i = 0; i < 3; ++i) m_renderer.scene.clearColor[i] = m_keptClear[i];
  image = QImage();
  return false;
}

bool PictureRenderer::RenderFrames(bool transparent, QImage& image, std::string& error) {
  LetGoOfViewContext();
  std::vector<unsigned char> frames[2];
  int w = 0, h = 0;
  float* const kept = m_keptClear;
  for (int i = 0; i < 3; ++i) kept[i] = m_renderer.scene.clearColor[i];
  // Both passes must draw the same scene; only the background differs, as any other difference
  // would be taken for transparency.
  for (int pass = 0; pass < (transparent ? 2 : 1); ++pass) {
    if (transparent)
      for (float& c : m_renderer.scene.clearColor) c = pass == 0 ? 1.0f : 0.0f;
    m_renderer.Paint();
    if (!m_created || !m_renderer.scene.ReadFrame(frames[pass], w, h)) {
      error = "the rendered frame could not be read back";
      for (int i = 0; i < 3; ++i) m_renderer.scene.clearColor[i] = kept[i];
      return false;
    }
  }
  for (int i = 0; i < 3; ++i) m_renderer.scene.clearColor[i] = kept[i];
  if (transparent) {
    // Over white a pixel of alpha a and colour c is c a + 255 (1 - a), over black c a.
    std::vector<unsigned char>& white = frames[0];
    const std::vector<unsigned char>& black = frames[1];
    // Each channel differs by 255 (1 - a), so the rounded mean of the three gives alpha.
    // Half-transparent red reads 255,127,127 over white and 128,0,0 over black: the sum is 381,
    // the mean 127, alpha 128, and red comes back as 128 * 255 / 128 = 255. Alpha 0 has no colour
    // to recover and would divide by zero, so it becomes white. The result overwrites the white
    // frame in place, hence alpha is worked out before the colours.
    for (std::size_t p = 0; p + 3 < white.size(); p += 4) {
      int through = 0;
      for (int k = 0; k < 3; ++k) through += std::max(0, int(white[p + k]) - int(black[p + k]));
      const int alpha = 255 - std::min(255, (through + 1) / 3);
      for (int k = 0; k < 3; ++k)
        white[p + k] = alpha == 0 ? 255 : (unsigned char)std::min(255, (int(black[p + k]) * 255 + alpha / 2) / alpha);
      white[p + 3] = (unsigned char)alpha;
    }
  } else {
    // Blending can leave other alpha values in the framebuffer; an opaque picture must not keep
    // them.
    for (std::size_t p = 3; p < frames[0].size(); p += 4) frames[0][p] = 255;
  }
  // The QImage only wraps the vector's memory, so copy() is needed before the frames go out of
  // scope. QImage reports a failed allocation by being null, not by throwing, hence the check that
  // follows.
  image = QImage(frames[0].data(), w, h, w * 4, QImage::Format_RGBA8888).copy();
  if (image.isNull()) {
    error = "not enough memory for a picture of this size";
    return false;
  }
  return true;
}

// Encodes into memory first, so a failed encoding never touches the target file.
bool SavePng(const std::string& path, const QImage& image, bool alpha, std::string& error) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  const QImage out = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (out.isNull() || !out.save(&buffer, "PNG")) {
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

bool RenderScreenshot(const ScreenshotOptions& o, std::string& error) {
  // The context is made once the first mesh is loaded: a load's peak and the renderer's
  // memory are not held at once.
  PictureRenderer pictures;
  bool created = false;
  if (!o.outputDir.empty()) {
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(o.outputDir, ec);
    if (ec) {
      error = o.outputDir + ": the folder could not be made (" + ec.message() + ")";
      return false;
    }
  }
  std::vector<std::string> problems;
  MeshRenderer& renderer = pictures.Renderer();
  for (std::size_t i = 0; i < o.inputs.size(); ++i) {
    std::string problem;
    const std::unique_ptr<Mesh> mesh = LoadScreenshotMesh(o, o.inputs[i], problem);
    if (!mesh) {
      problems.push_back(problem);
      continue;
    }
    // One context serves all inputs, as the size is the same for all. Failing to make it ends the
    // run, since no input could be drawn.
    if (!created && !pictures.Create(o.width, o.height, error)) return false;
    created = true;
    // Comes before the options are applied, because framing the camera needs the mesh.
    renderer.AttachMesh(mesh.get());
    if (!ApplyScreenshotOptions(o, o.inputs[i], renderer)) {
      problems.push_back(o.inputs[i] + ": the camera of --camera cannot be used with this mesh");
    } else {
      const std::vector<std::string> files = ScreenshotFiles(o, i);
      const Camera start = renderer.camera;
      const double vertical[3] = {0, 1, 0};
      for (std::size_t k = 0; k < files.size(); ++k) {
        renderer.camera = start;
        // Each picture turns from the start camera, not from the previous one, so rounding does
        // not add up. Four pictures stand at 0, 90, 180 and 270 degrees; the full turn is left
        // out, as it would repeat the first.
        if (o.turntable > 0) TurnCameraAbout(renderer.camera, vertical, 2 * 3.14159265358979323846 * double(k) / o.turntable);
        QImage image;
        if (!pictures.Render(o.transparent, image, problem) || !SavePng(files[k], image, o.transparent, problem)) {
          problems.push_back(problem);
          // Gives up on this input only, so it adds a single line to the problems.
          break;
        }
      }
    }
    // The mesh is destroyed at the end of this pass, so the renderer must not keep its pointer.
    renderer.AttachMesh(nullptr);
  }
  error.clear();
  for (const std::string& p : problems) error += (error.empty() ? "" : "\n") + p;
  return problems.empty();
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
  // Qt refers to argc and argv for as long as the application object lives, so these are writable
  // locals declared before it.
  char arg0[] = "tavo", arg1[] = "-platform", arg2[] = "offscreen";
  char* qtArgv[] = {arg0, arg1, arg2, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  if (!RenderScreenshot(options, error)) {
    std::size_t at = 0;
    while (at < error.size()) {
      // On the last line find gives npos, which min cuts to the size; at then passes the end and
      // the loop stops.
      const std::size_t nl = std::min(error.find('\n', at), error.size());
      err << "tavo: " << error.substr(at, nl - at) << "\n";
      at = nl + 1;
    }
    return 1;
  }
  return 0;
}
