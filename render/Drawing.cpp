/*
 * Turns a mesh and its draw settings into calls on a PrimitiveSink: state changes, colours,
 * normals and positions. DrawRenderMode chooses the state and the passes of a shading mode, while
 * DrawPickDisplay draws the elements that can be picked, in display colours or in colours that
 * encode their index. Both hand the faces to DrawFaces, which first offers the whole job to the
 * sink and otherwise sends the faces one by one, whole or as triangle fans. Sink state carries
 * over from call to call, so presets and colours must come before the geometry they apply to.
 * Drawing fans can write to the mesh: a stored face normal that opposes its fan's is replaced, and
 * the mesh is told that it changed.
 */
#include "Drawing.h"

#include <cstddef>

#include "Fan.h"
#include "Materials.h"
#include "Mesh.h"
#include "PickColors.h"
#include "PrimitiveSink.h"

namespace {

// Compares exactly, so a fit that is only nearly the identity still counts as a real one. DrawFan
// uses this to pass ComputeFan a null fit.
bool IsIdentity(const ViewFit& fit) {
  return fit.scale == 1 && fit.center[0] == 0 && fit.center[1] == 0 && fit.center[2] == 0;
}

// Positions sent with a key that names them among all positions a drawing sends: the
// mesh's vertices, then its face centroids, then the tips of the face normal stubs. Each
// is placed in the scene by the fit first.
void EmitVertexOf(PrimitiveSink& sink, const Mesh& mesh, const ViewFit& fit, int v) {
  double p[3];
  ToScene(fit, mesh.vertices[v].pos, p);
  sink.EmitKeyedVertex(v, p[0], p[1], p[2]);
}
void EmitCentroidOf(PrimitiveSink& sink, const Mesh& mesh, const ViewFit& fit, int f) {
  double p[3];
  ToScene(fit, mesh.FaceCentroid(f).data(), p);
  // With 8 vertices and 6 faces the vertices have keys 0 to 7, the centroids 8 to 13 and the
  // normal tips 14 to 19. The count is widened before the addition so that the sum cannot overflow
  // an int.
  sink.EmitKeyedVertex(static_cast<long long>(mesh.vertexCount) + f, p[0], p[1], p[2]);
}
// The stub is 0.01 long in the scene, whatever the file's units.
void EmitNormalTipOf(PrimitiveSink& sink, const Mesh& mesh, const ViewFit& fit, int f) {
  const FaceView face = mesh.Face(f);
  double c[3];
  ToScene(fit, mesh.FaceCentroid(f).data(), c);
  sink.EmitKeyedVertex(static_cast<long long>(mesh.vertexCount) + mesh.faceCount + f, c[0] + 0.01 * face.normal[0],
                       c[1] + 0.01 * face.normal[1], c[2] + 0.01 * face.normal[2]);
}
void EmitNormal(PrimitiveSink& sink, const double n[3]) { sink.EmitNormal(n[0], n[1], n[2]); }
void Color(PrimitiveSink& sink, Rgb8 c) { sink.SetColor3ub(c.r, c.g, c.b); }

// Clamps a colour component to 0 ... 1: 1.5 becomes 1 and -0.2 becomes 0.
double Unit(double c) { return c >= 0 ? (c <= 1 ? c : 1) : 0; }  // NaN becomes 0 as well

// The file's colours as the faces are drawn with them; null where they are not shown.
struct FileColoring {
  // Held by reference, so the mesh must outlive this object; the callers build it on the stack for
  // a single draw.
  const Mesh& mesh;
  void Vertex(PrimitiveSink& sink, int v) const {
    if (!mesh.colorsGiven) return;  // each face has its own colour then
    const double* c = mesh.VertexColor(v);
    sink.SetColor3d(Unit(c[0]), Unit(c[1]), Unit(c[2]));
  }
  // Uses the face's own colour when the mesh has face colours, else the mean of its corners'
  // colours: reds of 1, 0 and 0.5 give 0.5. Clamping comes after the averaging, so out-of-range
  // corners enter the mean as they are.
  void Face(PrimitiveSink& sink, int f) const {
    double c[3] = {0, 0, 0};
    if (mesh.faceColors.exists()) {
      for (int i = 0; i < 3; ++i) c[i] = mesh.faceColors[3 * std::ptrdiff_t(f) + i];
    } else {
      const FaceView face = mesh.Face(f);
      for (int k = 0; k < face.count; ++k)
        for (int i = 0; i < 3; ++i) c[i] += mesh.VertexColor(face.verts[k])[i] / face.count;
    }
    sink.SetColor3d(Unit(c[0]), Unit(c[1]), Unit(c[2]));
  }
  // Smooth shading takes the vertex colours when there are any, else the face's.
  bool PerCorner() const { return mesh.colorsGiven != 0; }
};

// Returns true when it turned the stored face normal to the fan's.
bool DrawFan(PrimitiveSink& sink, Mesh& mesh, int f, bool flat, const ViewFit& fit, const FileColoring* colors) {
  const FaceView face = mesh.Face(f);
  const Fan fan = ComputeFan(mesh, f, IsIdentity(fit) ? nullptr : &fit);
  double* F = mesh.faces[f].normal;
  // A negative dot product means the two normals point to opposite sides. A stored normal of zero
  // gives 0 and is left alone.
  const bool turned = fan.normal[0] * F[0] + fan.normal[1] * F[1] + fan.normal[2] * F[2] < 0;
  // Writes into the mesh itself, copying the fan's normal rather than negating the old one. The
  // caller must pass the returned flag on to NoteChanged.
  if (turned)
    for (int i = 0; i < 3; ++i) F[i] = fan.normal[i];
  const int n = face.count;
  const int s = face.verts[fan.apex];
  for (int t = 0; t < fan.triangles; ++t) {
    const int m = FanCorner(fan, n, t);
    const int b = face.verts[m];
    // The corner after m, wrapping at the end of the face: with 5 corners, m = 4 gives corner 0.
    const int c = face.verts[(m + 1) % n];
    if (flat) {
      // Replaces the stored normal that DrawFaces sent at the start of the primitive, so flat
      // triangles are lit by the fan's normal.
      EmitNormal(sink, fan.normal);
      EmitVertexOf(sink, mesh, fit, s);
      EmitVertexOf(sink, mesh, fit, b);
      EmitVertexOf(sink, mesh, fit, c);
    } else {
      const bool perCorner = colors && colors->PerCorner();
      for (int v : {s, b, c}) {
        if (perCorner) colors->Vertex(sink, v);
        EmitNormal(sink, mesh.vertices[v].normal);
        EmitVertexOf(sink, mesh, fit, v);
      }
    }
  }
  return turned;
}

// Sends the faces first and the vertices over them as points. When identifying, each point's
// colour encodes its index and the loop ends at the first index that has no pick colour; the
// selection is then ignored.
void DrawVertexDisplay(PrimitiveSink& sink, Mesh& mesh, bool identify, const DrawSettings& s, int selected) {
  if (mesh.vertexCount < 1) return;
  sink.BackgroundFillState(true);
  DrawFaces(sink, mesh, true, false, s);
  sink.SetPointSize(4);
  sink.BeginPrimitive(kPrimPoints);
  for (int i = 0; i < mesh.vertexCount; ++i) {
    const MeshVertex& v = mesh.vertices[i];
    if (identify) {
      if (!PickColorFits(i)) break;
      Color(sink, PickColorOf(i));
    } else {
      sink.SetColor3d(0, 1, 0);
      // Later colours win: green by default, blue for a vertex of valence 0 or on the boundary,
      // red for the selected one whichever it was before.
      if (v.valence == 0 || v.boundary == 1) sink.SetColor3d(0, 0, 1);
      if (i == selected) sink.SetColor3d(1, 0, 0);
    }
    EmitVertexOf(sink, mesh, s.fit, i);
  }
  sink.EndPrimitive();
  sink.SetPointSize(1);
}

// Draws a line for each half-edge, so both the pick colours and `selected` refer to half-edge
// indices.
void DrawEdgeDisplay(PrimitiveSink& sink, Mesh& mesh, bool identify, const DrawSettings& s, int selected) {
  if (mesh.halfEdgeCount < 1) return;
  sink.BackgroundFillState(true);
  DrawFaces(sink, mesh, true, false, s);
  sink.BeginPrimitive(kPrimLines);
  for (int i = 0; i < mesh.halfEdgeCount; ++i) {
    const HalfEdge h = mesh.HalfEdgeAt(i);
    if (identify) {
      if (!PickColorFits(i)) break;
      Color(sink, PickColorOf(i));
    } else {
      sink.SetColor3d(0, 1, 0);
      if (i == selected) sink.SetColor3d(1, 0, 0);
    }
    EmitVertexOf(sink, mesh, s.fit, mesh.From(i));
    EmitVertexOf(sink, mesh, s.fit, h.to);
  }
  sink.EndPrimitive();
}

void DrawFaceDisplay(PrimitiveSink& sink, Mesh& mesh, bool identify, const DrawSettings& s, int selected) {
  if (mesh.faceCount < 1) return;
  sink.BackgroundFillState(true);
  DrawFaces(sink, mesh, true, false, s);
  // The green outlines and normal stubs are left out when identifying, since their colour would
  // not encode a face index.
  if (!identify) {
    sink.BackgroundFillState(false);
    sink.SetColor3d(0, 1, 0);
    DrawFaces(sink, mesh, true, false, s);
    sink.BeginPrimitive(kPrimLines);
    for (int f = 0; f < mesh.faceCount; ++f) {
      EmitCentroidOf(sink, mesh, s.fit, f);
      EmitNormalTipOf(sink, mesh, s.fit, f);
    }
    sink.EndPrimitive();
  }
  sink.SetPointSize(4);
  sink.BeginPrimitive(kPrimPoints);
  for (int f = 0; f < mesh.faceCount; ++f) {
    if (identify) {
      if (!PickColorFits(f)) break;
      Color(sink, PickColorOf(f));
    } else {
      sink.SetColor3d(0, 1, 0);
      if (f == selected) sink.SetColor3d(1, 0, 0);
    }
    // A face is shown and picked by a point at its centroid, not by its area.
    EmitCentroidOf(sink, mesh, s.fit, f);
  }
  sink.EndPrimitive();
  sink.SetPointSize(1);
}

}  // namespace

