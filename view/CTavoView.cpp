/*
 * Shows a document's mesh in an OpenGL widget and turns commands, keys and mouse gestures into
 * changes of the renderer's camera and settings. Popup entries and most keys meet in OnCommand,
 * which changes the state and asks for a repaint; paintGL does the drawing. A new mesh is framed
 * as soon as both it and a viewport size are there, so attaching and resizing both end in
 * FitWhenWanted. A large frame is first recorded by PrepareFrame, started from a timer, while
 * paintGL shows the background. m_inPaint marks the stretches in which the context is already
 * current and must stay so.
 */
#include "CTavoView.h"

#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "CommandIds.h"
#include "FileReport.h"
#include "Measurement.h"
#include "Mesh.h"
#include "Progress.h"
#include "TextPanel.h"
#include "TextPanelImage.h"

namespace {

struct PopupItem {
  const char* text;
  int id;
};

// An entry here also needs a row in kRenderCommands; without one OnCommand finds no mode for its
// id.
const PopupItem kRenderItems[] = {{"Wrie Frame", ID_RENDER_WIRE},      {"Hiden Line", ID_RENDER_HIDDEN},
                                  {"Flat Shade", ID_RENDER_FLAT},      {"Flat Shade (Line)", ID_RENDER_FLAT_LINES},
                                  {"Smooth Shade", ID_RENDER_SMOOTH}, {"Focus", ID_RENDER_FOCUS},
                                  {"Texture", ID_RENDER_TEXTURE}};
const PopupItem kPickItems[] = {
    {"&Face", ID_PICK_FACE}, {"&Edge", ID_PICK_EDGE}, {"&Vertex", ID_PICK_VERTEX}, {"&None", ID_PICK_NONE}};
// The order here is only the order in the menu. MaterialOfCommand finds the material from the id,
// not from the position.
const PopupItem kMaterialItems[] = {
    {"Brass", ID_MATERIAL_BRASS},       {"Bronze", ID_MATERIAL_BRONZE},     {"Chrome", ID_MATERIAL_CHROME},
    {"Copper", ID_MATERIAL_COPPER},     {"Gold", ID_MATERIAL_GOLD},         {"Polished Gold", ID_MATERIAL_POLISHED_GOLD},
    {"Pewter", ID_MATERIAL_PEWTER},     {"Silver", ID_MATERIAL_SILVER},     {"Polished Silver", ID_MATERIAL_POLISHED_SILVER},
    {"Emerald", ID_MATERIAL_EMERALD},   {"Jade", ID_MATERIAL_JADE},         {"Obsidian", ID_MATERIAL_OBSIDIAN},
    {"Pearl", ID_MATERIAL_PEARL},       {"Rudy", ID_MATERIAL_RUBY},         {"turquoise", ID_MATERIAL_TURQUOISE}};

// The render mode of each render command, and the pick mode of each pick command.
struct RenderCommand {
  int id;
  RenderMode mode;
};
// Read in both directions: OnCommand looks up the mode of an id, UpdatePopupChecks the id that
// belongs to the current mode.
const RenderCommand kRenderCommands[] = {
    {ID_RENDER_WIRE, RenderMode::WireFrame},    {ID_RENDER_HIDDEN, RenderMode::HiddenLine},
    {ID_RENDER_FLAT, RenderMode::FlatShade},    {ID_RENDER_FLAT_LINES, RenderMode::FlatShadeWithLines},
    {ID_RENDER_SMOOTH, RenderMode::SmoothShade}, {ID_RENDER_FOCUS, RenderMode::Polygons},
    {ID_RENDER_TEXTURE, RenderMode::CheckerTexture}};
struct PickCommand {
  int id;
  PickMode mode;
};
const PickCommand kPickCommands[] = {{ID_PICK_FACE, PickMode::Face},
                                     {ID_PICK_EDGE, PickMode::Edge},
                                     {ID_PICK_VERTEX, PickMode::Vertex},
                                     {ID_PICK_NONE, PickMode::None}};
struct ViewCommand {
  int id;
  StandardView view;
};
const ViewCommand kStandardViewCommands[] = {
    {ID_VIEW_FRONT, StandardView::Front}, {ID_VIEW_BACK, StandardView::Back},   {ID_VIEW_LEFT, StandardView::Left},
    {ID_VIEW_RIGHT, StandardView::Right}, {ID_VIEW_TOP, StandardView::Top},     {ID_VIEW_BOTTOM, StandardView::Bottom},
    {ID_VIEW_ISO, StandardView::Iso}};

// Material table entry of each material command, in command order 32793 ... 32807.
int MaterialOfCommand(int id) {
  // Indexed by the distance from ID_MATERIAL_GOLD, so the ids must stay consecutive and in this
  // order: 32793 gives entry 6, 32794 gives 0 and 32807 gives 16. Entries 2 and 5 have no command.
  static const int kEntries[] = {6, 0, 1, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The range is checked before the table is read. An id outside it gives -1, which OnCommand
  // takes to mean that the command is not a material.
  return (id >= ID_MATERIAL_GOLD && id <= ID_MATERIAL_TURQUOISE) ? kEntries[id - ID_MATERIAL_GOLD] : -1;
}

// Several flags can be set at once; which modifier wins is decided in mousePressEvent.
unsigned DragFlagsOf(Qt::KeyboardModifiers m, Qt::MouseButtons buttons) {
  unsigned flags = 0;
  if (buttons & Qt::LeftButton) flags |= kDragLeft;
  if (m & Qt::ShiftModifier) flags |= kDragShift;
  if (m & Qt::ControlModifier) flags |= kDragCtrl;
  if (m & Qt::AltModifier) flags |= kDragAlt;
  return flags;
}

// The keys of the views: the digits of the keypad (and of the main keyboard) for the
// standard views, Ctrl for the opposite side.
int StandardViewCommandOfKey(int key, bool ctrl) {
  // Qt reports the same key code for a digit of the keypad and of the main keyboard, so one case
  // serves both. The result 0 means that the key has no view; 9 gives the iso view with or without
  // Ctrl.
  switch (key) {
    case Qt::Key_1: return ctrl ? ID_VIEW_BACK : ID_VIEW_FRONT;
    case Qt::Key_3: return ctrl ? ID_VIEW_LEFT : ID_VIEW_RIGHT;
    case Qt::Key_7: return ctrl ? ID_VIEW_BOTTOM : ID_VIEW_TOP;
    case Qt::Key_9: return ID_VIEW_ISO;
    default: return 0;
  }
}

constexpr double kOrbitPerKey = 5 * 3.14159265358979323846 / 180;  // an arrow key: 5 degrees
constexpr double kZoomPerKey = 0.8;                                 // + brings the eye this much closer

// Compared with vertices plus faces, and shared by all views. The limit itself counts: 150000
// vertices and 150000 faces are already prepared.
int g_preparationThreshold = 300000;

// Stand in for the system clipboard while they are set. Each one is tested on its own, and an
// empty function means Qt's clipboard.
std::function<void(const std::string&)> g_putOnClipboard;
std::function<std::string()> g_clipboardText;

}  // namespace

// The list is built once, on the first call, so the reference stays valid. Rows with id 0 are no
// commands and CommandState passes over them. The text after a tab only names the key;
// keyPressEvent acts on it, so the two must be changed together.
const std::vector<CTavoView::MenuItem>& CTavoView::ViewMenuItems() {
  static const std::vector<MenuItem> kItems = {
      {ID_VIEW_FIT, "&Fit\tF", false},
      {ID_VIEW_RESET, "&Reset View\tR", false},
      {0, nullptr, false},
      {ID_VIEW_FRONT, "F&ront\tNum+1", false},
      {ID_VIEW_BACK, "&Back\tCtrl+Num+1", false},
      {ID_VIEW_RIGHT, "R&ight\tNum+3", false},
      {ID_VIEW_LEFT, "&Left\tCtrl+Num+3", false},
      {ID_VIEW_TOP, "To&p\tNum+7", false},
      {ID_VIEW_BOTTOM, "B&ottom\tCtrl+Num+7", false},
      {ID_VIEW_ISO, "&Iso\tNum+9", false},
      {ID_VIEW_ORTHO, "Ort&hographic\tNum+5", true},
      {0, nullptr, false},
      {ID_SHOW_FILE_COLORS, "Show File &Colours", true},
      {ID_VIEW_RELOAD, "Reload File\tF5", false},
      {0, nullptr, false},
      {ID_SHOW_BOUNDARY, "Show Bo&undary", true},
      {ID_SHOW_NON_MANIFOLD, "Show &Non-Manifold", true},
      {ID_VIEW_MESH_INFO, "&Mesh Info...", false},
      {0, nullptr, false},
      {ID_VIEW_LINK_CAMERAS, "Lin&k Cameras", true},
      {ID_VIEW_COPY_CAMERA, "Cop&y Camera", false},
      {ID_VIEW_PASTE_CAMERA, "Paste Cam&era", false},
  };
  return kItems;
}

void CTavoView::SetPreparationThreshold(int elements) { g_preparationThreshold = elements; }

void CTavoView::SetClipboard(std::function<void(const std::string&)> put, std::function<std::string()> take) {
  g_putOnClipboard = std::move(put);
  g_clipboardText = std::move(take);
}

void CTavoView::PutOnClipboard(const std::string& text) {
  if (g_putOnClipboard)
    g_putOnClipboard(text);
  else
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::string CTavoView::ClipboardText() {
  return g_clipboardText ? g_clipboardText() : QGuiApplication::clipboard()->text().toStdString();
}

CTavoView::CTavoView(CTavoDoc* doc, QWidget* parent) : QOpenGLWidget(parent), m_doc(doc) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // painting never erases the background first
  setMouseTracking(false);
  setFocusPolicy(Qt::StrongFocus);  // the keys go to the view clicked or activated
  BuildPopupMenu();
  // Both lambdas keep a pointer to this view, which is sound because the renderer and the overlay
  // are its members and do not outlive it. The panel's lines are made afresh at each call.
  m_renderer.SetTextPanelPainter(
      [this](const MeshRenderer&, double dpr, OverlayImage& image) { return PaintTextPanel(TextPanelLines(), dpr, image); });
  m_overlay.SetLabelPainter(PaintLabel);
  m_renderer.SetOverlayPainter([this](MeshRenderer& r) { m_overlay.Draw(r); });
  // Comes last, so that anything the document calls back finds the menu and the painters in place.
  if (m_doc) m_doc->AddView(this);
}

CTavoView::~CTavoView() {
  // Without this the context's last signal would run the lambda of initializeGL on members that
  // are already destroyed.
  disconnect(m_contextGone);  // the base class destroys the context after this body
  ReleaseGL();
  // The menu was made without a parent, so no other object deletes it.
  delete m_popup;
  m_progress.reset();
  if (m_doc) {
    CTavoDoc* doc = m_doc;
    // Cleared before the call, so that nothing in this view reaches a document that may be gone
    // when RemoveView returns.
    m_doc = nullptr;
    doc->RemoveView(this);  // may delete the document
  }
}

void CTavoView::ReleaseGL() {
  // The destructor and the end of the context both lead here; the flag lets the renderer's
  // resources be released once for each context, and paintGL draws nothing after that.
  if (!m_contextOk) return;
  m_contextOk = false;
  m_renderer.ReleaseContext();
}

void CTavoView::BuildPopupMenu() {
  m_popup = new QMenu(QStringLiteral("popup"));
  auto add = [this](QMenu* menu, const PopupItem* items, int n) {
    auto* group = new QActionGroup(menu);  // one choice checked in each submenu
    for (int i = 0; i < n; ++i) {
      QAction* a = menu->addAction(QString::fromUtf8(items[i].text));
      a->setData(items[i].id);
      a->setCheckable(true);
      group->addAction(a);
      // The lambda keeps its own copy of the id, since i and items are gone when the action is
      // triggered.
      const int id = items[i].id;
      connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
  };
  add(m_popup->addMenu(QStringLiteral("&Render")), kRenderItems, int(std::size(kRenderItems)));
  add(m_popup->addMenu(QStringLiteral("&Pick")), kPickItems, int(std::size(kPickItems)));
  add(m_popup->addMenu(QStringLiteral("Meterial")), kMaterialItems, int(std::size(kMaterialItems)));
  // The settings can also change by other ways than this menu, so the checks are brought up to
  // date each time it opens.
  connect(m_popup, &QMenu::aboutToShow, this, &CTavoView::UpdatePopupChecks);
  UpdatePopupChecks();
}

// Tries each entry's id as a material, a render mode and a pick mode, and checks it when one of
// them is the current setting. setChecked does not emit triggered, so no command runs from here.
void CTavoView::UpdatePopupChecks() {
  const DrawSettings& s = m_renderer.settings;
  for (QAction* sub : m_popup->actions()) {
    if (!sub->menu()) continue;
    for (QAction* a : sub->menu()->actions()) {
      const int id = a->data().toInt();
      bool checked = MaterialOfCommand(id) == s.materialIndex;
      for (const RenderCommand& c : kRenderCommands) checked = checked || (c.id == id && c.mode == s.renderMode);
      for (const PickCommand& c : kPickCommands) checked = checked || (c.id == id && c.mode == s.pickMode);
      a->setChecked(checked);
    }
  }
}

// Looks the id up in the tables of render, pick and view commands, then in the switch, and last
// among the materials. It returns false when the id is none of these, so that the caller can tell
// that nothing was done.
bool CTavoView::OnCommand(int id) {
  for (const RenderCommand& c : kRenderCommands)
    if (c.id == id) {
      m_renderer.SetRenderMode(c.mode);
      // Choosing a render mode ends picking.
      m_renderer.SetPickMode(PickMode::None);
      if (m_renderer.TextureFallback())
        ShowStatus(QStringLiteral("This mesh has no texture coordinates: Texture shows smooth shading"));
      UpdatePopupChecks();
      update();
      return true;
    }
  for (const PickCommand& c : kPickCommands)
    if (c.id == id) {
      m_renderer.SetPickMode(c.mode);  // the render mode stays for when picking ends
      UpdatePopupChecks();
      update();
      return true;
    }
  for (const ViewCommand& c : kStandardViewCommands)
    if (c.id == id) {
      m_renderer.SetStandardView(c.view);
      CameraMovedByUser();
      update();
      return true;
    }
  DrawSettings& s = m_renderer.settings;
  switch (id) {
    case ID_SHOW_FACE_TYPE: s.showFaceTypes = !s.showFaceTypes; break;
    case ID_SHOW_GLOBAL_VIS: s.showGlobalVis = !s.showGlobalVis; break;
    case ID_SHOW_COORD_FRAME: s.showCoordFrame = !s.showCoordFrame; break;
    case ID_SHOW_TEXT_INFO: s.showTextInfo = !s.showTextInfo; break;
    case ID_SHOW_CUTS: s.showCuts = !s.showCuts; break;
    case ID_SHOW_FILE_COLORS: s.showFileColors = !s.showFileColors; break;
    case ID_SHOW_BOUNDARY: m_overlay.showBoundary = !m_overlay.showBoundary; break;
    case ID_SHOW_NON_MANIFOLD: m_overlay.showNonManifold = !m_overlay.showNonManifold; break;
    case ID_VIEW_FIT:
      m_renderer.FitCamera();
      CameraMovedByUser();
      break;
    case ID_VIEW_RESET:
      m_renderer.ResetCamera();
      CameraMovedByUser();
      break;
    case ID_VIEW_ORTHO:
      // Changing the projection does not count as moving the camera: m_autoFit stays as it is, so
      // a view that still frames itself goes on doing so at the next resize. The signal is sent
      // all the same.
      m_renderer.SetOrthographic(!m_renderer.camera.orthographic);
      emit cameraMoved();
      break;
    case ID_VIEW_COPY_CAMERA: CopyCamera(); break;
    case ID_VIEW_PASTE_CAMERA: PasteCamera(); break;
    case ID_VIEW_RELOAD: Reload(); break;
    default: {
      const int material = MaterialOfCommand(id);
      if (material < 0) return false;
      s.materialIndex = material;
      UpdatePopupChecks();
      break;
    }
  }
  // Shared by the cases that leave the switch with break; the commands found in the tables above
  // have asked for their own repaint.
  update();
  return true;
}

// Returns false for an id it does not know and then leaves enabled and checked untouched. Ids
// without a case of their own are looked up in ViewMenuItems and are enabled while there is a
// mesh.
bool CTavoView::CommandState(int id, bool& enabled, bool& checked) const {
  const DrawSettings& s = m_renderer.settings;
  const Mesh* mesh = m_doc ? m_doc->GetMesh() : nullptr;
  const bool hasMesh = mesh != nullptr;
  switch (id) {
    case ID_SHOW_FACE_TYPE: enabled = hasMesh; checked = s.showFaceTypes; return true;
    case ID_SHOW_GLOBAL_VIS: enabled = hasMesh; checked = s.showGlobalVis; return true;
    case ID_SHOW_COORD_FRAME: enabled = hasMesh; checked = s.showCoordFrame; return true;
    case ID_SHOW_TEXT_INFO: enabled = hasMesh; checked = s.showTextInfo; return true;
    case ID_SHOW_CUTS: enabled = true; checked = s.showCuts; return true;
    // The mesh is tested first because HasFileColors is handed a reference.
    case ID_SHOW_FILE_COLORS: enabled = mesh && HasFileColors(*mesh); checked = s.showFileColors; return true;
    case ID_VIEW_ORTHO: enabled = true; checked = m_renderer.camera.orthographic; return true;
    // Asks for a path and not for a mesh, since reading again needs only the file.
    case ID_VIEW_RELOAD: enabled = m_doc && !m_doc->GetPathName().empty(); checked = false; return true;
    case ID_SHOW_BOUNDARY: enabled = hasMesh; checked = m_overlay.showBoundary; return true;
    case ID_SHOW_NON_MANIFOLD: enabled = hasMesh; checked = m_overlay.showNonManifold; return true;
    default:
      for (const MenuItem& item : ViewMenuItems())
        if (item.id == id && id != 0) {
          enabled = hasMesh;
          checked = false;
          return true;
        }
      return false;
  }
}

std::vector<std::string> CTavoView::TextPanelLines() const {
  const Mesh* mesh = m_renderer.mesh;
  std::vector<std::string> lines;
  // The two colons choose the free function; without them the name would mean this method.
  if (m_renderer.settings.showTextInfo)
    lines = ::TextPanelLines(mesh, m_doc ? m_doc->GetTitle() : std::string(), m_renderer.settings);
  // The measurement is added whether or not the text information is switched on, so it stays
  // visible when the rest of the panel is off.
  if (mesh)
    for (std::string& line : MeasurementLines(*mesh, m_overlay.measurement)) lines.push_back(std::move(line));
  return lines;
}

bool CTavoView::HasMeasurement() const {
  return m_renderer.mesh && !m_overlay.measurement.Empty() && m_overlay.measurement.FitsMesh(*m_renderer.mesh);
}

std::string CTavoView::MeasurementText() const {
  std::string text;
  if (m_renderer.mesh)
    for (const std::string& line : MeasurementLines(*m_renderer.mesh, m_overlay.measurement, true)) text += line + "\n";
  return text;
}

bool CTavoView::AddMeasureVertex(QPoint p) {
  Mesh* mesh = m_renderer.mesh;
  if (!mesh || m_renderer.settings.pickMode != PickMode::Vertex) return false;
  // Pick changes the selection kept in the mesh. The old one is put back before the result is
  // looked at, so that measuring leaves it alone on a hit and on a miss alike.
  const int selected = mesh->selectedVertex;
  const int v = m_renderer.Pick(p.x(), p.y());
  mesh->selectedVertex = selected;
  if (v < 0) return false;
  m_overlay.measurement.Add(v);
  update();
  emit measurementChanged();
  return true;
}

void CTavoView::ClearMeasurement() {
  // With nothing to clear there is no repaint and no signal.
  if (m_overlay.measurement.Empty()) return;
  m_overlay.measurement.Clear();
  update();
  emit measurementChanged();
}

void CTavoView::OnUpdate() { update(); }

void CTavoView::OnMeshAttached(Mesh* mesh) {
  m_renderer.AttachMesh(mesh);
  // The measurement holds vertices of the former mesh, which mean nothing in the new one.
  m_overlay.measurement.Clear();
  m_fitWanted = mesh != nullptr;  // every new view and every opened file frames the model
  FitWhenWanted();
  if (m_renderer.TextureFallback())
    ShowStatus(QStringLiteral("This mesh has no texture coordinates: Texture shows smooth shading"));
  UpdatePopupChecks();
  update();
}

void CTavoView::OnMeshReloaded(Mesh* mesh) {
  m_renderer.AttachMesh(mesh);  // the camera stays, and the measurement while its vertices do
  // Comes after the new mesh is attached and keeps the measurement only when it fits that mesh.
  // m_fitWanted is not set here, which is what leaves the camera where it was.
  if (!mesh || !m_overlay.measurement.FitsMesh(*mesh)) m_overlay.measurement.Clear();
  update();
}

// From here on the view lives without a document: the other methods test m_doc, and the destructor
// no longer calls RemoveView.
void CTavoView::OnDocumentClosed() { m_doc = nullptr; }

// Frames the model once the view has its size; the framing becomes the camera Reset goes
// back to, and is made again on every resize until the user moves the camera.
void CTavoView::FitWhenWanted() {
  // m_fitWanted stands for one framing still owed to a new mesh, m_autoFit for repeating it on
  // resizes. While the size or the mesh is missing the flags stay set, and a later call does the
  // work.
  if ((!m_fitWanted && !m_autoFit) || m_renderer.viewportWidth <= 0 || !m_renderer.mesh) return;
  m_fitWanted = false;
  if (!m_renderer.FitCamera()) return;
  // Must stand between the framing and the start camera: Reset then goes back to the framed model
  // and not to a camera taken over from another view.
  m_renderer.SetHomeCamera();
  m_autoFit = true;
  if (m_startCamera) {
    // A new window starts with the camera of the view it was made from, and a view that
    // is linked with the camera of the others.
    ApplyCamera(*m_startCamera);
    // Used once; if it stayed, the next opened file would be shown with it too.
    m_startCamera.reset();
    m_autoFit = false;
  }
}

// To be called after the camera has changed, since a receiver of cameraMoved may read it at once.
// Ending m_autoFit keeps the next resize from undoing the user's move.
void CTavoView::CameraMovedByUser() {
  m_autoFit = false;
  emit cameraMoved();
}

// The renderer's Fit goes into the conversion here and into the way back in ApplyCamera, so a
// camera copied in one view is converted with the fit of the view that receives it.
FileCamera CTavoView::CurrentFileCamera() { return ToFileCamera(m_renderer.camera, m_renderer.Fit()); }

void CTavoView::ApplyCamera(const FileCamera& camera) {
  // Works on a copy, so a camera that cannot be converted leaves the view as it was.
  Camera c = m_renderer.camera;
  if (!FromFileCamera(camera, m_renderer.Fit(), c)) return;
  m_renderer.camera = c;
  MeshRenderer::NotifyCameraChanged();
  update();
}

// Takes over a camera from elsewhere and does not emit cameraMoved itself, so a view that follows
// another sets off no further round. Returns false when the camera cannot be converted, and then
// changes nothing.
bool CTavoView::FollowCamera(const FileCamera& camera) {
  // Only tells whether the conversion works; its result is dropped, because the answer is also
  // needed when the camera has to wait.
  Camera check;
  if (!FromFileCamera(camera, m_renderer.Fit(), check)) return false;
  m_autoFit = false;
  if (m_fitWanted) {
    m_startCamera = camera;  // after the framing that is still to come
    return true;
  }
  ApplyCamera(camera);
  return true;
}

void CTavoView::CopyCamera() {
  PutOnClipboard(CameraText(CurrentFileCamera()));
  ShowStatus(QStringLiteral("The camera is on the clipboard"));
}

void CTavoView::PasteCamera() {
  FileCamera camera;
  std::string error;
  if (!ParseCameraText(ClipboardText(), camera, error)) {
    ShowStatus(QStringLiteral("The clipboard holds no camera: %1").arg(QString::fromStdString(error)));
    return;
  }
  if (!FollowCamera(camera)) return;
  // A pasted camera counts as the user's own move, so unlike a followed one it is announced.
  CameraMovedByUser();
}

void CTavoView::Reload() {
  if (!m_doc) return;
  FileReport report;
  if (m_doc->Reload(&report)) {
    ShowStatus(QStringLiteral("Read %1 again").arg(QString::fromStdString(m_doc->GetTitle())));
  } else {
    ShowStatus(QString::fromStdString(report.message));
  }
}

void CTavoView::ShowStatus(const QString& text) {
  // The view may sit several widgets below the main window, so the parents are searched upwards.
  // Without a main window the message is dropped; with one it stays for 8000 milliseconds.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* main = qobject_cast<QMainWindow*>(w)) {
      main->statusBar()->showMessage(text, 8000);
      return;
    }
}

bool CTavoView::MakeCurrent() {
  // While m_inPaint is set the context is current already. DoneCurrent leaves it alone in the same
  // stretch, as releasing it would take it away from the rest of the painting.
  if (m_inPaint) return true;
  if (!context() || !isValid()) return false;
  makeCurrent();
  // makeCurrent returns no result, so success is read from the context that is current afterwards.
  return QOpenGLContext::currentContext() == context();
}

void CTavoView::DoneCurrent() {
  if (!m_inPaint) doneCurrent();
}

double CTavoView::DevicePixelRatio() const { return devicePixelRatioF(); }

void CTavoView::initializeGL() {
  m_inPaint = true;  // the context is current here
  m_contextOk = m_renderer.CreateContext(this);
  m_inPaint = false;
  // Qt calls initializeGL again when the widget gets a new context, for example after a move to
  // another top-level window, so the connection to the old one is dropped first.
  disconnect(m_contextGone);
  m_contextGone = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    // This is the last moment at which the context can be made current to free what belongs to it.
    // The flag keeps MakeCurrent and DoneCurrent from touching the context meanwhile.
    m_inPaint = true;
    ReleaseGL();
    m_inPaint = false;
    doneCurrent();
  });
}

