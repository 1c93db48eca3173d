// The viewer's fixed material table: the "Meterial" menu and the face-type colouring
// (type mod 18) index it.
#pragma once

struct Material {
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float shininess;
};

constexpr int kMaterialCount = 18;
constexpr int kDefaultMaterial = 6;  // "Gold"

/// Entry i (0 <= i < kMaterialCount) of the table.
const Material& MaterialAt(int index);
/// The table's own name of entry i ("Brass", "Bronze", ... "Black").
const char* MaterialName(int index);
/// The entry a face of type t is drawn with.
inline int FaceTypeMaterial(unsigned char type) { return type % kMaterialCount; }
