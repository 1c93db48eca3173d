// Numerical problems that an interactive program would show in a message box. The library
// reports them through one hook and goes on with its computation.
#pragma once

using ProblemHandler = void (*)(const char* text);

/// Installs the handler that receives every problem text; null restores the default,
/// which writes the text as one line on standard error.
void SetProblemHandler(ProblemHandler handler);

/// Hands `text` (one sentence, no line end) to the current handler.
void ReportProblem(const char* text);
