/*
 * Sends each report to the calling thread's innermost capture, or else to the handler shared by
 * all threads; captures link through m_outer and must end in reverse order.
 */
#include "Problem.h"

#include <cstdio>

#include <fmt/format.h>

namespace {

void WriteLineToStandardError(const Problem& p) {
  fmt::print(stderr, "{} (at u = {}, v = {})\n", p.text, p.u, p.v);
  std::fflush(stderr);
}

ProblemHandler g_handler = WriteLineToStandardError;
thread_local ProblemCapture* t_capture = nullptr;

}  // namespace

ProblemHandler SetProblemHandler(ProblemHandler handler) {
  const ProblemHandler old = g_handler;
  g_handler = handler ? handler : WriteLineToStandardError;
  return old;
}

void ReportProblem(const char* text, double u, double v) {
  if (t_capture) t_capture->problems.push_back(Problem{text, u, v});
  else g_handler(Problem{text, u, v});
}

ProblemCapture::ProblemCapture() : m_outer(t_capture) { t_capture = this; }

ProblemCapture::~ProblemCapture() { t_capture = m_outer; }

void ReportProblems(const std::vector<Problem>& problems) {
  // An enclosing capture collects these again, so the list must not be the active capture's own,
  // which would grow during the loop.
  for (const Problem& p : problems) ReportProblem(p.text.c_str(), p.u, p.v);
}