void CTavoView::resizeGL(int w, int h) {
  m_inPaint = true;
  m_renderer.Resize(w, h);
  m_inPaint = false;
  // Comes after Resize, because the framing needs the new viewport.
  FitWhenWanted();
}

bool CTavoView::WantsPreparation() {
  const Mesh* mesh = m_renderer.mesh;
  // The sum is taken in long long so that two large int counts cannot overflow. The renderer is
  // asked last, so a large mesh whose frame is already recorded is painted at once.
  return m_renderer.meshAttached && mesh &&
         (long long)mesh->vertexCount + mesh->faceCount >= (long long)g_preparationThreshold &&
         m_renderer.FrameNeedsRecording();
}

// Records the frame's drawing with its progress in the status bar; the window repaints
// while it works. The bar stays until the picture is on screen.
void CTavoView::PrepareFrame() {
  // Cleared first, so that a later paint can queue the work again. The need is then checked anew,
  // since mesh or settings may have changed between the queuing and this call.
  m_prepareQueued = false;
  if (m_preparing || !WantsPreparation()) return;
  // The view can be destroyed while the window handles its events during the work; the guarded
  // pointer is then null.
  QPointer<CTavoView> alive(this);
  m_preparing = true;
  auto bar = std::make_unique<ProgressBar>("Preparing the view...", 30, 100, true);
  int shown = 0;
  m_renderer.PrepareFrame([&](double part) {
    // Turns the part done into steps of a hundredth that only go up: 0.25 brings the bar to 25,
    // and 0.255 after it adds nothing.
    for (const int target = int(part * 100); shown < target && alive; ++shown) bar->Step();
  });
  // The members are gone in this case and must not be touched; the bar is still a local and ends
  // with the return.
  if (!alive) return;
  m_preparing = false;
  m_progress = std::move(bar);
  update();
}

