// What the drawing code of the renderer talks to. GLScene sends it to OpenGL; tests record
// it. No GL header is needed to use it.
#pragma once

struct Material;
struct DrawSettings;
class Mesh;

enum PrimitiveKind { kPrimPoints = 1, kPrimLines = 2, kPrimTriangles = 3, kPrimQuads = 4, kPrimPolygon = 5 };

class PrimitiveSink {
 public:
  virtual ~PrimitiveSink() = default;

  virtual void BeginPrimitive(int kind) = 0;  // kinds outside 1 ... 5 do nothing
  virtual void EndPrimitive() = 0;
  virtual void EmitVertex(double x, double y, double z) = 0;
  /// A vertex whose position `key` names: within one drawing the same key always comes
  /// with the same position. Drawn as by EmitVertex; a sink that keeps vertices may use the
  /// key to find the ones it has.
  virtual void EmitKeyedVertex(long long key, double x, double y, double z) {
    (void)key;
    EmitVertex(x, y, z);
  }
  virtual void EmitNormal(double x, double y, double z) = 0;
  virtual void EmitTexCoord(float u, float v) = 0;
  virtual void SetColor3d(double r, double g, double b) = 0;
  virtual void SetColor3ub(unsigned char r, unsigned char g, unsigned char b) = 0;
  virtual void SetMaterial(const Material& material) = 0;  // front face only

  // Draw-state presets; each changes only what it names.
  virtual void WireState() = 0;                   // flat, unlit, polygon outlines
  virtual void BackgroundFillState(bool on) = 0;  // on: flat unlit fill in the background colour, offset on
  virtual void FlatLitState(bool withOffset) = 0;
  virtual void SmoothLitState() = 0;

  /// While on, the current colour is the front material's ambient and diffuse colour (the
  /// file's colours on lit faces); the material set before is overwritten by it.
  virtual void SetColorMaterial(bool on) = 0;

  /// What the drawing sends between these two may be left out of a frame (the outlines of
  /// a mesh too dense for them); a sink that draws at once draws it.
  virtual void BeginOptionalLines() {}
  virtual void EndOptionalLines() {}

  virtual void SetPointSize(float pixels) = 0;  // in client pixels
  virtual void SetLineWidth(float pixels) = 0;

  /// Uploads a side x side image (blue, green, red bytes per texel) as the checker texture
  /// and switches 2D texturing on (modulated, repeating, nearest).
  virtual void BeginCheckerTexture(const unsigned char* bgr, int side) = 0;
  virtual void EndCheckerTexture() = 0;

  /// All faces of `mesh` as DrawFaces (Drawing.h) sends them with these arguments, for a
  /// sink that can take them whole: true when it did, having stored the fan normals that
  /// DrawFaces stores (`turned` when there were any). False (the default): the faces
  /// come primitive by primitive.
  virtual bool SendFaces(Mesh& mesh, bool flat, bool triangulate, const DrawSettings& s, bool fileColors,
                         bool& turned) {
    (void)mesh, (void)flat, (void)triangulate, (void)s, (void)fileColors;
    turned = false;
    return false;
  }
};
