// The view of a document: an OpenGL widget that owns its MeshRenderer and turns mouse
// gestures, the popup menu (130) and the "View" toggles into renderer calls.
#pragma once

#include <QOpenGLWidget>
#include <QPoint>

#include "CTavoDoc.h"
#include "ContextHost.h"
#include "MeshRenderer.h"

class QMenu;

class CTavoView : public QOpenGLWidget, public DocumentView, public ContextHost {
  Q_OBJECT

 public:
  explicit CTavoView(CTavoDoc* doc, QWidget* parent = nullptr);
  ~CTavoView() override;

  CTavoDoc* GetDocument() const { return m_doc; }
  MeshRenderer& Renderer() { return m_renderer; }
  const MeshRenderer& Renderer() const { return m_renderer; }
  /// The menu shown on a right click: "&Render", "&Pick" and "Meterial".
  QMenu* PopupMenu() const { return m_popup; }
  /// False when the GL context could not be set up.
  bool HasContext() const { return m_contextOk; }

  /// Runs a view command (render and pick modes, materials, the five toggles); false when
  /// the command is not the view's.
  bool OnCommand(int id);
  /// Enabled and checked state of the "View" toggles; false for other commands.
  bool CommandState(int id, bool& enabled, bool& checked) const;

  // DocumentView
  void OnUpdate() override;
  void OnMeshAttached(Mesh* mesh) override;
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

 private:
  void BuildPopupMenu();
  void ReleaseGL();

  CTavoDoc* m_doc;
  QPoint m_lastMouse;
  QMenu* m_popup = nullptr;
  MeshRenderer m_renderer;
  bool m_inPaint = false;
  bool m_contextOk = false;
  QMetaObject::Connection m_contextGone;
};
