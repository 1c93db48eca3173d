// Maps the ids a file gives its records to the records' indices.
#pragma once

#include <algorithm>
#include <unordered_map>
#include <vector>

class IdIndex {
 public:
  /// ids[i] is the id of record i; a later record with the same id replaces an earlier one.
  /// Negative ids are not entered.
  explicit IdIndex(const std::vector<int>& ids) {
    int maxId = -1;
    for (int id : ids) maxId = std::max(maxId, id);
    // A dense table unless the ids are so sparse that it would dwarf the records.
    m_dense = maxId < 0 || (long long)maxId <= 4LL * (long long)ids.size() + 1024;
    if (m_dense) {
      m_table.assign(std::size_t(maxId + 1), -1);
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] >= 0) m_table[std::size_t(ids[i])] = int(i);
    } else {
      m_map.reserve(ids.size());
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] >= 0) m_map[ids[i]] = int(i);
    }
  }
  /// The index of the record with this id, or -1.
  int Find(int id) const {
    if (id < 0) return -1;
    if (m_dense) return std::size_t(id) < m_table.size() ? m_table[std::size_t(id)] : -1;
    auto it = m_map.find(id);
    return it == m_map.end() ? -1 : it->second;
  }

 private:
  bool m_dense = true;
  std::vector<int> m_table;
  std::unordered_map<int, int> m_map;
};
