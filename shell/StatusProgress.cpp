#include "StatusProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include "Resources.h"

StatusProgress::StatusProgress(QStatusBar* bar, std::vector<QLabel*> panes) : m_bar(bar), m_panes(std::move(panes)) {}

StatusProgress::~StatusProgress() {
  while (m_depth > 0) End();
  while (m_waitDepth > 0) EndWaitCursor();
}

void StatusProgress::Begin(const char* message, int barPercent, long range, bool smooth, int pane) {
  if (++m_depth > 1 || !m_bar) return;  // one control at a time; nested ones only count
  m_pane = pane;
  m_range = range > 0 ? range : 0;
  m_value = 0;
  m_shownPercent = -1;
  const QString text = QString::fromUtf8(message ? message : "");
  if (pane == 0 || pane > int(m_panes.size())) {
    m_pane = 0;
    m_bar->clearMessage();  // widgets in the message pane hide while a message shows
    m_label = new QLabel(text);
    m_bar->addWidget(m_label);
  } else {
    QLabel* label = m_panes[std::size_t(pane - 1)];
    m_previous = label->text();
    label->setText(text);
  }
  if (barPercent > 0 && m_range > 0) {
    m_progress = new QProgressBar;
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(m_bar->fontMetrics().height());
    m_progress->setFixedWidth(std::max(20, m_bar->width() * barPercent / 100));
    if (!smooth) m_progress->setProperty("segmented", true);
    m_bar->addWidget(m_progress);
  }
  m_bar->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void StatusProgress::Step() {
  if (m_depth != 1 || !m_progress || m_range <= 0) return;
  if (m_value < m_range) ++m_value;
  // Repaint only when the bar visibly moves: readers step once per line.
  const int permille = int((m_value * 1000) / m_range);
  if (permille / 10 == m_shownPercent) return;
  m_shownPercent = permille / 10;
  m_progress->setValue(permille);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void StatusProgress::End() {
  if (m_depth == 0) return;
  if (--m_depth > 0) return;
  if (!m_bar) return;
  // Deleting a widget takes it out of the status bar (removeWidget would also hide the
  // first indicator here).
  delete m_progress;
  m_progress = nullptr;
  if (m_pane == 0) {
    delete m_label;
    m_label = nullptr;
    m_bar->showMessage(QString::fromUtf8(kIdleMessage));
  } else {
    m_panes[std::size_t(m_pane - 1)]->setText(m_previous);
  }
}

void StatusProgress::BeginWaitCursor() {
  ++m_waitDepth;
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void StatusProgress::EndWaitCursor() {
  if (m_waitDepth == 0) return;
  --m_waitDepth;
  QApplication::restoreOverrideCursor();
}
