// The table of a run loop's stake levels, grown as runs reach new levels.
//
// Most runs stay within a few dozen levels, so the first levels are held in
// place; once the table needs more room it moves to the heap and doubles its
// room as it grows.  Its place changes only when it grows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <vector>

namespace tessaly {

template <class Level>
class LevelTable {
 public:
  // Levels held in place, with room for an end mark after the last.
  static constexpr size_t kInPlace = 257;

  LevelTable() = default;
  LevelTable(const LevelTable&) = delete;
  LevelTable& operator=(const LevelTable&) = delete;

  Level* data() const { return table_; }

  // Makes room for `size` levels, but never for more than `most`; false when
  // there is no memory for them (the table stays as it was).
  bool make_room(size_t size, size_t most) {
    if (size <= capacity()) return true;
    size_t room = std::min(std::max(2 * capacity(), size), most);
    if (room < size) return false;
    try {
      if (table_ == first_.data()) grown_.assign(first_.begin(), first_.end());
      grown_.resize(room);
    } catch (const std::bad_alloc&) {
      return false;
    }
    table_ = grown_.data();
    return true;
  }

 private:
  size_t capacity() const { return table_ == first_.data() ? first_.size() : grown_.size(); }

  std::array<Level, kInPlace> first_;
  std::vector<Level> grown_;
  Level* table_ = first_.data();
};

}  // namespace tessaly
