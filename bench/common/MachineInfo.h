// What a benchmark table needs to say about the machine it was measured on.
#pragma once

#include <fstream>
#include <string>

#include "Parallel.h"  // UsableCpus

/// The "model name" of the first processor in /proc/cpuinfo ("unknown" when missing).
inline std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  return "unknown";
}

/// The 1, 5 and 15 minute load averages from /proc/loadavg.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  if (!(in >> a >> b >> c)) return "unknown";
  return a + " " + b + " " + c;
}

