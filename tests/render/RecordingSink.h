// A PrimitiveSink that keeps what the drawing code sends, for tests without GL.
#pragma once

#include <string>
#include <vector>

#include "Materials.h"
#include "PrimitiveSink.h"

// A vertex with its own copy of the normal, texture coordinate and colour in force when it was
// emitted, so that later changes to them leave it as it was.
struct RecordedVertex {
  double pos[3];
  double normal[3];
  float tex[2];
  unsigned char color[3];
  int primitive;  // index into RecordingSink::primitives
};

struct RecordedPrimitive {
  int kind;
  // Not owned: the caller's Material must still exist when a test reads through this. Null if no
  // material had been set.
  const Material* material;  // the material in force when it began
  std::string state;         // the last preset before it began
  float pointSize, lineWidth;
  // The primitive's vertices are the run of vertexCount entries from firstVertex on in
  // RecordingSink::vertices.
  int firstVertex, vertexCount;
};

class RecordingSink : public PrimitiveSink {
 public:
  std::vector<RecordedPrimitive> primitives;
  std::vector<RecordedVertex> vertices;
  std::vector<std::string> calls;  // presets, textures and materials in order

  void BeginPrimitive(int kind) override {
    // The count starts at 0 and EmitVertex raises it. Size, width and preset are copied here, so a
    // change made after the begin shows up in the next primitive.
    primitives.push_back({kind, m_material, m_state, m_pointSize, m_lineWidth, int(vertices.size()), 0});
    m_open = true;
  }
  void EndPrimitive() override { m_open = false; }
  void EmitVertex(double x, double y, double z) override {
    RecordedVertex v{{x, y, z}, {m_normal[0], m_normal[1], m_normal[2]}, {m_tex[0], m_tex[1]},
                     {m_color[0], m_color[1], m_color[2]}, int(primitives.size()) - 1};
    vertices.push_back(v);
    if (!primitives.empty()) ++primitives.back().vertexCount;
  }
  void EmitNormal(double x, double y, double z) override {
    m_normal[0] = x;
    m_normal[1] = y;
    m_normal[2] = z;
  }
  void EmitTexCoord(float u, float v) override {
    m_tex[0] = u;
    m_tex[1] = v;
  }
  void SetColor3d(double r, double g, double b) override {
    // Rounds to the nearest byte for inputs from 0 to 1: 0.5 gives 128, and 1 gives 255.5, cut to
    // 255.
    m_color[0] = (unsigned char)(r * 255 + 0.5);
    m_color[1] = (unsigned char)(g * 255 + 0.5);
    m_color[2] = (unsigned char)(b * 255 + 0.5);
  }
  void SetColor3ub(unsigned char r, unsigned char g, unsigned char b) override {
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
  }
  void SetMaterial(const Material& m) override {
    m_material = &m;
    calls.push_back("material");
  }
  void WireState() override { Preset("wire"); }
  void BackgroundFillState(bool on) override { Preset(on ? "fill-on" : "fill-off"); }
  void FlatLitState(bool withOffset) override { Preset(withOffset ? "flat-offset" : "flat"); }
  void SmoothLitState() override { Preset("smooth"); }
  // This and the optional-line calls bypass Preset, so they appear in calls but leave the state of
  // later primitives alone.
  void SetColorMaterial(bool on) override { calls.push_back(on ? "color-material-on" : "color-material-off"); }
  void BeginOptionalLines() override { calls.push_back("optional-begin"); }
  void EndOptionalLines() override { calls.push_back("optional-end"); }
  void SetPointSize(float p) override { m_pointSize = p; }
  void SetLineWidth(float w) override { m_lineWidth = w; }
  void BeginCheckerTexture(const unsigned char* bgr, int side) override {
    // Copies three bytes per texel, 192 for a side of 8, so the caller's buffer may go afterwards.
    // The copy outlasts EndCheckerTexture.
    checker.assign(bgr, bgr + 3 * side * side);
    calls.push_back("texture-on");
  }
  void EndCheckerTexture() override { calls.push_back("texture-off"); }

  std::vector<unsigned char> checker;

  /// Decoded identification ids (r * 65536 + g * 256 + b) of the vertices of primitives of `kind`.
  std::vector<unsigned> Ids(int kind) const {
    // One id per vertex in the order of emission, so a triangle of a single colour gives its id
    // three times. Colour (1, 2, 3) decodes to 66051.
    std::vector<unsigned> ids;
    for (const RecordedVertex& v : vertices)
      if (primitives[std::size_t(v.primitive)].kind == kind)
        ids.push_back(unsigned(v.color[0]) * 65536u + unsigned(v.color[1]) * 256u + v.color[2]);
    return ids;
  }
  int CountKind(int kind) const {
    int n = 0;
    for (const RecordedPrimitive& p : primitives) n += p.kind == kind;
    return n;
  }

 private:
  // Sets the state that BeginPrimitive copies and logs the same name, which keeps the two records
  // in step.
  void Preset(const char* name) {
    m_state = name;
    calls.push_back(name);
  }
  const Material* m_material = nullptr;
  std::string m_state;
  // These starting values match the initial current state of a GL context: normal along z, white,
  // sizes of 1.
  double m_normal[3] = {0, 0, 1};
  float m_tex[2] = {0, 0};
  unsigned char m_color[3] = {255, 255, 255};
  float m_pointSize = 1, m_lineWidth = 1;
  bool m_open = false;
};
