#include "CTavoView.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>

#include "CommandIds.h"
#include "Mesh.h"
#include "TextPanel.h"
#include "TextPanelImage.h"

namespace {

struct PopupItem {
  const char* text;
  int id;
};

const PopupItem kRenderItems[] = {{"Wrie Frame", ID_RENDER_WIRE},      {"Hiden Line", ID_RENDER_HIDDEN},
                                  {"Flat Shade", ID_RENDER_FLAT},      {"Flat Shade (Line)", ID_RENDER_FLAT_LINES},
                                  {"Smooth Shade", ID_RENDER_SMOOTH}, {"Focus", ID_RENDER_FOCUS},
                                  {"Texture", ID_RENDER_TEXTURE}};
const PopupItem kPickItems[] = {{"&Face", ID_PICK_FACE}, {"&Edge", ID_PICK_EDGE}, {"&Vertex", ID_PICK_VERTEX}};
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
const RenderCommand kRenderCommands[] = {
    {ID_RENDER_WIRE, RenderMode::WireFrame},    {ID_RENDER_HIDDEN, RenderMode::HiddenLine},
    {ID_RENDER_FLAT, RenderMode::FlatShade},    {ID_RENDER_FLAT_LINES, RenderMode::FlatShadeWithLines},
    {ID_RENDER_SMOOTH, RenderMode::SmoothShade}, {ID_RENDER_FOCUS, RenderMode::Polygons},
    {ID_RENDER_TEXTURE, RenderMode::CheckerTexture}};
struct PickCommand {
  int id;
  PickMode mode;
};
const PickCommand kPickCommands[] = {
    {ID_PICK_FACE, PickMode::Face}, {ID_PICK_EDGE, PickMode::Edge}, {ID_PICK_VERTEX, PickMode::Vertex}};

// Material table entry of each material command, in command order 32793 ... 32807.
int MaterialOfCommand(int id) {
  static const int kEntries[] = {6, 0, 1, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  return (id >= ID_MATERIAL_GOLD && id <= ID_MATERIAL_TURQUOISE) ? kEntries[id - ID_MATERIAL_GOLD] : -1;
}

unsigned DragFlagsOf(Qt::KeyboardModifiers m, Qt::MouseButtons buttons) {
  unsigned flags = 0;
  if (buttons & Qt::LeftButton) flags |= kDragLeft;
  if (m & Qt::ShiftModifier) flags |= kDragShift;
  if (m & Qt::ControlModifier) flags |= kDragCtrl;
  if (m & Qt::AltModifier) flags |= kDragAlt;
  return flags;
}

}  // namespace

CTavoView::CTavoView(CTavoDoc* doc, QWidget* parent) : QOpenGLWidget(parent), m_doc(doc) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // painting never erases the background first
  setMouseTracking(false);
  BuildPopupMenu();
  m_renderer.SetTextPanelPainter([this](const MeshRenderer& r, double dpr, OverlayImage& image) {
    return PaintTextPanel(TextPanelLines(r.mesh, m_doc ? m_doc->GetTitle() : std::string(), r.settings), dpr, image);
  });
  if (m_doc) m_doc->AddView(this);
}

CTavoView::~CTavoView() {
  disconnect(m_contextGone);  // the base class destroys the context after this body
  ReleaseGL();
  delete m_popup;
  if (m_doc) {
    CTavoDoc* doc = m_doc;
    m_doc = nullptr;
    doc->RemoveView(this);  // may delete the document
  }
}

void CTavoView::ReleaseGL() {
  if (!m_contextOk) return;
  m_contextOk = false;
  m_renderer.ReleaseContext();
}

