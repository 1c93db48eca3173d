// The recorder's vertex sharing: a table finds a vertex by its position and the attributes
// of the table's mask, bit for bit, also after it grew.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "VertexTable.h"

namespace {

// Checks the contract of VertexTable, which the recorder uses to share equal vertices. Reset sets
// the mask of attributes to compare, Slot returns a reference to the entry for a vertex, and Fill
// stores the vertex's index there. An entry reads 0 when nothing matches and index + 1 otherwise,
// so index 0 can be told from an empty entry. The vertices stay in the caller's vector, which each
// Slot call needs for its comparison.
BatchVertex Vertex(float x, float y, float z) {
  BatchVertex v{{x, y, z}, {{0, 0, 1}, {0.5f, 0.25f, 0.75f}, {0.125f, 0.625f, 0}}};
  return v;
}

}  // namespace

TEST(VertexTable, FindsAVertexByItsPositionAndTheAttributesOfTheMask) {
  const BatchVertex stored = Vertex(0, 2, 3);
  struct Row {
    const char* name;
    unsigned mask;
    BatchVertex probe;
    bool found;
  };
  BatchVertex otherNormal = stored, otherColor = stored, otherTex = stored;
  otherNormal.attr[kAttrNormal][0] = 1;
  otherColor.attr[kAttrColor][2] = 0.5f;
  otherTex.attr[kAttrTexCoord][1] = 0.5f;
  const unsigned normal = AttributeBit(kAttrNormal), color = AttributeBit(kAttrColor),
                 tex = AttributeBit(kAttrTexCoord);
  // The -0 row needs the bitwise rule: -0.0f == 0.0f holds for floats, so a comparison by value
  // would find the vertex.
  const Row rows[] = {
      {"the same vertex", normal | color | tex, stored, true},
      {"another position", normal | color | tex, Vertex(0, 2, 3.5f), false},
      {"-0 for 0 in the position", 0, Vertex(-0.0f, 2, 3), false},
      {"another normal, not in the mask", color | tex, otherNormal, true},
      {"another normal, in the mask", normal, otherNormal, false},
      {"another colour, not in the mask", normal, otherColor, true},
      {"another colour, in the mask", color, otherColor, false},
      {"another texture coordinate, not in the mask", normal | color, otherTex, true},
      {"another texture coordinate, in the mask", tex, otherTex, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    VertexTable table;
    table.Reset(r.mask);
    const std::vector<BatchVertex> vertices = {stored};
    table.Fill(table.Slot(stored, vertices), 0);
    EXPECT_EQ(r.found ? 1u : 0u, table.Slot(r.probe, vertices));
  }
}

TEST(VertexTable, KeepsEveryVertexAsItGrows) {
  VertexTable table;
  table.Reset(AttributeBit(kAttrColor));
  std::vector<BatchVertex> vertices;
  for (int i = 0; i < 5000; ++i) {
    BatchVertex v = Vertex(float(i % 37), float(i / 37 % 11), 0);  // 407 positions ...
    // Vertices i and i + 407 share a position and differ only here, so a table that ignored the
    // colour would find the older one.
    v.attr[kAttrColor][0] = float(i / 407);                         // ... in 13 colours
    std::uint32_t& slot = table.Slot(v, vertices);
    ASSERT_EQ(0u, slot) << i;
    vertices.push_back(v);
    table.Fill(slot, std::uint32_t(i));
  }
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(std::uint32_t(i + 1), table.Slot(vertices[std::size_t(i)], vertices)) << i;
}
