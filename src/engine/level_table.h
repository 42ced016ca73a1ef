// The table of a run loop's stake levels, grown as runs reach new levels.
//
// Most runs stay within a few dozen levels, so the first levels are held in
// place; once the table needs more room it moves to the heap and doubles its
// room as it grows.  Its place changes only when it grows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tessaly {

template <class Level>
class LevelTable {
  static_assert(std::is_trivially_default_constructible_v<Level> &&
                    std::is_trivially_copyable_v<Level> && std::is_trivially_destructible_v<Level>,
                "levels are plain values");

 public:
  // Levels held in place, with room for an end mark after the last.
  static constexpr size_t kInPlace = 257;

  // The levels in place start at an address that is a multiple of their size
  // (32 bytes), so that none straddles two cache lines.  The storage asks for
  // no alignment itself: an object padded for an alignment specifier, or one
  // holding such an object, draws a warning from MSVC (C4324).
  LevelTable() {
    void* start = in_place_;
    size_t space = sizeof in_place_;
    std::align(sizeof(Level), kInPlace * sizeof(Level), start, space);
    in_place_table_ = static_cast<Level*>(start);
    for (size_t i = 0; i < kInPlace; ++i) new (in_place_table_ + i) Level;
    table_ = in_place_table_;
  }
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
      if (table_ == in_place_table_) grown_.assign(in_place_table_, in_place_table_ + kInPlace);
      grown_.resize(room);
    } catch (const std::bad_alloc&) {
      return false;
    }
    table_ = grown_.data();
    return true;
  }

 private:
  size_t capacity() const { return table_ == in_place_table_ ? kInPlace : grown_.size(); }

  unsigned char in_place_[(kInPlace + 1) * sizeof(Level)];  // one level's room to align in
  Level* in_place_table_;
  std::vector<Level> grown_;
  Level* table_;
};

}  // namespace tessaly