void CTavoView::paintGL() {
  if (!m_contextOk) return;
  m_inPaint = true;
  if (m_renderer.meshAttached && (m_preparing || WantsPreparation())) {
    m_renderer.scene.ClearOnly();  // the background until the drawing is prepared
    // Paints that arrive during the work, or before the timer has fired, show the background and
    // queue nothing more. The recording starts from the timer, after this paint has returned.
    if (!m_preparing && !m_prepareQueued) {
      m_prepareQueued = true;
      QTimer::singleShot(0, this, &CTavoView::PrepareFrame);
    }
  } else if (m_renderer.meshAttached) {
    m_renderer.Paint();
    // The prepared picture is there: the status bar says "Ready" again.
    if (m_progress) QTimer::singleShot(0, this, [this] { m_progress.reset(); });
  } else {
    m_renderer.scene.ClearOnly();  // an empty view shows the background, not stale pixels
  }
  m_inPaint = false;
}

void CTavoView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    m_lastMouse = m_pressPoint = p;
    m_moved = false;
    // The gesture is chosen when the button goes down, so that letting go of a modifier
    // during the drag changes nothing.
    const unsigned flags = DragFlagsOf(event->modifiers(), event->buttons());
    const bool measuring = m_renderer.settings.pickMode == PickMode::Vertex;
    // Shift wins over Ctrl and Ctrl over Alt, so Shift with Ctrl zooms, or measures while vertices
    // are picked.
    m_gesture = flags & kDragShift  ? (measuring ? Gesture::MeasureOrZoom : Gesture::Zoom)
                : flags & kDragCtrl ? Gesture::Pan
                : flags & kDragAlt  ? Gesture::Orbit
                                    : Gesture::ClickOrOrbit;
  } else if (event->button() == Qt::MiddleButton) {
    m_lastMouse = m_pressPoint = p;
    m_gesture = Gesture::MiddlePan;
  } else if (event->button() == Qt::RightButton) {
    UpdatePopupChecks();
    m_popup->popup(event->globalPosition().toPoint());
  }
  QOpenGLWidget::mousePressEvent(event);
}

