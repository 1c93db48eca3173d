// Times BuildConnectivity (half-edges, twins, rings, boundary flags, face and vertex
// normals, wedges) on a generated closed triangle mesh, and, when OpenMesh is installed,
// its add_face loop on the same arrays; then the mesh health of the connected torus.
// Medians of several runs.
//   bench_connectivity [triangles] [runs]
#include <cstdlib>

#include <fmt/format.h>

#include "BenchUtil.h"
#include "Mesh.h"
#include "MeshHealth.h"

#ifdef TAVO_HAVE_OPENMESH
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#endif

// Builds one torus as plain arrays, then in each run copies it into a new Mesh and times
// BuildConnectivity and ComputeMeshHealth separately. The health figures also serve as a check on
// the result: if they don't describe a single closed torus, the program exits with 1 before any
// peer is timed.
int main(int argc, char** argv) {
  const long triangles = argc > 1 ? std::atol(argv[1]) : 5000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const int segments = 1000;
  // The segment count is fixed, so the triangle count is rounded down to a multiple of 2000: the
  // default 5000000 gives 2500 rings and 2500000 vertices. Requests below 6000 still get 3 rings.
  const TorusMesh torus = MakeTorus(int(std::max<long>(3, triangles / (2 * segments))), segments);
  const int nv = int(torus.xyz.size() / 3), nf = int(torus.tri.size() / 3);
  std::vector<double> ours, health;
  MeshHealth figures;
  for (int r = 0; r < runs; ++r) {
    Mesh m;
    m.CreateVertices(nv);
    for (int v = 0; v < nv; ++v)
      for (int k = 0; k < 3; ++k) m.vertices[v].pos[k] = torus.xyz[std::size_t(3 * v + k)];
    m.CreateFaces(nf);
    m.ReserveCorners(3LL * nf);
    for (int f = 0; f < nf; ++f) {
      m.SetFaceSize(f, 3);
      for (int k = 0; k < 3; ++k) m.FaceCorners(f)[k] = torus.tri[std::size_t(3 * f + k)];
    }
    // The clock starts only once the arrays are copied in, so filling the mesh is not counted.
    const double t0 = Seconds();
    if (!m.BuildConnectivity()) return 1;
    ours.push_back(Seconds() - t0);
    const double t1 = Seconds();
    // Each run passes the same figures object, and the checks below read it after the last run.
    if (!ComputeMeshHealth(m, figures)) return 1;
    health.push_back(Seconds() - t1);
  }
  fmt::print("closed torus: {} vertices, {} triangles; medians of {} runs\n", nv, nf, runs);
  // Median takes the upper middle value for an even number of runs, such as the third smallest of
  // 4.
  fmt::print("  BuildConnectivity        {:7.3f} s\n", Median(ours));
  fmt::print("  ComputeMeshHealth        {:7.3f} s  ({} edges, {} component, closed {}, {} boundary, {} non-manifold)\n",
             Median(health), figures.edges, figures.components, figures.closed ? "yes" : "no", figures.boundaryEdges,
             figures.nonManifoldEdges + figures.nonManifoldVertices);
  // a closed torus: V - E + F = 0
  if (!figures.closed || figures.components != 1 || figures.vertices - figures.edges + figures.faces != 0) {
    // With the default size the sum is 2500000 - 7500000 + 5000000 = 0.
    fmt::print("  the health figures of the torus are wrong\n");
    return 1;
  }
#ifdef TAVO_HAVE_OPENMESH
  std::vector<double> peer;
  for (int r = 0; r < runs; ++r) {
    OpenMesh::TriMesh_ArrayKernelT<> om;
    // Adding the vertices is inside this timing, because add_face needs their handles.
    const double t0 = Seconds();
    std::vector<OpenMesh::VertexHandle> vh(static_cast<std::size_t>(nv));
    for (int v = 0; v < nv; ++v)
      vh[std::size_t(v)] = om.add_vertex({float(torus.xyz[std::size_t(3 * v)]), float(torus.xyz[std::size_t(3 * v + 1)]), float(torus.xyz[std::size_t(3 * v + 2)])});
    for (int f = 0; f < nf; ++f)
      om.add_face(vh[std::size_t(torus.tri[std::size_t(3 * f)])], vh[std::size_t(torus.tri[std::size_t(3 * f + 1)])], vh[std::size_t(torus.tri[std::size_t(3 * f + 2)])]);
    peer.push_back(Seconds() - t0);
  }
  fmt::print("  OpenMesh add_face loop   {:7.3f} s\n", Median(peer));
  // Above 1 means OpenMesh took longer.
  fmt::print("  ratio (OpenMesh / ours)  {:7.2f}x\n", Median(peer) / Median(ours));
#else
  fmt::print("  OpenMesh: not installed, no comparison\n");
#endif
  return 0;
}
