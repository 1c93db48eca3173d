/*
 * Keeps one process-wide sink; a ProgressBar or WaitCursor holds the sink it found when
 * constructed, so its closing call reaches the same sink, which must outlive it, even after
 * SetProgressSink.
 */
#include "Progress.h"

namespace {
ProgressSink* g_sink = nullptr;
}

ProgressSink* SetProgressSink(ProgressSink* sink) {
  ProgressSink* old = g_sink;
  g_sink = sink;
  return old;
}

ProgressSink* GetProgressSink() { return g_sink; }

ProgressBar::ProgressBar(const char* message, int barPercent, long range, bool smooth, int pane)
    : m_sink(g_sink) {
  if (m_sink) m_sink->Begin(message, barPercent, range, smooth, pane);
}

ProgressBar::~ProgressBar() {
  if (m_sink) m_sink->End();
}

WaitCursor::WaitCursor() : m_sink(g_sink) {
  if (m_sink) m_sink->BeginWaitCursor();
}

WaitCursor::~WaitCursor() {
  if (m_sink) m_sink->EndWaitCursor();
}
