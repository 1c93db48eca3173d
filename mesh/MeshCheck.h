// The invariants of a connected mesh, checked from the outside: what BuildConnectivity
// promises, in a form that tests, fuzzers and debug builds share.
#pragma once

#include <string>

#include "Mesh.h"

/// Checks a mesh after a successful BuildConnectivity and describes the first invariant
/// it breaks ("half-edge 7: twin 3 does not run the other way"); empty when it keeps
/// them all. Never reads outside the mesh's arrays, whatever their contents:
/// - the counts are not negative and every array that a count needs exists;
/// - every face corner names a vertex; the half-edges are numbered face by face, corner
///   by corner, and each one runs from its corner to the next one of its face, belongs
///   to that face and is followed by the next corner's half-edge;
/// - wedge i belongs to vertex i (one wedge per vertex), and a half-edge's wedges are
///   those of its two vertices;
/// - a twin is a half-edge that runs the other way;
/// - a vertex's ring holds exactly the half-edges leaving it, each once, either in
///   rotation order (each the rotation step from the one before) or in creation order;
///   a vertex with fewer than two of them, or with one that has no twin, is marked as
///   boundary.
std::string CheckMeshInvariants(const Mesh& mesh);
