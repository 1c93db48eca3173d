// tavo's command line, and its headless face: --info (as text or JSON), --convert, --help
// and --version need no display.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

/// A tavo command line as read; the values of --screenshot's options are kept as given
/// (Screenshot.cpp reads them).
struct TavoArgs {
  enum class Command { Viewer, Info, Convert, Screenshot, Help, Version };
  Command command = Command::Viewer;
  std::vector<std::string> files;  // the arguments that are not options, in order
  bool faceTypes = false;
  bool textInfo = false;
  bool coordFrame = false;
  bool noCuts = false;
  bool fit = false;   // --screenshot --fit
  bool ortho = false;        // --screenshot --ortho
  bool transparent = false;  // --screenshot --transparent
  bool json = false;  // --info --json
  std::optional<std::string> output;  // --screenshot OUT.png (absent with --output-dir)
  std::optional<std::string> size, mode, material, pick, orbit, cuts, camera, view, turntable, outputDir;
};

/// Reads the command line: which command, its files and its options. False with the
/// reason in `error` when it cannot be read, names an unknown option, gives more than one
/// command, or options or a number of files that the command does not take.
bool ParseTavoArgs(int argc, const char* const* argv, TavoArgs& args, std::string& error);

/// Runs --info, --convert, --help or --version; returns the process exit status (2 for a
/// command line that asks for none of them).
int RunHeadless(const TavoArgs& args, std::ostream& out, std::ostream& err);
/// ParseTavoArgs, then RunHeadless; a command line that cannot be read gives the reason
/// and the usage on `err` and the status 2.
int RunHeadless(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

class Mesh;
struct MeshHealth;

/// What `tavo --info` prints for one file: its path, the counts and the health figures,
/// one "name: value" line each.
std::string MeshInfoText(const std::string& path, const Mesh& mesh, const MeshHealth& health);

/// The text of `tavo --help`.
const char* TavoUsage();
