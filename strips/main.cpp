// Ribbonize: covers a B-spline surface with nearly developable triangle strips.
#include "Ribbonize.h"

int main(int argc, char** argv) { return RibbonizeMain(argc, argv, Console{stdout, stderr}); }
