/*
 * Wraps a view in an MDI child window that deletes itself and its view when closed.
 */
#include "CChildFrame.h"

#include <QMdiArea>

#include "CTavoView.h"

CChildFrame::CChildFrame(CTavoView* view, QWidget* parent) : QMdiSubWindow(parent), m_view(view) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWidget(view);
}

void CChildFrame::ActivateFrame() {
  showMaximized();
  if (mdiArea()) mdiArea()->setActiveSubWindow(this);
}
