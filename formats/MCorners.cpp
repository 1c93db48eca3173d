// SplitByCorners: the Corner lines of an M file give a vertex a texture coordinate per face;
// every distinct one becomes a vertex record of its own.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "IdIndex.h"
#include "MFormat.h"

namespace {

constexpr double kUvTolerance = 0.00001;

bool SameUv(const double* a, const double* b) {
  return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) < kUvTolerance;
}

// Groups the corners of one vertex: group[k] is the group of corner k, the group of the
// first earlier corner whose uv lies within the tolerance, or a new group.
void GroupCorners(const std::vector<const MFileCorner*>& corners, std::vector<int>& group,
                  int& groupCount) {
  const std::size_t n = corners.size();
  group.assign(n, -1);
  if (n <= 64) {
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t e = 0; e < k; ++e)
        if (SameUv(corners[e]->uv, corners[k]->uv)) {
          group[k] = group[e];
          break;
        }
      if (group[k] < 0) group[k] = groupCount++;
    }
    return;
  }
  // Many corners at one vertex: look only at the neighbouring cells of a uv grid whose cell
  // is the tolerance, so that the search stays linear.
  auto cellOf = [](double x) { return (long long)std::floor(x / kUvTolerance); };
  auto keyOf = [](long long a, long long b) { return (std::uint64_t(a) * 0x9E3779B97F4A7C15ull) ^ std::uint64_t(b); };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;
  for (std::size_t k = 0; k < n; ++k) {
    const double* uv = corners[k]->uv;
    const bool finite = std::isfinite(uv[0]) && std::isfinite(uv[1]);
    std::size_t best = k;
    if (finite) {
      const long long cu = cellOf(uv[0]), cv = cellOf(uv[1]);
      for (long long du = -1; du <= 1; ++du)
        for (long long dv = -1; dv <= 1; ++dv) {
          auto it = cells.find(keyOf(cu + du, cv + dv));
          if (it == cells.end()) continue;
          for (std::size_t e : it->second)
            if (e < best && SameUv(corners[e]->uv, uv)) best = e;
        }
      cells[keyOf(cu, cv)].push_back(k);
    }
    group[k] = best < k ? group[best] : groupCount++;
  }
}

// The split records and where the old ones went.
struct Split {
  std::vector<MFileVertex> vertices;                      // the new records, ids from 1
  std::unordered_map<const MFileCorner*, int> idOfCorner;  // new id of each corner's group
  std::vector<int> firstId;                               // per old record: its first new id, or -1
};

// A copy of the record with a new id (its wid is not copied).
void AddCopy(Split& split, const MFileVertex& of, int id) {
  MFileVertex copy = of;
  copy.wid = 0;
  if (copy.sourceId < 0) copy.sourceId = of.id;
  copy.id = id;
  split.vertices.push_back(std::move(copy));
}

// One new record per group of corners of record vi; each group takes the uv of the corner
// that started it.
void SplitRecord(const MFile& file, int vi, const std::vector<const MFileCorner*>& corners, Split& split) {
  std::vector<int> group;
  int groups = 0;
  GroupCorners(corners, group, groups);
  const int firstNew = int(split.vertices.size()) + 1;
  for (int g = 0; g < groups; ++g) AddCopy(split, file.vertices[std::size_t(vi)], firstNew + g);
  int founded = 0;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    if (group[k] == founded) {
      MFileVertex& rec = split.vertices[std::size_t(firstNew - 1 + founded)];
      rec.hasUV = 1;
      rec.uv[0] = corners[k]->uv[0];
      rec.uv[1] = corners[k]->uv[1];
      ++founded;
    }
    split.idOfCorner[corners[k]] = firstNew + group[k];
  }
  split.firstId[std::size_t(vi)] = firstNew;
}

// The records that ids lead to, with their corners in file order, split in increasing id
// order.
void SplitRecords(const MFile& file, const IdIndex& vertexIndex, Split& split) {
  std::vector<std::vector<const MFileCorner*>> cornersOf(file.vertices.size());
  for (const MFileCorner& c : file.corners) {
    const int vi = vertexIndex.Find(c.vertexId);
    if (vi >= 0) cornersOf[std::size_t(vi)].push_back(&c);
  }
  std::vector<int> order;
  for (std::size_t i = 0; i < file.vertices.size(); ++i)
    if (vertexIndex.Find(file.vertices[i].id) == int(i)) order.push_back(int(i));
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return file.vertices[std::size_t(a)].id < file.vertices[std::size_t(b)].id; });
  split.firstId.assign(file.vertices.size(), -1);
  for (int vi : order)
    if (!cornersOf[std::size_t(vi)].empty()) SplitRecord(file, vi, cornersOf[std::size_t(vi)], split);
}

std::uint64_t KeyOf(int vertexIndex, int faceId) {
  return (std::uint64_t(std::uint32_t(vertexIndex)) << 32) | std::uint32_t(faceId);
}

// Gives each face corner its new id: that of the first corner of its vertex and face. A
// corner without such a corner record takes the vertex's first group; a vertex without any
// corner keeps a record of its own, so that no face loses a corner.
void RenumberFaces(MFile& file, const IdIndex& vertexIndex, Split& split) {
  std::unordered_map<std::uint64_t, int> cornerFor;
  for (const MFileCorner& c : file.corners) cornerFor.emplace(KeyOf(vertexIndex.Find(c.vertexId), c.faceId), split.idOfCorner[&c]);
  std::vector<int> ownCopy(file.vertices.size(), -1);
  for (MFileFace& f : file.faces)
    for (int& id : f.vertexIds) {
      const int vi = vertexIndex.Find(id);
      if (vi < 0) continue;
      auto it = cornerFor.find(KeyOf(vi, f.id));
      if (it != cornerFor.end()) {
        id = it->second;
      } else if (split.firstId[std::size_t(vi)] > 0) {
        id = split.firstId[std::size_t(vi)];
      } else {
        if (ownCopy[std::size_t(vi)] < 0) {
          AddCopy(split, file.vertices[std::size_t(vi)], int(split.vertices.size()) + 1);
          ownCopy[std::size_t(vi)] = split.vertices.back().id;
        }
        id = ownCopy[std::size_t(vi)];
      }
    }
}

}  // namespace

void SplitByCorners(MFile& file) {
  std::vector<int> ids;
  ids.reserve(file.vertices.size());
  for (const MFileVertex& v : file.vertices) ids.push_back(v.id);
  const IdIndex vertexIndex(ids);
  Split split;
  SplitRecords(file, vertexIndex, split);
  RenumberFaces(file, vertexIndex, split);
  file.vertices = std::move(split.vertices);
}
