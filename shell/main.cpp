#include <iostream>

#include "TavoCli.h"

int main(int argc, char** argv) {
  if (IsHeadlessCommand(argc, argv)) return RunHeadless(argc, argv, std::cout, std::cerr);
  std::cerr << "tavo: the viewer's windows are not part of this build\n" << TavoUsage();
  return 2;
}
