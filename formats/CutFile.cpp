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
  for (int h = 0; h < halfEdgeCount; ++h) halfEdges[h].cut = 0;
}

int Mesh::LoadCuts(const char* path) {
  std::string data;
  if (!path || !ReadWholeFile(path, data, nullptr)) return 0;
  TextCursor c(data);
  long long count = 0;
  if (!ScanLong(c, &count)) {
    // A blank file has no pairs; anything else that does not begin with a count is not a
    // cut file, and the marks already loaded stay.
    bool blank = true;
    for (unsigned char ch : data) blank = blank && (ch == ' ' || (ch >= '\t' && ch <= '\r'));
    if (!blank) {
      Report(fmt::format("Cannot read the number of cuts at the start of {}.\n", path));
      return 0;
    }
    count = 0;
  }
  if (count < 0) return 0;
  ClearCuts();
  for (long long i = 0; i < count; ++i) {
    long long a = 0, b = 0;
    if (!ScanLong(c, &a) || !ScanLong(c, &b)) {
      Report("File terminates prematurely.\n");
      break;
    }
    if (a < 0 || a >= vertexCount) {
      Report(fmt::format("Vertex {} does not exist.\n", a));
      continue;
    }
    if (b < 0 || b >= vertexCount) {
      Report(fmt::format("Vertex {} does not exist.\n", b));
      continue;
    }
    const int h = FindHalfEdge(int(a), int(b));
    if (h < 0) {
      Report(fmt::format("Edge ({}, {}) does not exist.\n", a, b));
      continue;
    }
    halfEdges[h].cut = 1;
  }
  return 1;
}
