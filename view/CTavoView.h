// The view of a document: an OpenGL widget that owns its MeshRenderer and turns mouse
// gestures, keys, the popup menu (130) and the "View" commands into renderer calls.
#pragma once

#include <QOpenGLWidget>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "CTavoDoc.h"
#include "CameraText.h"
#include "ContextHost.h"
#include "InspectOverlay.h"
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
  /// The view's overlays over its frame: boundary and non-manifold places, the measurement.
  InspectOverlay& Overlay() { return m_overlay; }
  const InspectOverlay& Overlay() const { return m_overlay; }
  /// The menu shown on a right click: "&Render", "&Pick" and "Meterial", each with the
  /// view's current choice checked.
  QMenu* PopupMenu() const { return m_popup; }
  /// The lines of the view's text panel: those of "Show Text Info" when it is on, then the
  /// measurement's; none when neither shows.
  std::vector<std::string> TextPanelLines() const;
  /// With Pick > Vertex, Shift+click adds the vertex under client point p to the
  /// measurement (the selection stays as it was); false when no vertex is there.
  bool AddMeasureVertex(QPoint p);
  /// Removes the measurement (Escape).
  void ClearMeasurement();
  /// The measurement as Edit > Copy puts it on the clipboard, with every digit: its lines,
  /// each ended by a newline; empty without one.
  std::string MeasurementText() const;
  bool HasMeasurement() const;
  /// The view's camera in the file's coordinates (see CameraText.h).
  FileCamera CurrentFileCamera();
  /// Takes a camera in the file's coordinates (a linked view's, a copied one), and keeps it
  /// when the window is resized; a view not yet framed takes it once it is. Sends no
  /// cameraMoved. False when the camera cannot be used with this view's mesh.
  bool FollowCamera(const FileCamera& camera);
  /// False when the GL context could not be set up.
  bool HasContext() const { return m_contextOk; }

  /// Runs a view command (render and pick modes, materials, the toggles, framing, standard
  /// views, projection, reading the file again); false when the command is not the view's.
  bool OnCommand(int id);
  /// Enabled and checked state of the view's "View" menu commands; false for other commands.
  bool CommandState(int id, bool& enabled, bool& checked) const;

  /// The clipboard that Copy Camera, Paste Camera and Edit > Copy use: the system's, or
  /// (for tests) another; null functions put back the system's.
  static void SetClipboard(std::function<void(const std::string&)> put, std::function<std::string()> take);
  static void PutOnClipboard(const std::string& text);
  static std::string ClipboardText();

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
  /// The measurement gained a vertex or was cleared.
  void measurementChanged();
  /// The user moved the camera of this view (a drag, the wheel, a key, a View command, a
  /// pasted camera) or switched its projection.
  void cameraMoved();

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
  // A Shift+click in Pick > Vertex measures; moved past the threshold it zooms.
  enum class Gesture { None, Zoom, Pan, Orbit, ClickOrOrbit, MiddlePan, MeasureOrZoom };

  void BuildPopupMenu();
  void UpdatePopupChecks();
  void ReleaseGL();
  void FitWhenWanted();
  void CameraMovedByUser();
  void ApplyCamera(const FileCamera& camera);
  void CopyCamera();
  void PasteCamera();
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
  InspectOverlay m_overlay;
  bool m_inPaint = false;
  bool m_contextOk = false;
  bool m_fitWanted = false;   // frame the model once the view has its size
  bool m_autoFit = false;     // fitted and not moved since: a resize frames it again
  std::optional<FileCamera> m_startCamera;  // taken once the view is framed
  bool m_preparing = false;   // the frame's drawing is being recorded
  bool m_prepareQueued = false;
  std::unique_ptr<ProgressBar> m_progress;  // until the prepared frame is on screen
  QMetaObject::Connection m_contextGone;
};
