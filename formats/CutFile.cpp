#include "CutFile.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "FileIo.h"
#include "Mesh.h"
#include "Numbers.h"
#include "TextScan.h"

namespace {

CutMessageHandler g_handler = nullptr;
void* g_context = nullptr;

void Report(const std::string& text) {
  if (g_handler) {
    g_handler(text.c_str(), g_context);
  } else {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
}

// Writes the message of a rejected pair, counts it and keeps it with its line while the
// report has room.
void Reject(CutReport& report, long line, const std::string& message) {
  Report(message + "\n");
  ++report.rejected;
  if (int(report.firstRejected.size()) < CutReport::kListed) report.firstRejected.push_back({line, message});
}

// Reads an integer as "%ld" does: white space, then the longest prefix that is one.
bool ScanLong(TextCursor& c, long long* out) {
  c.SkipSpace();
  const char* q = ParseInteger(c.p, c.end, out);
  if (q == c.p) return false;
  c.p = q;
  return true;
}

}  // namespace

CutMessageHandler SetCutMessageHandler(CutMessageHandler handler, void* context) {
  const CutMessageHandler old = g_handler;
  g_handler = handler;
  g_context = context;
  return old;
}

void Mesh::ClearCuts() {
  for (int h = 0; h < halfEdgeCount; ++h) SetCut(h, 0);
}

int Mesh::LoadCuts(const char* path, CutReport* report) {
  CutReport ignored;
  CutReport& r = report ? *report : ignored;
  r = CutReport();
  std::string data;
  FileReport read;
  if (!path) return 0;
  if (!ReadWholeFile(path, data, &read)) {
    r.message = read.message.empty() ? fmt::format("{}: the file cannot be read", path) : read.message;
    return 0;
  }
  TextCursor c(data);
  long long count = 0;
  if (!ScanLong(c, &count)) {
    // A blank file has no pairs; anything else that does not begin with a count is not a
    // cut file, and the marks already loaded stay.
    bool blank = true;
    for (unsigned char ch : data) blank = blank && (ch == ' ' || (ch >= '\t' && ch <= '\r'));
    if (!blank) {
      Report(fmt::format("Cannot read the number of cuts at the start of {}.\n", path));
      r.message = fmt::format("{}: line {}: the file does not begin with the number of cuts", path, c.line);
      return 0;
    }
    count = 0;
  }
  if (count < 0) {
    r.message = fmt::format("{}: line {}: the number of cuts is negative ({})", path, c.line, count);
    return 0;
  }
  r.opened = true;
  r.announced = count;
  ClearCuts();
  for (long long i = 0; i < count; ++i) {
    const long before = c.line;  // the line where the last pair (or the count) ended
    c.SkipSpace();
    const long line = c.AtEnd() ? before : c.line;
    long long a = 0, b = 0;
    if (!ScanLong(c, &a) || !ScanLong(c, &b)) {
      Report("File terminates prematurely.\n");
      r.endedEarly = true;
      r.endLine = line;
      break;
    }
    if (a < 0 || a >= vertexCount) {
      Reject(r, line, fmt::format("Vertex {} does not exist.", a));
      continue;
    }
    if (b < 0 || b >= vertexCount) {
      Reject(r, line, fmt::format("Vertex {} does not exist.", b));
      continue;
    }
    const int h = FindHalfEdge(int(a), int(b));
    if (h < 0) {
      Reject(r, line, fmt::format("Edge ({}, {}) does not exist.", a, b));
      continue;
    }
    SetCut(h, 1);
    ++r.marked;
  }
  return 1;
}
