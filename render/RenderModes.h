// The render and pick modes of a view. Their numbers are those the user sees: the
// --mode and --pick options of tavo --screenshot and the text panel use them.
#pragma once

/// How a view draws its mesh.
enum class RenderMode : unsigned char {
  WireFrame = 1,           // polygon outlines in dark grey, unlit
  HiddenLine = 2,          // the outlines over faces filled in the background colour
  FlatShade = 3,           // lit fan triangles, one normal per face
  FlatShadeWithLines = 4,  // as FlatShade, with the outlines in near-black on top
  SmoothShade = 5,         // lit fan triangles with the vertex normals
  Polygons = 6,            // lit polygons with the vertex normals
  CheckerTexture = 7,      // a lit checker texture on the wedges' uv
};

/// Every render mode, in the order of their numbers.
constexpr RenderMode kRenderModes[] = {RenderMode::WireFrame,   RenderMode::HiddenLine,  RenderMode::FlatShade,
                                       RenderMode::FlatShadeWithLines, RenderMode::SmoothShade, RenderMode::Polygons,
                                       RenderMode::CheckerTexture};

/// What a click selects. While it is not None the view shows the pick display of that
/// kind instead of its render mode.
enum class PickMode : unsigned char { None = 0, Vertex = 1, Edge = 2, Face = 3 };

/// The three kinds of elements a click can select.
constexpr PickMode kPickKinds[] = {PickMode::Vertex, PickMode::Edge, PickMode::Face};
