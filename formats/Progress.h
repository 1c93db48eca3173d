// The readers' status-bar progress and wait cursor, as an interface the viewer plugs its
// status bar into. Without a sink every call does nothing.
#pragma once

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  /// Shows `message` in status-bar pane `pane`, with a bar of `barPercent` of the pane's
  /// width after it, counting from 0 to `range` in steps of 1.
  virtual void Begin(const char* message, int barPercent, long range, bool smooth, int pane) = 0;
  virtual void Step() = 0;
  /// Removes the bar; pane 0 shows "Ready" again, any other pane its previous text.
  virtual void End() = 0;
  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}
};

/// Installs the process-wide sink (null for none); returns the previous one.
ProgressSink* SetProgressSink(ProgressSink* sink);
ProgressSink* GetProgressSink();

/// A progress bar for the length of a scope: shown when constructed, removed when destroyed.
class ProgressBar {
 public:
  ProgressBar(const char* message, int barPercent, long range, bool smooth, int pane = 0);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  void Step() {
    if (m_sink) m_sink->Step();
  }
  /// Whether a sink shows the bar (else every call does nothing).
  bool Shown() const { return m_sink != nullptr; }

 private:
  ProgressSink* m_sink;
};

/// The wait cursor for the length of a scope.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  ProgressSink* m_sink;
};
