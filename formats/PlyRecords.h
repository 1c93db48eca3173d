// The record layer of the PLY mesh readers, shared by the reader from the start
// (PlyRead.cpp, any layout, the first problem) and the reader in pieces (PlyPieces.cpp):
// the records PlyReader stores an instance into, the properties requested for them, and how
// an instance lands in the mesh.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Mesh.h"
#include "Parallel.h"
#include "PlyLib.h"
#include "TextScan.h"

// The records the PLY reader stores one instance into. A vertex record starts at 0; a
// property the file lacks is never requested and stays 0.
struct PlyVertexRecord {
  float x, y, z, r, g, b, nx, ny, nz;
};
struct PlyFaceRecord {
  int count;
  const int* verts;  // the reader's buffer, valid until the next instance is read
};

/// Which of the optional vertex properties the file gives.
struct PlyVertexFields {
  bool colors = false, normals = false;
};

/// Requests the selected "vertex" element's fields: x, y and z, then "r", "g", "b", "nx",
/// "ny" and "nz" as the element declares them.
inline PlyVertexFields RequestVertexFields(PlyReader& ply, const PlyElement& e) {
  ply.RequestProperty("x", PlyType::Float32, offsetof(PlyVertexRecord, x));
  ply.RequestProperty("y", PlyType::Float32, offsetof(PlyVertexRecord, y));
  ply.RequestProperty("z", PlyType::Float32, offsetof(PlyVertexRecord, z));
  PlyVertexFields fields;
  for (const PlyProperty& prop : e.properties) {
    const std::string& n = prop.name;
    if (n == "r" || n == "g" || n == "b") {
      const std::size_t at = n == "r"   ? offsetof(PlyVertexRecord, r)
                             : n == "g" ? offsetof(PlyVertexRecord, g)
                                        : offsetof(PlyVertexRecord, b);
      if (ply.RequestProperty(n.c_str(), PlyType::Float32, at)) fields.colors = true;
    } else if (n == "nx" || n == "ny" || n == "nz") {
      const std::size_t at = n == "nx"   ? offsetof(PlyVertexRecord, nx)
                             : n == "ny" ? offsetof(PlyVertexRecord, ny)
                                         : offsetof(PlyVertexRecord, nz);
      if (ply.RequestProperty(n.c_str(), PlyType::Float32, at)) fields.normals = true;
    }
  }
  return fields;
}

/// Requests the selected "face" element's corner list, "vertex_indices" or else
/// "vertex_index".
inline void RequestFaceList(PlyReader& ply) {
  if (!ply.RequestList("vertex_indices", PlyType::Int32, offsetof(PlyFaceRecord, count), PlyType::Int32,
                       offsetof(PlyFaceRecord, verts)))
    ply.RequestList("vertex_index", PlyType::Int32, offsetof(PlyFaceRecord, count), PlyType::Int32,
                    offsetof(PlyFaceRecord, verts));
}

/// Stores a vertex record into the mesh vertex; false when a coordinate is not finite.
inline bool StoreVertex(MeshVertex& mv, const PlyVertexRecord& rec, const PlyVertexFields& f) {
  mv.pos[0] = rec.x;
  mv.pos[1] = rec.y;
  mv.pos[2] = rec.z;
  if (!IsFinite3(mv.pos)) return false;
  if (f.normals) {
    mv.normal[0] = rec.nx;
    mv.normal[1] = rec.ny;
    mv.normal[2] = rec.nz;
  }
  if (f.colors) {
    mv.color[0] = rec.r;
    mv.color[1] = rec.g;
    mv.color[2] = rec.b;
  } else {
    mv.color[0] = mv.color[1] = mv.color[2] = 1;
  }
  return true;
}

/// Copies a face record's corners into `verts`. Returns the place of the first corner that
/// names no vertex in 0 ... vertexCount - 1, or -1; with a negative vertexCount (the
/// vertices not read yet) every corner passes.
inline int StoreFace(const PlyFaceRecord& fr, int* verts, int vertexCount) {
  for (int k = 0; k < fr.count; ++k) {
    const int v = fr.verts[k];
    if (vertexCount >= 0 && (v < 0 || v >= vertexCount)) return k;
    verts[k] = v;
  }
  return -1;
}

/// The bounding box of the vertices read so far, as the reader keeps it: the first vertex
/// sets it, and a later one moves a side only when it lies strictly beyond it.
struct PlyBox {
  bool any = false;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  void Add(const double* p) {
    for (int k = 0; k < 3; ++k) {
      if (!any || p[k] < lo[k]) lo[k] = p[k];
      if (!any || p[k] > hi[k]) hi[k] = p[k];
    }
    any = true;
  }
  // Joins the box of the vertices that follow.
  void Add(const PlyBox& b) {
    if (!b.any) return;
    for (int k = 0; k < 3; ++k) {
      if (!any || b.lo[k] < lo[k]) lo[k] = b.lo[k];
      if (!any || b.hi[k] > hi[k]) hi[k] = b.hi[k];
    }
    any = true;
  }
};

/// The reader's own normalisation: centre on the origin and scale the longest side to 1; a
/// model without extent keeps its positions.
inline void CentreAndScale(Mesh& mesh, const PlyBox& box) {
  const double extent = std::max({box.hi[0] - box.lo[0], box.hi[1] - box.lo[1], box.hi[2] - box.lo[2]});
  if (!(extent > 0 && std::isfinite(extent))) return;
  const double m[3] = {(box.hi[0] + box.lo[0]) * 0.5, (box.hi[1] + box.lo[1]) * 0.5, (box.hi[2] + box.lo[2]) * 0.5};
  const double scale = 1.0 / extent;
  ParallelRanges(std::size_t(mesh.vertexCount), std::size_t(1) << 16, [&](std::size_t v0, std::size_t v1) {
    for (std::size_t v = v0; v < v1; ++v) {
      double* pos = mesh.vertices[std::ptrdiff_t(v)].pos;
      for (int k = 0; k < 3; ++k) pos[k] = (pos[k] - m[k]) * scale;
    }
  });
}

/// The file read on several threads, for files with just a "vertex" element of scalar
/// properties followed by a "face" element with its index list. Returns false, having read
/// nothing that counts, for any other layout and for any fault: the reader from the start
/// then goes through the file and reports the first fault.
bool ReadPlyInPieces(Mesh& mesh, const PlyReader& ply, int* colorsGiven, int* normalsGiven);