void CTavoView::mouseMoveEvent(QMouseEvent* event) {
  // While a button is held Qt keeps sending the moves here, also outside the window.
  if (event->buttons() & (Qt::LeftButton | Qt::MiddleButton) && m_gesture != Gesture::None) {
    const QPoint p = event->position().toPoint();
    // The differences run from the new position to the last one: a move of 10 pixels to the right
    // gives dx = -10.
    int dx = m_lastMouse.x() - p.x();
    int dy = m_lastMouse.y() - p.y();
    if ((m_gesture == Gesture::ClickOrOrbit || m_gesture == Gesture::MeasureOrZoom) && !m_moved) {
      // A click that wanders a little still picks (or measures); beyond the threshold the
      // drag orbits (or zooms), from where the button went down.
      if ((p - m_pressPoint).manhattanLength() <= kOrbitThreshold) {
        QOpenGLWidget::mouseMoveEvent(event);
        return;
      }
      dx = m_pressPoint.x() - p.x();
      dy = m_pressPoint.y() - p.y();
    }
    m_lastMouse = p;
    // From now on the moves are taken from m_lastMouse without the threshold, and the release
    // neither picks nor measures, even if the pointer comes back to where it went down.
    m_moved = true;
    switch (m_gesture) {
      case Gesture::Zoom:
      // The flags come from the gesture and not from the keys held now. Pan wants dy with the
      // opposite sign to Drag, hence the minus below.
      case Gesture::MeasureOrZoom: m_renderer.Drag(kDragLeft | kDragShift, dx, dy); break;
      case Gesture::Pan:
      case Gesture::MiddlePan: m_renderer.Pan(dx, -dy); break;
      case Gesture::Orbit:
      case Gesture::ClickOrOrbit: m_renderer.Drag(kDragLeft | kDragAlt, dx, dy); break;  // 1/300 radian a pixel
      case Gesture::None: break;
    }
    CameraMovedByUser();
    update();
  }
  QOpenGLWidget::mouseMoveEvent(event);
}

