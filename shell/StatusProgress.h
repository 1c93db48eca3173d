// The status-bar progress control: the readers' progress interface shown in the main
// frame's status bar (a message in a pane, a bar after it, "Ready" again afterwards).
#pragma once

#include <QPointer>
#include <vector>

#include "Progress.h"

class QLabel;
class QProgressBar;
class QStatusBar;

class StatusProgress : public ProgressSink {
 public:
  /// `panes`: the labels of panes 1, 2, ... (the indicators); pane 0 is the message pane.
  StatusProgress(QStatusBar* bar, std::vector<QLabel*> panes);
  ~StatusProgress() override;

  void Begin(const char* message, int barPercent, long range, bool smooth, int pane) override;
  void Step() override;
  void End() override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;

  /// True while a progress message is shown.
  bool Active() const { return m_depth > 0; }

 private:
  QPointer<QStatusBar> m_bar;
  std::vector<QLabel*> m_panes;
  QLabel* m_label = nullptr;
  QProgressBar* m_progress = nullptr;
  int m_pane = 0;
  QString m_previous;
  long m_range = 0;
  long m_value = 0;
  int m_shownPercent = -1;
  int m_depth = 0;
  int m_waitDepth = 0;
};
