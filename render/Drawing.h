// The drawing steps of a frame, written against PrimitiveSink: the faces in every mode, the
// checker texture, the pick displays and the overlays.
#pragma once

#include "Materials.h"
#include "Mesh.h"
#include "RenderModes.h"

class PrimitiveSink;

/// The display settings of a view that the drawing steps read.
struct DrawSettings {
  int materialIndex = kDefaultMaterial;
  bool showFaceTypes = false;
  bool showGlobalVis = true;
  bool showCuts = true;
  bool showCoordFrame = false;
  bool showTextInfo = false;
  RenderMode renderMode = RenderMode::FlatShadeWithLines;
  PickMode pickMode = PickMode::None;
  int checkerBlock = 4;
  int checkerRepeats = 10;
  unsigned char checkerColorA[3] = {206, 179, 151};
  unsigned char checkerColorB[3] = {255, 0, 0};
  /// How the mesh's positions (the file's coordinates) are placed in the scene; the
  /// renderer sets it from the mesh before it draws. Identity by default.
  ViewFit fit;
  /// The file's vertex or face colours on lit faces and on points (View > Show File
  /// Colours); face types, when shown, take their place.
  bool showFileColors = false;
  /// Flat Shade (Line) draws its outlines (the renderer clears it while the mesh's edges
  /// are too short on screen for them).
  bool outlines = true;
};

/// The file gave vertex or face colours.
inline bool HasFileColors(const Mesh& mesh) { return mesh.colorsGiven != 0 || mesh.faceColors.exists(); }

/// Every wedge has texture coordinates (and there are wedges): what the checker texture needs.
bool HasTextureCoordinates(const Mesh& mesh);

/// A position of the mesh in the scene: (p - fit.center) * fit.scale, in double, so that
/// what reaches the GPU is small even when the file's coordinates are large.
inline void ToScene(const ViewFit& fit, const double p[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = (p[i] - fit.center[i]) * fit.scale;
}

/// The mesh is a point cloud: vertices and no faces. Every render mode draws its points.
inline bool IsPointCloud(const Mesh& mesh) { return mesh.faceCount == 0 && mesh.vertexCount > 0; }

/// Sends every face, with the face normal (flat) or the vertex normals, as one polygon or as
/// fan triangles. A triangulated face whose stored normal points against its winding gets
/// the fan's normal stored in the mesh; when that happens, the mesh's revision is raised.
/// With `fileColors` (for lit passes) the file's colours colour the faces: flat, each face
/// in its own colour (or the mean of its corners'), smooth, each corner in its vertex's.
void DrawFaces(PrimitiveSink& sink, Mesh& mesh, bool flat, bool triangulate, const DrawSettings& s,
               bool fileColors = false);

/// RenderMode::CheckerTexture; draws nothing when a wedge lacks uv or the uv range is degenerate.
void DrawCheckerTexture(PrimitiveSink& sink, const Mesh& mesh, const DrawSettings& s);

/// The mesh in render mode `mode` (a value outside the modes draws nothing). A mesh without
/// texture coordinates is drawn in smooth shading in the checker-texture mode (as lit
/// polygons, so that the mode still never turns a stored normal).
void DrawRenderMode(PrimitiveSink& sink, Mesh& mesh, RenderMode mode, const DrawSettings& s);

/// Cut half-edges in thick red over a background-fill state (nothing without half-edges).
void DrawCuts(PrimitiveSink& sink, const Mesh& mesh, const ViewFit& fit = ViewFit());

/// The vertices as unlit points (a point cloud's picture in every render mode).
void DrawPoints(PrimitiveSink& sink, const Mesh& mesh, const DrawSettings& s);

/// The pick display of `pickMode` (nothing for PickMode::None): in identification colours
/// when `identify`, else in green with the selection in red (unless not `showSelection`:
/// then the selected element is drawn as the others).
void DrawPickDisplay(PrimitiveSink& sink, Mesh& mesh, PickMode pickMode, bool identify, const DrawSettings& s,
                     bool showSelection = true);

/// The selected element of the pick display of `pickMode` alone, in red as the display
/// draws it: a point, or a line for a half-edge. False (nothing sent) when none is selected.
bool DrawSelectedElement(PrimitiveSink& sink, const Mesh& mesh, PickMode pickMode, const ViewFit& fit = ViewFit());

/// Checker image: side 2 * block texels, blue-green-red bytes, the two diagonal blocks in
/// colour A. `out` holds 3 * side * side bytes.
void BuildCheckerImage(const DrawSettings& s, unsigned char* out);