void CTavoView::mouseReleaseEvent(QMouseEvent* event) {
  // Kept before the member is cleared, because what the release does depends on the gesture that
  // just ended.
  const Gesture gesture = m_gesture;
  if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) m_gesture = Gesture::None;
  if (event->button() != Qt::LeftButton) {
    QOpenGLWidget::mouseReleaseEvent(event);
    return;
  }
  // Has to come before the test for modifiers below, which would turn the click away because Shift
  // is usually still held.
  if (gesture == Gesture::MeasureOrZoom && !m_moved) {
    AddMeasureVertex(event->position().toPoint());
    return;
  }
  // A drag that moved the camera, or a release with a modifier, does not pick.
  if (m_moved || gesture != Gesture::ClickOrOrbit ||
      (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
    return;
  const QPoint p = event->position().toPoint();
  m_renderer.Pick(p.x(), p.y());
  update();
  if (m_renderer.settings.pickMode != PickMode::None && m_doc) {
    m_doc->UpdateAllViews(this);  // the selection lives in the mesh: every view shows it
    emit selectionChanged();
  }
  QOpenGLWidget::mouseReleaseEvent(event);
}

void CTavoView::wheelEvent(QWheelEvent* event) {
  // Qt gives 120 for one notch of a common wheel; finer devices send parts of it, so 30 makes a
  // quarter of a step. A purely horizontal turn gives 0 and is left to the parent widget.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) {
    event->ignore();
    return;
  }
  const QPoint p = event->position().toPoint();
  m_renderer.WheelZoom(steps, p.x(), p.y());
  CameraMovedByUser();
  update();
  event->accept();
}

