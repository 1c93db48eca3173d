// Writes the closed torus of the loading benchmarks as a binary PLY file, for the
// first-picture measurements of bench/render/first-picture.sh.
//
//   build/release/bin/bench_torus_ply TRIANGLES OUT.ply
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LoadBench.h"

int main(int argc, char** argv) {
  const long triangles = argc == 3 ? std::atol(argv[1]) : 0;
  if (triangles < 18) {
    std::fprintf(stderr, "usage: bench_torus_ply TRIANGLES OUT.ply\n");
    return 2;
  }
  const int nv = std::max(3, int(std::lround(std::sqrt(double(triangles) / 4))));
  const int nu = std::max(3, int(std::lround(double(triangles) / (2.0 * nv))));
  Mesh torus;
  MakeTorusMesh(torus, nu, nv);
  if (!WriteBinaryPly(torus, argv[2])) {
    std::fprintf(stderr, "bench_torus_ply: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s: %d triangles, %d vertices\n", argv[2], torus.faceCount, torus.vertexCount);
  return 0;
}
