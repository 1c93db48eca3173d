// The view of a document: an OpenGL widget that owns its MeshRenderer and turns mouse
// gestures, keys, the popup menu (130) and the "View" commands into renderer calls.
#pragma once

#include <QOpenGLWidget>
#include <QPoint>
#include <memory>
#include <vector>

#include "CTavoDoc.h"
#include "ContextHost.h"
#include "MeshRenderer.h"

class ProgressBar;
class QMenu;

class CTavoView : public QOpenGLWidget, public DocumentView, public ContextHost {
  Q_OBJECT

 public:
  explicit CTavoView(CTavoDoc* doc, QWidget* parent = nullptr);
  ~CTavoView() override;

  CTavoDoc* GetDocument() const { return m_doc; }
  MeshRenderer& Renderer() { return m_renderer; }
  const MeshRenderer& Renderer() const { return m_renderer; }
  /// The menu shown on a right click: "&Render", "&Pick" and "Meterial", each with the
  /// view's current choice checked.
  QMenu* PopupMenu() const { return m_popup; }
  /// False when the GL context could not be set up.
  bool HasContext() const { return m_contextOk; }

  /// Runs a view command (render and pick modes, materials, the toggles, framing, standard
  /// views, projection, reading the file again); false when the command is not the view's.
  bool OnCommand(int id);
  /// Enabled and checked state of the view's "View" menu commands; false for other commands.
  bool CommandState(int id, bool& enabled, bool& checked) const;

  /// The view's items of the main "View" menu, in order (id 0: a separator); the text
  /// after a tab names the key.
  struct MenuItem {
    int id;
    const char* text;
    bool checkable;
  };
  static const std::vector<MenuItem>& ViewMenuItems();

  /// Meshes of at least this many vertices and faces together have their first frame (and
  /// every frame whose drawing must be recorded again) prepared outside the paint, with
  /// its progress in the status bar, while the view shows its background.
  static void SetPreparationThreshold(int elements);
  /// The drag distance in client pixels beyond which a plain left drag orbits.
  static constexpr int kOrbitThreshold = 4;

  // DocumentView
  void OnUpdate() override;
  void OnMeshAttached(Mesh* mesh) override;
  void OnMeshReloaded(Mesh* mesh) override;
  void OnDocumentClosed() override;

  // ContextHost
  bool MakeCurrent() override;
  void DoneCurrent() override;
  void Present() override {}
  double DevicePixelRatio() const override;

  QSize sizeHint() const override { return QSize(640, 480); }
  QSize minimumSizeHint() const override { return QSize(160, 120); }

 signals:
  /// A pick changed the document's selection.
  void selectionChanged();

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // What the left or middle button does while it is held, chosen when it went down.
  enum class Gesture { None, Zoom, Pan, Orbit, ClickOrOrbit, MiddlePan };

  void BuildPopupMenu();
  void UpdatePopupChecks();
  void ReleaseGL();
  void FitWhenWanted();
  void CameraMovedByUser();
  void Reload();
  void PrepareFrame();
  bool WantsPreparation();
  void ShowStatus(const QString& text);

  CTavoDoc* m_doc;
  QPoint m_lastMouse;
  QPoint m_pressPoint;
  Gesture m_gesture = Gesture::None;
  bool m_moved = false;  // the held button moved past the click threshold
  QMenu* m_popup = nullptr;
  MeshRenderer m_renderer;
  bool m_inPaint = false;
  bool m_contextOk = false;
  bool m_fitWanted = false;   // frame the model once the view has its size
  bool m_autoFit = false;     // fitted and not moved since: a resize frames it again
  bool m_preparing = false;   // the frame's drawing is being recorded
  bool m_prepareQueued = false;
  std::unique_ptr<ProgressBar> m_progress;  // until the prepared frame is on screen
  QMetaObject::Connection m_contextGone;
};