void CTavoView::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  int command = StandardViewCommandOfKey(event->key(), ctrl);
  switch (event->key()) {
    case Qt::Key_F:
    case Qt::Key_Home: command = ID_VIEW_FIT; break;
    case Qt::Key_R: command = ID_VIEW_RESET; break;
    case Qt::Key_5: command = ID_VIEW_ORTHO; break;
    case Qt::Key_F5: command = ID_VIEW_RELOAD; break;
    case Qt::Key_Escape:
      // With no measurement to clear, command stays 0 and the key reaches the base class through
      // the second switch.
      if (m_overlay.measurement.Empty()) break;
      ClearMeasurement();
      return;
    default: break;
  }
  if (command != 0) {
    // Goes the same way as the menu, so key and menu entry cannot differ in what they do.
    OnCommand(command);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left: m_renderer.Orbit(kOrbitPerKey, 0); break;
    case Qt::Key_Right: m_renderer.Orbit(-kOrbitPerKey, 0); break;
    case Qt::Key_Up: m_renderer.Orbit(0, -kOrbitPerKey); break;
    case Qt::Key_Down: m_renderer.Orbit(0, kOrbitPerKey); break;
    case Qt::Key_Plus:
    // The equals sign is the plus key without Shift on many keyboards. The distance is changed in
    // the camera directly, so the notice has to be given here. Plus multiplies it by 0.8 and minus
    // by 1.25, so one of each cancels out.
    case Qt::Key_Equal: m_renderer.camera.ScaleDistance(kZoomPerKey); MeshRenderer::NotifyCameraChanged(); break;
    case Qt::Key_Minus: m_renderer.camera.ScaleDistance(1 / kZoomPerKey); MeshRenderer::NotifyCameraChanged(); break;
    // Returns before the lines below, so a key without a meaning here does not end the automatic
    // framing.
    default: QOpenGLWidget::keyPressEvent(event); return;
  }
  CameraMovedByUser();
  update();
}
