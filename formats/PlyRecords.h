// The record layer of the PLY mesh readers, shared by the reader from the start
// (PlyRead.cpp, any layout, the first problem) and the reader in pieces (PlyPieces.cpp):
// the records PlyReader stores an instance into, the properties requested for them, and how
// an instance lands in the mesh.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "Mesh.h"
#include "Parallel.h"
#include "PlyLib.h"
#include "TextScan.h"

// The records the PLY reader stores one instance into. A vertex record starts at 0; a
// property the file lacks is never requested and stays 0. Values arrive as doubles: a
// float property's value is the float, a double property's keeps all its digits.
struct PlyVertexRecord {
  double x, y, z, r, g, b, nx, ny, nz;
};
struct PlyFaceRecord {
  int count;
  const int* verts;  // the reader's buffer, valid until the next instance is read
  double r, g, b;
};

/// Colour properties as other tools write them: "red", "green", "blue" (usually uchar),
/// "r", "g", "b", or "diffuse_red" and the like. A colour of an integer type is scaled
/// from its type's range (0 ... 255 for uchar) to 0 ... 1; a real one is taken as it is.
struct PlyColorFields {
  bool given = false;
  double scale[3] = {1, 1, 1};
};

/// Which of the optional vertex properties the file gives.
struct PlyVertexFields {
  PlyColorFields colors;
  bool normals = false;
};

/// The channel (0 red, 1 green, 2 blue) a property name gives a colour, or -1.
inline int PlyColorChannel(const std::string& n) {
  static const char* const kNames[3][3] = {{"red", "r", "diffuse_red"}, {"green", "g", "diffuse_green"}, {"blue", "b", "diffuse_blue"}};
  for (int c = 0; c < 3; ++c)
    for (const char* name : kNames[c])
      if (n == name) return c;
  return -1;
}

/// The axis (0 x, 1 y, 2 z) a property name gives a normal ("nx", "ny", "nz"), or -1.
inline int PlyNormalAxis(const std::string& n) {
  return n == "nx" ? 0 : n == "ny" ? 1 : n == "nz" ? 2 : -1;
}

/// The factor that brings a colour of the declared type into 0 ... 1.
inline double PlyColorScale(PlyType t) {
  switch (t) {
    case PlyType::Float32:
    case PlyType::Float64: return 1;
    case PlyType::Uint16:
    case PlyType::Int16: return 1.0 / 65535;
    default: return 1.0 / 255;
  }
}

/// Requests the colour properties of the selected element into the doubles at `offsets`
/// (red, green, blue); the first property of each channel is taken.
inline PlyColorFields RequestColors(PlyReader& ply, const PlyElement& e, const std::size_t offsets[3]) {
  PlyColorFields fields;
  bool taken[3] = {false, false, false};
  for (const PlyProperty& prop : e.properties) {
    const int c = prop.isList ? -1 : PlyColorChannel(prop.name);
    if (c < 0 || taken[c]) continue;
    if (ply.RequestProperty(prop.name.c_str(), PlyType::Float64, offsets[c])) {
      taken[c] = true;
      fields.given = true;
      fields.scale[c] = PlyColorScale(prop.type);
    }
  }
  return fields;
}

/// Requests the selected "vertex" element's fields: x, y and z, then its colours and "nx",
/// "ny" and "nz" as the element declares them.
inline PlyVertexFields RequestVertexFields(PlyReader& ply, const PlyElement& e) {
  ply.RequestProperty("x", PlyType::Float64, offsetof(PlyVertexRecord, x));
  ply.RequestProperty("y", PlyType::Float64, offsetof(PlyVertexRecord, y));
  ply.RequestProperty("z", PlyType::Float64, offsetof(PlyVertexRecord, z));
  PlyVertexFields fields;
  const std::size_t colors[3] = {offsetof(PlyVertexRecord, r), offsetof(PlyVertexRecord, g), offsetof(PlyVertexRecord, b)};
  fields.colors = RequestColors(ply, e, colors);
  const std::size_t normals[3] = {offsetof(PlyVertexRecord, nx), offsetof(PlyVertexRecord, ny), offsetof(PlyVertexRecord, nz)};
  for (const PlyProperty& prop : e.properties) {
    const int axis = PlyNormalAxis(prop.name);
    if (axis >= 0 && ply.RequestProperty(prop.name.c_str(), PlyType::Float64, normals[axis])) fields.normals = true;
  }
  return fields;
}