void DrawFaces(PrimitiveSink& sink, Mesh& mesh, bool flat, bool triangulate, const DrawSettings& s, bool fileColors) {
  bool turned = false;
  // The sink may take over all the faces at once. It then reports turned normals through `turned`,
  // and the loop below must not run or the faces would be sent twice.
  if (sink.SendFaces(mesh, flat, triangulate, s, fileColors, turned)) {
    if (turned) mesh.NoteChanged();
    return;
  }
  sink.SetMaterial(MaterialAt(s.materialIndex));
  const bool byType = s.showFaceTypes && mesh.faceTypes.exists();
  const FileColoring coloring{mesh};
  // Face types take precedence over the file's colours, as each face then gets a material of its
  // own. Null means that no file colours are sent.
  const FileColoring* colors = fileColors && !byType && HasFileColors(mesh) ? &coloring : nullptr;
  if (colors) sink.SetColorMaterial(true);
  for (int f = 0; f < mesh.faceCount; ++f) {
    const FaceView face = mesh.Face(f);
    if (byType) sink.SetMaterial(MaterialAt(FaceTypeMaterial(mesh.faceTypes[f])));
    sink.BeginPrimitive(triangulate ? kPrimTriangles : kPrimPolygon);
    // Within the primitive: colours set outside one may reach the material late.
    if (colors && (flat || !colors->PerCorner())) colors->Face(sink, f);
    if (flat) EmitNormal(sink, face.normal);
    if (triangulate) {
      // The call stands on the left of || on purpose: with `turned` first, the fans after the
      // first turned face would be skipped.
      turned = DrawFan(sink, mesh, f, flat, s.fit, colors) || turned;
    } else {
      for (int k = 0; k < face.count; ++k) {
        if (!flat && colors && colors->PerCorner()) colors->Vertex(sink, face.verts[k]);
        if (!flat) EmitNormal(sink, mesh.vertices[face.verts[k]].normal);
        EmitVertexOf(sink, mesh, s.fit, face.verts[k]);
      }
    }
    sink.EndPrimitive();
  }
  // Switched back off so that colours set by later drawing do not alter the material.
  if (colors) sink.SetColorMaterial(false);
  // The mesh changed: every view of it records its drawing again, with the turned normals.
  if (turned) mesh.NoteChanged();
}

