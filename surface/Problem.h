// Numerical problems that an interactive program would show in a message box. The library
// reports them through one hook and goes on with its computation.
#pragma once

#include <string>
#include <vector>

/// One report: its sentence and the parameter point (u, v) where it arose.
struct Problem {
  std::string text;
  double u = 0;
  double v = 0;
};

using ProblemHandler = void (*)(const Problem& problem);

/// Installs the handler that receives every problem and returns the one it replaces;
/// null restores the default, which writes "text (at u = .., v = ..)" as one line on
/// standard error.
ProblemHandler SetProblemHandler(ProblemHandler handler);

/// Hands the problem `text` (one sentence, no line end) that arose at (u, v) to the
/// current handler, or to the innermost ProblemCapture of the calling thread.
void ReportProblem(const char* text, double u, double v);

/// While it lives, the problems reported on the thread that made it are kept in
/// `problems` instead of reaching the handler: work done on another thread, or done once
/// for several uses, collects its problems so that they can be handed on in the order in
/// which a straightforward computation would have reported them.
class ProblemCapture {
 public:
  ProblemCapture();
  ~ProblemCapture();
  ProblemCapture(const ProblemCapture&) = delete;
  ProblemCapture& operator=(const ProblemCapture&) = delete;

  std::vector<Problem> problems;

 private:
  ProblemCapture* m_outer;
};

/// Reports every problem in order.
void ReportProblems(const std::vector<Problem>& problems);
