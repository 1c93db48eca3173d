/*
 * Decides which mesh vertices become written ones and which parts of a mesh a format drops.
 * WrittenVertices folds equal file numbers into one place, and LossWarning builds on that, along
 * with scans of wedges and valences. WrittenVertices holds a reference to the mesh, which must
 * outlive it.
 */
#include "WriterParts.h"

#include <unordered_map>

WrittenVertices::WrittenVertices(const Mesh& mesh) : m_mesh(mesh), m_count(mesh.vertexCount) {
  if (!mesh.fileVertexIds.exists() || mesh.vertexCount <= 0) return;
  std::unordered_map<int, int> placeOfId;
  placeOfId.reserve(std::size_t(mesh.vertexCount));
  m_of.resize(std::size_t(mesh.vertexCount));
  m_source.reserve(std::size_t(mesh.vertexCount));
  for (int v = 0; v < mesh.vertexCount; ++v) {
    // emplace leaves a known number's place alone, so the first copy stays the source: ids 5, 7, 5
    // give m_of 0, 1, 0 and m_source 0, 1.
    const auto [at, fresh] = placeOfId.emplace(mesh.fileVertexIds[v], int(m_source.size()));
    if (fresh) m_source.push_back(v);
    m_of[std::size_t(v)] = at->second;
  }
  m_merged = int(m_source.size()) < mesh.vertexCount;
  m_count = int(m_source.size());
  // Without duplicates Of and Source return their argument and never read the lists.
  if (!m_merged) {
    m_of.clear();
    m_source.clear();
  }
}

bool WrittenVertices::NumberedInOrder() const {
  if (!m_mesh.fileVertexIds.exists()) return true;
  for (int i = 0; i < m_count; ++i)
    if (FileId(i) != i + 1) return false;
  return true;
}

bool AnyTextureCoordinates(const Mesh& mesh) {
  for (int w = 0; w < mesh.wedgeCount; ++w)
    if (mesh.WedgeHasUV(w)) return true;
  return false;
}

namespace {

bool HasLoneVertices(const Mesh& mesh) {
  // The valence is counted by BuildConnectivity, so the mesh must be connected first.
  for (int v = 0; v < mesh.vertexCount; ++v)
    if (mesh.vertices[v].valence == 0) return true;
  return false;
}

}  // namespace

std::string LossWarning(const Mesh& mesh, const char* path, const char* format, unsigned keeps) {
  std::vector<const char*> lost;
  const bool vertexColors = mesh.colorsGiven && !(keeps & kKeepsVertexColors);
  const bool faceColors = mesh.faceColors.exists() && !(keeps & kKeepsFaceColors);
  // Plain "colours" means that no colours survive; "vertex colours" is said only when face colours
  // are kept.
  if (vertexColors && (faceColors || !mesh.faceColors.exists())) lost.push_back("colours");
  else if (vertexColors) lost.push_back("vertex colours");
  else if (faceColors) lost.push_back(mesh.colorsGiven ? "face colours" : "colours");
  if (mesh.normalsGiven && !(keeps & kKeepsNormals)) lost.push_back("normals");
  if (!(keeps & kKeepsTexture) && AnyTextureCoordinates(mesh)) lost.push_back("texture coordinates");
  if (mesh.faceTypes.exists() && !(keeps & kKeepsFaceTags)) lost.push_back("face tags");
  if (!(keeps & kKeepsVertexIds) && !WrittenVertices(mesh).NumberedInOrder()) lost.push_back("vertex ids");
  if (!(keeps & kKeepsLoneVertices) && HasLoneVertices(mesh)) lost.push_back("vertices without faces");
  if (lost.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    // Three losses read "a, b and c".
    if (i > 0) list += i + 1 == lost.size() ? " and " : ", ";
    list += lost[i];
  }
  return std::string(path) + ": " + list + " are not saved in " + format;
}