// Fills a square of 2 x 2 blocks, with checkerColorA on the diagonal; `out` must hold 3 * side *
// side bytes. With a block of 2 the side is 4, and row 0, column 3 lies in blocks 0 and 1, so it
// gets checkerColorB.
void BuildCheckerImage(const DrawSettings& s, unsigned char* out) {
  const int block = s.checkerBlock;
  const int side = 2 * block;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const unsigned char* c = (i / block == j / block) ? s.checkerColorA : s.checkerColorB;
      unsigned char* t = out + 3 * (i * side + j);
      t[0] = c[2];  // blue, green, red
      t[1] = c[1];
      t[2] = c[0];
    }
}

void DrawCheckerTexture(PrimitiveSink& sink, const Mesh& mesh, const DrawSettings& s) {
  for (int w = 0; w < mesh.wedgeCount; ++w)
    if (!mesh.WedgeHasUV(w)) return;
  if (s.checkerBlock < 1 || s.checkerRepeats < 1) return;
  const int side = 2 * s.checkerBlock;
  unsigned char image[3 * 64 * 64];
  // Keeps the image within the fixed buffer: checkerBlock may be at most 32. Nothing has been sent
  // to the sink yet, so returning here leaves its state as it was.
  if (side > 64) return;
  BuildCheckerImage(s, image);
  // The checker modulates the view's material, whatever the previous frame left set.
  sink.SetMaterial(MaterialAt(s.materialIndex));
  sink.BeginCheckerTexture(image, side);

  double minU = 1e30, maxU = -1e30, minV = 1e30, maxV = -1e30;
  for (int w = 0; w < mesh.wedgeCount; ++w) {
    const double* uv = mesh.WedgeUV(w);
    if (uv[0] < minU) minU = uv[0];
    if (uv[0] > maxU) maxU = uv[0];
    if (uv[1] < minV) minV = uv[1];
    if (uv[1] > maxV) maxV = uv[1];
  }
  // Too narrow a range would make the divisions by `cell` below blow up. The texture has already
  // been begun, so it must be ended before returning.
  if (maxU - minU < 1e-10 || maxV - minV < 1e-10) {
    sink.EndCheckerTexture();
    return;
  }
  // An image is two squares wide, hence the 2: checkerRepeats counts squares across the U range,
  // not images. For U from 0 to 1 and 10 repeats, cell is 0.2 and the coordinate runs from 0 to 5,
  // five images or ten squares. V is divided by the same cell, which keeps the squares square in
  // UV space.
  const double cell = 2 * (maxU - minU) / s.checkerRepeats;
  for (int f = 0; f < mesh.faceCount; ++f) {
    const FaceView face = mesh.Face(f);
    sink.BeginPrimitive(kPrimPolygon);
    for (int j = 0; j < face.count; ++j) {
      const int w = mesh.FromWedge(mesh.FaceHalfEdge(f, j));
      // The vertex comes from the same wedge as the texture coordinate, so the two belong together
      // even where a vertex has several wedges.
      const int v = mesh.WedgeVertex(w);
      EmitNormal(sink, mesh.vertices[v].normal);
      if (mesh.WedgeHasUV(w))
        sink.EmitTexCoord(float((mesh.WedgeUV(w)[0] - minU) / cell), float((mesh.WedgeUV(w)[1] - minV) / cell));
      EmitVertexOf(sink, mesh, s.fit, v);
    }
    sink.EndPrimitive();
  }
  sink.EndCheckerTexture();
}

