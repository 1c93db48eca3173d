#include "Problem.h"

#include <cstdio>

namespace {

void WriteLineToStandardError(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

ProblemHandler g_handler = WriteLineToStandardError;

}  // namespace

void SetProblemHandler(ProblemHandler handler) { g_handler = handler ? handler : WriteLineToStandardError; }

void ReportProblem(const char* text) { g_handler(text); }
