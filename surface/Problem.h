// Numerical problems that an interactive program would show in a message box. The library
// reports them through one hook and goes on with its computation.
#pragma once

#include <string>
#include <vector>

using ProblemHandler = void (*)(const char* text);

/// Installs the handler that receives every problem text; null restores the default,
/// which writes the text as one line on standard error.
void SetProblemHandler(ProblemHandler handler);

/// Hands `text` (one sentence, no line end) to the current handler, or to the innermost
/// ProblemCapture of the calling thread.
void ReportProblem(const char* text);

/// While it lives, the problems reported on the thread that made it are kept in `texts`
/// instead of reaching the handler: work done on another thread, or done once for several
/// uses, collects its problems so that they can be handed on in the order in which a
/// straightforward computation would have reported them.
class ProblemCapture {
 public:
  ProblemCapture();
  ~ProblemCapture();
  ProblemCapture(const ProblemCapture&) = delete;
  ProblemCapture& operator=(const ProblemCapture&) = delete;

  std::vector<std::string> texts;

 private:
  ProblemCapture* m_outer;
};

/// Reports every text in order.
void ReportProblems(const std::vector<std::string>& texts);