// False for a mesh without wedges too, so DrawRenderMode falls back to plain smooth shading there.
bool HasTextureCoordinates(const Mesh& mesh) {
  if (mesh.wedgeCount < 1) return false;
  for (int w = 0; w < mesh.wedgeCount; ++w)
    if (!mesh.WedgeHasUV(w)) return false;
  return true;
}

void DrawPoints(PrimitiveSink& sink, const Mesh& mesh, const DrawSettings& s) {
  if (mesh.vertexCount < 1) return;
  sink.BackgroundFillState(false);  // unlit
  sink.SetColor3d(0.2, 0.2, 0.2);
  sink.SetPointSize(2);
  const FileColoring coloring{mesh};
  const bool colors = s.showFileColors && mesh.colorsGiven;
  sink.BeginPrimitive(kPrimPoints);
  for (int v = 0; v < mesh.vertexCount; ++v) {
    // Replaces the grey set above, which remains the colour of the points when file colours are
    // off or absent.
    if (colors) coloring.Vertex(sink, v);
    EmitVertexOf(sink, mesh, s.fit, v);
  }
  sink.EndPrimitive();
  sink.SetPointSize(1);
}

void DrawRenderMode(PrimitiveSink& sink, Mesh& mesh, RenderMode mode, const DrawSettings& s) {
  // A point cloud has no faces to shade, so modes 1 to 7 all draw the same points and any other
  // value draws nothing.
  if (IsPointCloud(mesh)) {
    if (int(mode) >= 1 && int(mode) <= 7) DrawPoints(sink, mesh, s);
    return;
  }
  switch (mode) {
    case RenderMode::WireFrame:
      sink.WireState();
      sink.SetColor3d(0.2, 0.2, 0.2);
      DrawFaces(sink, mesh, true, false, s);
      break;
    // Two passes over the same faces: the fill comes first so that it can hide the lines behind
    // it, then the outlines are drawn.
    case RenderMode::HiddenLine:
      sink.BackgroundFillState(true);
      DrawFaces(sink, mesh, true, false, s);
      sink.BackgroundFillState(false);
      sink.SetColor3d(0.2, 0.2, 0.2);
      DrawFaces(sink, mesh, true, false, s);
      break;
    case RenderMode::FlatShade:
      sink.FlatLitState(false);
      DrawFaces(sink, mesh, true, true, s, s.showFileColors);
      break;
    case RenderMode::FlatShadeWithLines:
      sink.FlatLitState(true);
      DrawFaces(sink, mesh, true, true, s, s.showFileColors);
      if (s.outlines) {
        // A replay may skip what lies between these two calls, so later steps must not rely on
        // state set inside them.
        sink.BeginOptionalLines();
        sink.BackgroundFillState(false);
        sink.SetColor3d(0.1, 0.1, 0.1);
        DrawFaces(sink, mesh, true, false, s);
        sink.EndOptionalLines();
      }
      break;
    case RenderMode::SmoothShade:
      sink.SmoothLitState();
      DrawFaces(sink, mesh, false, true, s, s.showFileColors);
      break;
    case RenderMode::Polygons:
      // Smooth vertex normals as in SmoothShade, but each face is sent as one polygon instead of a
      // fan.
      sink.SmoothLitState();
      DrawFaces(sink, mesh, false, false, s, s.showFileColors);
      break;
    case RenderMode::CheckerTexture:
      sink.SmoothLitState();
      if (HasTextureCoordinates(mesh))
        DrawCheckerTexture(sink, mesh, s);
      else
        DrawFaces(sink, mesh, false, false, s, s.showFileColors);  // smooth shading instead, as mode 6
      break;
  }
}

