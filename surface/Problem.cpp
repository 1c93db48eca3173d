#include "Problem.h"

#include <cstdio>

namespace {

void WriteLineToStandardError(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

ProblemHandler g_handler = WriteLineToStandardError;
thread_local ProblemCapture* t_capture = nullptr;

}  // namespace

void SetProblemHandler(ProblemHandler handler) { g_handler = handler ? handler : WriteLineToStandardError; }

void ReportProblem(const char* text) {
  if (t_capture) t_capture->texts.emplace_back(text);
  else g_handler(text);
}

ProblemCapture::ProblemCapture() : m_outer(t_capture) { t_capture = this; }

ProblemCapture::~ProblemCapture() { t_capture = m_outer; }

void ReportProblems(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) ReportProblem(t.c_str());
}
