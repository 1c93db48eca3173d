// Cut files: a count and pairs of vertex indices naming the half-edges to mark as cuts
// (Mesh::LoadCuts, Mesh::ClearCuts). Problems with single pairs are written as messages,
// one line each, to standard error unless a handler is installed; the report that
// LoadCuts can fill holds the same problems with their lines, for the viewer's box.
#pragma once

#include <string>
#include <vector>

/// What one LoadCuts did with a cut file.
struct CutReport {
  /// Rejected pairs kept in `firstRejected`; later ones are only counted.
  static constexpr int kListed = 5;
  struct Rejected {
    long line = 0;       // 1-based line of the pair
    std::string reason;  // the message of the pair, without its line end
  };
  bool opened = false;        // the file was read and its count was usable
  long long announced = 0;    // the count at the start of the file
  long long marked = 0;       // pairs whose half-edge got the cut mark
  long long rejected = 0;     // pairs naming a vertex or an edge that does not exist
  bool endedEarly = false;    // the file ends, or holds no pair of numbers, before `announced` pairs
  long endLine = 0;           // the line where reading stopped early
  std::vector<Rejected> firstRejected;
  std::string message;        // why the file was not used ("<path>: <what>"), when LoadCuts returns 0

  /// Every announced pair was marked.
  bool AllMarked() const { return opened && marked == announced; }
};

/// Receives one message of LoadCuts: a whole line, ending in "\n".
using CutMessageHandler = void (*)(const char* text, void* context);

/// Installs the handler (null: standard error) and its context; returns the previous
/// handler.
CutMessageHandler SetCutMessageHandler(CutMessageHandler handler, void* context = nullptr);
