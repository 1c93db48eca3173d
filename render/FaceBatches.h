// Batches of a mesh's faces built straight from the mesh, for the passes of a drawing in
// which no corner needs a decision of its own: what the renderer makes of the faces that
// DrawFaces sends one by one, as one indexed batch, found in one pass over the faces and
// filled in another, both on the pool's threads and without GL. The recorder
// (DrawRecorder.h) takes them in place of gathering the corners one by one.
//
// This file and Fan.cpp are the only places of the recording that read the mesh's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "BatchBuilder.h"
#include "DrawRecording.h"
#include "Mesh.h"

/// How each face becomes primitives.
enum class FaceShape : unsigned char {
  Fan,      // the renderer's fan triangles (Fan.h), as DrawFaces sends a triangulated face
  Polygon,  // a filled polygon as the renderer fills it: (V(k-1), Vk, V0) for k = 2 ... n-1
  Edges,    // a polygon in outline mode: its edges Vk -> V(k+1), each in its direction
};

/// What the corners carry after their position.
enum class CornerData : unsigned char {
  Position,      // nothing: unlit, in the current colour
  VertexNormal,  // each corner its vertex's normal: one batch vertex per mesh vertex
  FaceNormal,    // flat shading: the last corner of each fan triangle carries the fan's
                 // normal, the other corners share any batch vertex at their position
};

/// One pass over the faces: faces with fewer than three corners draw nothing.
struct FacePass {
  FaceShape shape = FaceShape::Fan;
  CornerData data = CornerData::Position;
  ViewFit fit;  // places the positions in the scene
};

/// A pass planned on a mesh: the sizes of its batch and what it needs to fill it. Filling
/// reads the mesh as it was planned on, so the mesh must not change in between (the
/// renderer's key of a recording sees to that); a pass that turns stored face normals is
/// filled before they are turned (TurnFaceNormals).
class FaceBatch final : public BatchSource {
 public:
  /// Plans `pass` on `mesh` (FaceNormal only with the Fan shape).
  FaceBatch(const Mesh& mesh, const FacePass& pass);

  int Primitive() const { return m_pass.shape == FaceShape::Edges ? kPrimLines : kPrimTriangles; }
  unsigned Attributes() const { return m_pass.data == CornerData::Position ? 0u : unsigned(kBatchNormal); }
  std::size_t VertexCount() const { return m_vertexCount; }
  std::size_t IndexCount() const { return m_indexCount; }
  /// Primitives drawn (triangles or edges).
  std::size_t Primitives() const { return m_primitives; }
  /// A Fan pass finds stored face normals that point against their fan's: DrawFaces turns them.
  bool Turns() const { return m_turns; }

  /// The batch to draw, its arrays left to Fill.
  GeometryBatch Batch(std::shared_ptr<const FaceBatch> self) const;
  void Fill(float* vertices, std::uint32_t* indices) const override;
  /// A piece is a chunk of faces; it is not filled on two threads at once.
  std::size_t PieceCount() const override { return m_indexCount > 0 ? m_chunkFirst.size() - 1 : 0; }
  std::size_t PieceFirstIndex(std::size_t k) const override { return m_chunkFirst[k] * CornersPerPrimitive(); }
  std::size_t PieceVertexLimit(std::size_t k) const override { return PieceFirstIndex(k + 1) - PieceFirstIndex(k); }
  std::size_t FillPiece(std::size_t k, float* vertices, std::uint32_t* indices) const override;

  /// Runs of faces with one material each, as DrawFaces sets them: `first` for every face,
  /// else the face type's entry of every face (faces that draw nothing start no run).
  void MaterialRuns(const Material* first, bool byFaceType, std::vector<MaterialRun>& runs) const;
  /// The material DrawFaces leaves set: `first`, or the last face's type's entry.
  const Material* LastMaterial(const Material* first, bool byFaceType) const;
  /// The normal DrawFaces leaves current after sending the faces (flat: the faces' own,
  /// as the fans turn them; else the vertices'); false when it sends none.
  bool LastNormal(bool flat, float out[3]) const;

  /// Stores the fan normal in every face whose stored normal points against it, as
  /// DrawFaces does; true when there was one.
  static bool TurnFaceNormals(Mesh& mesh, const ViewFit& fit);

 private:
  std::size_t PrimitivesOf(int corners) const;
  std::size_t CornersPerPrimitive() const { return m_pass.shape == FaceShape::Edges ? 2 : 3; }
  template <class FanOfFace, class Emit>
  void ForPrimitives(std::size_t chunk, FanOfFace fanOf, Emit emit) const;
  void NumberVertices(std::vector<std::uint32_t>& remap, std::vector<std::uint32_t>& order) const;
  void ShareVertices(std::vector<std::uint32_t>& shared, std::vector<std::uint32_t>& own) const;
  void FillVertices(const std::vector<std::uint32_t>& order, float* vertices) const;
  void FillChunk(std::size_t chunk, const std::vector<std::uint32_t>& remap, float* vertices,
                 std::uint32_t* indices) const;

  const Mesh& m_mesh;
  FacePass m_pass;
  bool m_identityFit = true;
  std::size_t m_primitives = 0, m_vertexCount = 0, m_indexCount = 0;
  bool m_turns = false;
  std::vector<std::size_t> m_chunkFirst;  // per chunk of faces: its first primitive; one more at the end
  // Fan shape, per chunk: the apex of each face's fan once the chunk was filled as a piece
  // (a piece is filled on one thread at a time).
  mutable std::vector<std::vector<unsigned char>> m_apexes;
};
