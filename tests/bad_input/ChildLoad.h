// Loads a file in a child process, so that a crash, a hang or an outsized allocation shows
// as a result of the case instead of ending the test run.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "FileReport.h"
#include "Mesh.h"

struct ChildResult {
  bool finished = false;    // exited normally (no crash, no time-out)
  int signal = 0;           // the signal that ended it, if any
  int loaded = -1;          // Load's result
  int code = -1;            // FileError of the report
  long line = 0;
  std::string message;
  int vertices = 0, faces = 0;
  long grownKiB = 0;        // growth of the child's peak resident memory during the load
};

inline long PeakKiB() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

/// Runs fn(report) -> Load result in a child with a time limit of `seconds`.
template <class Fn>
ChildResult InChild(Fn fn, unsigned seconds = 20) {
  int fds[2];
  ChildResult r;
  if (::pipe(fds) != 0) return r;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(seconds);
    const long before = PeakKiB();
    Mesh mesh;
    FileReport report;
    const int loaded = fn(mesh, report);
    const long grown = PeakKiB() - before;
    const std::string text = std::to_string(loaded) + "\n" + std::to_string(int(report.code)) + "\n" +
                             std::to_string(report.line) + "\n" + std::to_string(mesh.vertexCount) + "\n" +
                             std::to_string(mesh.faceCount) + "\n" + std::to_string(grown) + "\n" + report.message;
    if (::write(fds[1], text.data(), text.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t got;
  while ((got = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, std::size_t(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!r.finished) return r;
  std::size_t pos = 0;
  auto next = [&]() {
    const std::size_t nl = text.find('\n', pos);
    const std::string field = text.substr(pos, nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    return field;
  };
  r.loaded = std::stoi(next());
  r.code = std::stoi(next());
  r.line = std::stol(next());
  r.vertices = std::stoi(next());
  r.faces = std::stoi(next());
  r.grownKiB = std::stol(next());
  r.message = text.substr(pos);
  return r;
}