/// Requests the selected "face" element's corner list, "vertex_indices" or else
/// "vertex_index", and its colours; returns the colours' fields.
inline PlyColorFields RequestFaceFields(PlyReader& ply, const PlyElement& e) {
  if (!ply.RequestList("vertex_indices", PlyType::Int32, offsetof(PlyFaceRecord, count), PlyType::Int32,
                       offsetof(PlyFaceRecord, verts)))
    ply.RequestList("vertex_index", PlyType::Int32, offsetof(PlyFaceRecord, count), PlyType::Int32,
                    offsetof(PlyFaceRecord, verts));
  const std::size_t colors[3] = {offsetof(PlyFaceRecord, r), offsetof(PlyFaceRecord, g), offsetof(PlyFaceRecord, b)};
  return RequestColors(ply, e, colors);
}

/// What of the file the mesh does not keep, as "vertex alpha" (a property of the vertex or
/// face element that the requests above leave) or "element edge" (an element other than
/// the first "vertex" and "face"), in header order.
inline std::vector<std::string> PlyPartsNotKept(const std::vector<PlyElement>& elements) {
  std::vector<std::string> parts;
  bool vertexSeen = false, faceSeen = false;
  for (const PlyElement& e : elements) {
    const bool vertex = e.name == "vertex" && !vertexSeen;
    const bool face = e.name == "face" && !faceSeen && !vertex;
    vertexSeen = vertexSeen || vertex;
    faceSeen = faceSeen || face;
    if (!vertex && !face) {
      parts.push_back("element " + e.name);
      continue;
    }
    bool channel[3] = {false, false, false};
    bool corners = false;
    for (const PlyProperty& p : e.properties) {
      const int c = p.isList ? -1 : PlyColorChannel(p.name);
      bool kept = false;
      if (c >= 0) {
        kept = !channel[c];  // the first property of each channel
        channel[c] = true;
      } else if (vertex) kept = !p.isList && (p.name == "x" || p.name == "y" || p.name == "z" || PlyNormalAxis(p.name) >= 0);
      else if (p.isList && !corners && (p.name == "vertex_indices" || p.name == "vertex_index")) kept = corners = true;
      if (!kept) parts.push_back(e.name + " " + p.name);
    }
  }
  return parts;
}

/// Stores a vertex record into the mesh vertex and, when the file gives colours, its colour;
/// false when a coordinate is not finite.
inline bool StoreVertex(MeshVertex& mv, double* color, const PlyVertexRecord& rec, const PlyVertexFields& f) {
  mv.pos[0] = rec.x;
  mv.pos[1] = rec.y;
  mv.pos[2] = rec.z;
  if (!IsFinite3(mv.pos)) return false;
  if (f.normals) {
    mv.normal[0] = rec.nx;
    mv.normal[1] = rec.ny;
    mv.normal[2] = rec.nz;
  }
  if (f.colors.given) {
    color[0] = rec.r * f.colors.scale[0];
    color[1] = rec.g * f.colors.scale[1];
    color[2] = rec.b * f.colors.scale[2];
  }
  return true;
}

/// Stores a face record's colour as face f's.
inline void StoreFaceColor(Mesh& mesh, int f, const PlyFaceRecord& rec, const PlyColorFields& c) {
  float* to = mesh.faceColors.data() + 3 * std::size_t(f);
  to[0] = float(rec.r * c.scale[0]);
  to[1] = float(rec.g * c.scale[1]);
  to[2] = float(rec.b * c.scale[2]);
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

/// The file read on several threads, for files with just a "vertex" element of scalar
/// properties followed by a "face" element with its index list. Returns false, having read
/// nothing that counts, for any other layout and for any fault: the reader from the start
/// then goes through the file and reports the first fault.
bool ReadPlyInPieces(Mesh& mesh, const PlyReader& ply, int* colorsGiven, int* normalsGiven);
