// The headless face of tavo: --info, --convert and --help need no display.
#pragma once

#include <iosfwd>

/// True when the arguments ask for one of the headless commands (or for help).
bool IsHeadlessCommand(int argc, const char* const* argv);

/// Runs a headless command; returns the process exit status.
int RunHeadless(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

/// The text of `tavo --help`.
const char* TavoUsage();
