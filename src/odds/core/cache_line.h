// How far apart data written by one thread and data another thread reads
// must lie for the two not to share a cache line.
#pragma once

#include <cstddef>

namespace tessaly_odds {

// 64-byte lines, fetched in pairs by the adjacent-line prefetch of many
// processors: two lines keep two threads' data apart on all of them.
constexpr std::size_t kCacheLine = 128;

}  // namespace tessaly_odds