void CTavoView::BuildPopupMenu() {
  m_popup = new QMenu(QStringLiteral("popup"));
  auto add = [this](QMenu* menu, const PopupItem* items, int n) {
    for (int i = 0; i < n; ++i) {
      QAction* a = menu->addAction(QString::fromUtf8(items[i].text));
      a->setData(items[i].id);
      const int id = items[i].id;
      connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
  };
  add(m_popup->addMenu(QStringLiteral("&Render")), kRenderItems, int(std::size(kRenderItems)));
  add(m_popup->addMenu(QStringLiteral("&Pick")), kPickItems, int(std::size(kPickItems)));
  add(m_popup->addMenu(QStringLiteral("Meterial")), kMaterialItems, int(std::size(kMaterialItems)));
}

bool CTavoView::OnCommand(int id) {
  for (const RenderCommand& c : kRenderCommands)
    if (c.id == id) {
      m_renderer.SetRenderMode(c.mode);
      m_renderer.SetPickMode(PickMode::None);
      update();
      return true;
    }
  for (const PickCommand& c : kPickCommands)
    if (c.id == id) {
      m_renderer.SetPickMode(c.mode);  // the render mode stays for when picking ends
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
    default: {
      const int material = MaterialOfCommand(id);
      if (material < 0) return false;
      s.materialIndex = material;
      break;
    }
  }
  update();
  return true;
}

bool CTavoView::CommandState(int id, bool& enabled, bool& checked) const {
  const DrawSettings& s = m_renderer.settings;
  const bool hasMesh = m_doc && m_doc->GetMesh();
  switch (id) {
    case ID_SHOW_FACE_TYPE: enabled = hasMesh; checked = s.showFaceTypes; return true;
    case ID_SHOW_GLOBAL_VIS: enabled = hasMesh; checked = s.showGlobalVis; return true;
    case ID_SHOW_COORD_FRAME: enabled = hasMesh; checked = s.showCoordFrame; return true;
    case ID_SHOW_TEXT_INFO: enabled = hasMesh; checked = s.showTextInfo; return true;
    case ID_SHOW_CUTS: enabled = true; checked = s.showCuts; return true;
    default: return false;
  }
}

void CTavoView::OnUpdate() { update(); }

void CTavoView::OnMeshAttached(Mesh* mesh) {
  m_renderer.AttachMesh(mesh);
  update();
}

void CTavoView::OnDocumentClosed() { m_doc = nullptr; }

bool CTavoView::MakeCurrent() {
  if (m_inPaint) return true;
  if (!context() || !isValid()) return false;
  makeCurrent();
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
  disconnect(m_contextGone);
  m_contextGone = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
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
}

void CTavoView::paintGL() {
  if (!m_contextOk) return;
  m_inPaint = true;
  if (m_renderer.meshAttached)
    m_renderer.Paint();
  else
    m_renderer.scene.ClearOnly();  // an empty view shows the background, not stale pixels
  m_inPaint = false;
}

void CTavoView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_lastMouse = event->position().toPoint();
  } else if (event->button() == Qt::RightButton) {
    m_popup->popup(event->globalPosition().toPoint());
  }
  QOpenGLWidget::mousePressEvent(event);
}

void CTavoView::mouseMoveEvent(QMouseEvent* event) {
  // While a button is held Qt keeps sending the moves here, also outside the window.
  if (event->buttons() & Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    const int dx = m_lastMouse.x() - p.x();
    const int dy = m_lastMouse.y() - p.y();
    m_lastMouse = p;
    m_renderer.Drag(DragFlagsOf(event->modifiers(), event->buttons()), dx, dy);
    update();
  }
  QOpenGLWidget::mouseMoveEvent(event);
}

void CTavoView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QOpenGLWidget::mouseReleaseEvent(event);
    return;
  }
  if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return;
  const QPoint p = event->position().toPoint();
  m_renderer.Pick(p.x(), p.y());
  update();
  if (m_renderer.settings.pickMode != PickMode::None && m_doc) {
    m_doc->UpdateAllViews(this);  // the selection lives in the mesh: every view shows it
    emit selectionChanged();
  }
  QOpenGLWidget::mouseReleaseEvent(event);
}
