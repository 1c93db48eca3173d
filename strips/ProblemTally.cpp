/*
 * Prints each problem sentence when it first arrives and counts its repeats. The constructor makes
 * the tally active and installs Handle, which passes reports to Add; the destructor restores both.
 * Entries are guarded by a mutex, so reports may come from several threads.
 */
#include "ProblemTally.h"

namespace {

ProblemTally* g_active = nullptr;

}  // namespace

ProblemTally::ProblemTally(const Console& console) : m_console(console) {
  // Tallies nest: each remembers the one it displaced, so they must end in reverse order of
  // creation.
  m_previousTally = g_active;
  g_active = this;
  m_previousHandler = SetProblemHandler(&ProblemTally::Handle);
}

ProblemTally::~ProblemTally() {
  SetProblemHandler(m_previousHandler);
  g_active = m_previousTally;
}

void ProblemTally::Handle(const Problem& problem) {
  if (g_active) g_active->Add(problem);
}

void ProblemTally::Add(const Problem& problem) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Entry& e : m_entries)
    if (e.text == problem.text) {
      ++e.count;
      return;
    }
  m_entries.push_back(Entry{problem.text, 1});
  ConsoleLine(m_console.err, "{} (first at u = {}, v = {}; how often it occurs follows at the end)\n", problem.text,
              problem.u, problem.v);
}

void ProblemTally::ReportCounts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const Entry& e : m_entries)
    ConsoleLine(m_console.err, "{}: {} time{} in this run\n", e.text, e.count, e.count == 1 ? "" : "s");
}

long ProblemTally::Count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const Entry& e : m_entries)
    if (e.text == text) return e.count;
  return 0;
}
