/*
 * Compares a mesh's counts, arrays and links with one another and returns the first contradiction
 * as text, or an empty string when it finds none. The checks go from counts to faces, then twins,
 * then rings, and the mesh is only read. Each stage leans on the ones before it: the ring check,
 * for instance, uses start vertices as array indices because the face check has already shown them
 * to be in range.
 */
#include "MeshCheck.h"

#include <vector>

namespace {

std::string Num(long long n) { return std::to_string(n); }

// The arrays exist wherever the counts say they hold something.
std::string CheckCounts(const Mesh& m) {
  // Comes first because CheckRings later casts these counts to unsigned sizes, where a negative
  // one would become huge.
  if (m.vertexCount < 0 || m.faceCount < 0 || m.halfEdgeCount < 0 || m.wedgeCount < 0)
    return "a count is negative";
  if (m.vertexCount > 0 && !m.vertices.exists()) return "no vertex array for " + Num(m.vertexCount) + " vertices";
  if (m.faceCount > 0 && !m.faces.exists()) return "no face array for " + Num(m.faceCount) + " faces";
  if (m.halfEdgeCount > 0 && !m.HasHalfEdges())
    return "no half-edge array for " + Num(m.halfEdgeCount) + " half-edges";
  if (m.wedgeCount < m.vertexCount)
    return "wedgeCount " + Num(m.wedgeCount) + " differs from vertexCount " + Num(m.vertexCount) +
           " (every vertex has its wedge)";
  if (m.colorsGiven && !m.vertexColors.exists()) return "colours given, but no vertex colours";
  // A mesh with just one wedge per vertex may do without a wedge array, so it is demanded only
  // when there are more.
  if (m.wedgeCount > m.vertexCount && !m.wedges.exists()) return "no wedge array for " + Num(m.wedgeCount) + " wedges";
  if (m.wedges.exists() && m.wedgeCapacity < m.wedgeCount)
    return "wedgeCapacity " + Num(m.wedgeCapacity) + " is below wedgeCount " + Num(m.wedgeCount);
  // The first vertexCount wedges carry their vertex's own number, and extra ones follow. With 8
  // vertices and 10 wedges, wedge 5 must belong to vertex 5, while wedges 8 and 9 may belong to
  // any existing vertex.
  for (int w = 0; w < m.vertexCount; ++w)
    if (m.WedgeVertex(w) != w) return "wedge " + Num(w) + " belongs to vertex " + Num(m.WedgeVertex(w));
  for (int w = m.vertexCount; w < m.wedgeCount; ++w)
    if (m.wedges[w].vertex < 0 || m.wedges[w].vertex >= m.vertexCount)
      return "wedge " + Num(w) + " belongs to vertex " + Num(m.wedges[w].vertex) + ", which does not exist";
  return {};
}

// Faces, their corners and their half-edges, numbered in corner order.
std::string CheckFaces(const Mesh& m) {
  // Runs on across faces: a triangle followed by a quad must own half-edges 0 to 2 and 3 to 6,
  // which leaves 7 here at the end.
  long long expected = 0;
  for (int f = 0; f < m.faceCount; ++f) {
    const FaceView face = m.Face(f);
    const std::string at = "face " + Num(f);
    if (face.count < 0) return at + ": " + Num(face.count) + " corners";
    if (face.count > 0 && !face.verts) return at + ": no corner storage";
    // A pass of its own, so that the loop below can compare a corner with the next one knowing
    // that both name existing vertices.
    for (int l = 0; l < face.count; ++l)
      if (face.verts[l] < 0 || face.verts[l] >= m.vertexCount)
        return at + " corner " + Num(l) + ": vertex " + Num(face.verts[l]) + " does not exist";
    for (int l = 0; l < face.count; ++l, ++expected) {
      const int h = m.FaceHalfEdge(f, l);
      const std::string corner = at + " corner " + Num(l);
      if (h != expected) return corner + ": half-edge " + Num(h) + ", expected " + Num(expected);
      // Must precede HalfEdgeAt, which would otherwise be asked for a half-edge past the count.
      if (h >= m.halfEdgeCount) return corner + ": half-edge " + Num(h) + " beyond halfEdgeCount " + Num(m.halfEdgeCount);
      // The last corner wraps to the first: in a triangle, corner 2 runs to corner 0.
      const int l1 = l + 1 < face.count ? l + 1 : 0;
      const HalfEdge e = m.HalfEdgeAt(h);
      const int from = m.From(h);
      if (from != face.verts[l] || e.to != face.verts[l1])
        return "half-edge " + Num(h) + " runs " + Num(from) + " > " + Num(e.to) + ", its " + corner + " " +
               Num(face.verts[l]) + " > " + Num(face.verts[l1]);
      // Each end's wedge is one of its vertex (the end's is the next corner's).
      auto ofVertex = [&](int w, int v) { return w >= 0 && w < m.wedgeCount && m.WedgeVertex(w) == v; };
      const bool nextStored = m.Next(h) < m.halfEdgeCount;  // else the next corner fails above
      const int toWedge = nextStored ? m.ToWedge(h) : -1;
      if (!ofVertex(m.FromWedge(h), from) || (nextStored && !ofVertex(toWedge, e.to)))
        return "half-edge " + Num(h) + ": wedges " + Num(m.FromWedge(h)) + " > " + Num(toWedge) + " are not those of " +
               Num(from) + " > " + Num(e.to);
    }
  }
  // Too few half-edges were caught in the loop, so a difference here means that some belong to no
  // face corner.
  if (expected != m.halfEdgeCount)
    return "halfEdgeCount " + Num(m.halfEdgeCount) + " differs from the " + Num(expected) + " face corners";
  return {};
}

// Twins run the other way. Runs after CheckFaces: every half-edge's ends are vertices.
std::string CheckTwins(const Mesh& m) {
  for (int h = 0; h < m.halfEdgeCount; ++h) {
    const HalfEdge e = m.HalfEdgeAt(h);
    // A twin of -1 means that there is none; lower values are errors.
    if (e.twin < -1 || e.twin >= m.halfEdgeCount) return "half-edge " + Num(h) + ": twin " + Num(e.twin) + " does not exist";
    if (e.twin < 0) continue;
    const HalfEdge t = m.HalfEdgeAt(e.twin);
    // If h runs 3 > 5, its twin must run 5 > 3.
    if (m.From(e.twin) != e.to || t.to != m.From(h))
      return "half-edge " + Num(h) + ": twin " + Num(e.twin) + " does not run the other way";
  }
  return {};
}

// A ring in which each half-edge is the rotation step from the one before it.
bool InRotationOrder(const Mesh& m, const int* ring, int n) {
  // Starts at the second entry, so a ring of none or one passes. The step from the last entry back
  // to the first is not tested, because an open ring has no such step.
  for (int i = 1; i < n; ++i) {
    const int t = m.Twin(ring[i - 1]);
    if (t < 0 || m.Next(t) != ring[i]) return false;
  }
  return true;
}

// Whether n - 1 rotation steps can be made from half-edge h (each to the next of the
// twin), so that a ring that is not listed can be walked.
bool InRotationSteps(const Mesh& m, int h, int n) {
  // Shows only that the steps exist. Whether they reach distinct half-edges of the right vertex is
  // left to the loop in CheckRings.
  for (int i = 1; i < n; ++i) {
    const int t = m.Twin(h);
    if (t < 0 || t >= m.halfEdgeCount) return false;
    h = m.Next(t);
  }
  return true;
}

// Rings, valences and boundary flags. Runs after CheckFaces and CheckTwins.
std::string CheckRings(const Mesh& m) {
  // Counted from the half-edges themselves, as an independent measure for the stored valences.
  std::vector<int> leaving(std::size_t(m.vertexCount), 0);
  for (int h = 0; h < m.halfEdgeCount; ++h) ++leaving[std::size_t(m.From(h))];
  std::vector<char> seen(std::size_t(m.halfEdgeCount), 0);
  for (int v = 0; v < m.vertexCount; ++v) {
    const MeshVertex& vx = m.vertices[v];
    const std::string at = "vertex " + Num(v);
    const int n = vx.valence;
    // Equality also rules out a negative valence. As the ring entries below must be distinct and
    // leave v, n of them are then all the half-edges that leave it.
    if (n != leaving[std::size_t(v)]) return at + ": valence " + Num(n) + ", but " + Num(leaving[std::size_t(v)]) + " half-edges leave it";
    // The sum is made in 64 bits so that it cannot overflow int. A start of 10 with valence 4
    // needs at least 14 stored entries.
    if (n > 0 && vx.ringListed && (vx.ringStart < 0 || (unsigned long long)vx.ringStart + n > m.RingStorageSize()))
      return at + ": its ring lies outside the ring storage";
    // For a ring that is not listed, ringStart is a half-edge index instead of an offset into the
    // ring storage.
    if (n > 0 && !vx.ringListed && (vx.ringStart < 0 || vx.ringStart >= m.halfEdgeCount))
      return at + ": its ring starts at half-edge " + Num(vx.ringStart) + ", which does not exist";
    if (n > 0 && !vx.ringListed && !InRotationSteps(m, vx.ringStart, n))
      return at + ": its ring is no rotation, but is not listed";
    std::vector<int> ring;
    for (const int h : m.Ring(v)) ring.push_back(h);
    // A vertex with no half-edge or a single one counts as open whatever its twins are.
    bool open = n < 2;
    bool ascending = true;
    for (int i = 0; i < n; ++i) {
      const int h = ring[i];
      if (h < 0 || h >= m.halfEdgeCount || m.From(h) != v)
        return at + ": ring entry " + Num(i) + " is half-edge " + Num(h) + ", which does not leave it";
      if (seen[std::size_t(h)]) return at + ": half-edge " + Num(h) + " twice in the ring";
      seen[std::size_t(h)] = 1;
      if (m.Twin(h) < 0) open = true;
      if (i > 0 && ring[i - 1] > h) ascending = false;
    }
    // Ascending numbers need no twins between neighbours: 2, 7, 9 passes at once, while 7, 2, 9
    // passes only if 2 is the next of 7's twin and 9 the next of 2's.
    if (!ascending && !InRotationOrder(m, ring.data(), n)) return at + ": the ring is neither in rotation nor in creation order";
    // The test goes one way: a vertex marked as boundary passes even when its ring is not open.
    if (open && !vx.boundary) return at + ": not marked as boundary";
  }
  return {};
}

}  // namespace

std::string CheckMeshInvariants(const Mesh& mesh) {
  // The order of this list matters, and the first problem ends the run, since later checks read
  // through indices that earlier ones have tested.
  for (std::string (*check)(const Mesh&) : {CheckCounts, CheckFaces, CheckTwins, CheckRings})
    if (std::string problem = check(mesh); !problem.empty()) return problem;
  return {};
}
