// The numerical problems of one run, as the console shows them: each sentence once, where
// it first arose, and at the end how often it occurred.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Development.h"
#include "Problem.h"

/// While it lives, it is the problem handler: the first report of each sentence goes to
/// the console's error stream at once, with the point (u, v) where it arose; later
/// reports of the same sentence are only counted. Restores the handler it replaced.
class ProblemTally {
 public:
  explicit ProblemTally(const Console& console);
  ~ProblemTally();
  ProblemTally(const ProblemTally&) = delete;
  ProblemTally& operator=(const ProblemTally&) = delete;

  /// One line per sentence reported, in the order they first arose: "<sentence>: N
  /// times in this run".
  void ReportCounts() const;
  /// How often `text` was reported.
  long Count(const std::string& text) const;

 private:
  static void Handle(const Problem& problem);
  void Add(const Problem& problem);

  Console m_console;
  struct Entry {
    std::string text;
    long count = 0;
  };
  std::vector<Entry> m_entries;
  mutable std::mutex m_mutex;
  ProblemHandler m_previousHandler = nullptr;
  ProblemTally* m_previousTally = nullptr;
};
