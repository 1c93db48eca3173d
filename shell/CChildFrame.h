// The child window that holds each view; always shown maximised when activated.
#pragma once

#include <QMdiSubWindow>

class CTavoView;

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT

 public:
  explicit CChildFrame(CTavoView* view, QWidget* parent = nullptr);
  CTavoView* View() const { return m_view; }
  /// Shows the frame maximised, whatever show state is asked for.
  void ActivateFrame();

 private:
  CTavoView* m_view;
};