// Tests each half-edge by itself, so an edge whose two halves are both marked as cut is drawn
// twice. The line width goes back to 1 afterwards.
void DrawCuts(PrimitiveSink& sink, const Mesh& mesh, const ViewFit& fit) {
  if (mesh.halfEdgeCount < 1) return;
  sink.BackgroundFillState(true);
  sink.SetLineWidth(3);
  sink.BeginPrimitive(kPrimLines);
  sink.SetColor3d(1, 0, 0);
  for (int h = 0; h < mesh.halfEdgeCount; ++h) {
    const HalfEdge e = mesh.HalfEdgeAt(h);
    if (!e.cut) continue;
    EmitVertexOf(sink, mesh, fit, mesh.From(h));
    EmitVertexOf(sink, mesh, fit, e.to);
  }
  sink.EndPrimitive();
  sink.SetLineWidth(1);
}

// Passing -1 as the selection matches no index, so nothing is highlighted.
void DrawPickDisplay(PrimitiveSink& sink, Mesh& mesh, PickMode pickMode, bool identify, const DrawSettings& s,
                     bool showSelection) {
  switch (pickMode) {
    case PickMode::None: break;
    case PickMode::Vertex: DrawVertexDisplay(sink, mesh, identify, s, showSelection ? mesh.selectedVertex : -1); break;
    case PickMode::Edge: DrawEdgeDisplay(sink, mesh, identify, s, showSelection ? mesh.selectedEdge : -1); break;
    case PickMode::Face: DrawFaceDisplay(sink, mesh, identify, s, showSelection ? mesh.selectedFace : -1); break;
  }
}

// Sends only the selected element, in red, and returns whether there was one. Point size, line
// width and lighting are left to the caller.
bool DrawSelectedElement(PrimitiveSink& sink, const Mesh& mesh, PickMode pickMode, const ViewFit& fit) {
  const int v = mesh.selectedVertex, e = mesh.selectedEdge, f = mesh.selectedFace;
  // The range checks reject both "none selected" and an index beyond the mesh's current size. The
  // false return comes before any primitive is begun, so the EndPrimitive shared by the three
  // cases always has its begin.
  if (pickMode == PickMode::Vertex && v >= 0 && v < mesh.vertexCount) {
    sink.BeginPrimitive(kPrimPoints);
    sink.SetColor3d(1, 0, 0);
    EmitVertexOf(sink, mesh, fit, v);
  } else if (pickMode == PickMode::Edge && e >= 0 && e < mesh.halfEdgeCount) {
    sink.BeginPrimitive(kPrimLines);
    sink.SetColor3d(1, 0, 0);
    EmitVertexOf(sink, mesh, fit, mesh.From(e));
    EmitVertexOf(sink, mesh, fit, mesh.To(e));
  } else if (pickMode == PickMode::Face && f >= 0 && f < mesh.faceCount) {
    sink.BeginPrimitive(kPrimPoints);
    sink.SetColor3d(1, 0, 0);
    EmitCentroidOf(sink, mesh, fit, f);
  } else {
    return false;
  }
  sink.EndPrimitive();
  return true;
}
