// The mass loops with AVX-512, eight elements at a time: one register holds
// the eight lanes of a sum.  Compiled for AVX-512 (tessaly_isa_sources): run
// only where best_isa() allows it.

#include "odds/core/mass_kernel_forms.h"

#if defined(__x86_64__) || defined(_M_X64)
#if !defined(__AVX512F__)
#error "compile this file for AVX-512 (tessaly_isa_sources in cmake/TessalyBuildFlags.cmake)"
#endif
#include <immintrin.h>

namespace tessaly_odds::mass_avx512 {

using mass_forms::add_lanes;
using mass_forms::kLanes;

void pass_on(double* dst, const double* src, int64_t count, double chance) {
  const __m512d factor = _mm512_set1_pd(chance);
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    __m512d gained = _mm512_mul_pd(factor, _mm512_loadu_pd(src + i));
    _mm512_storeu_pd(dst + i, _mm512_add_pd(_mm512_loadu_pd(dst + i), gained));
  }
  for (; i < count; ++i) dst[i] += chance * src[i];
}

double sum_of(const double* src, int64_t count) {
  __m512d lanes = _mm512_setzero_pd();
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) lanes = _mm512_add_pd(lanes, _mm512_loadu_pd(src + i));
  double sums[kLanes];
  _mm512_storeu_pd(sums, lanes);
  for (; i < count; ++i) sums[0] += src[i];
  return add_lanes(sums);
}

LossSums lose_into(double* dst, const double* src, int64_t kept, int64_t stopped, double chance) {
  // The two sums side by side: each waits on one addition after another,
  // the other fills that wait.
  const __m512d factor = _mm512_set1_pd(chance);
  const double* const stop_src = src + kept;
  __m512d kept_lanes = _mm512_setzero_pd(), stop_lanes = _mm512_setzero_pd();
  const int64_t both = kept < stopped ? kept : stopped;
  int64_t i = 0;
  for (; i + kLanes <= both; i += kLanes) {
    __m512d mass = _mm512_loadu_pd(src + i);
    _mm512_storeu_pd(dst + i, _mm512_mul_pd(factor, mass));
    kept_lanes = _mm512_add_pd(kept_lanes, mass);
    stop_lanes = _mm512_add_pd(stop_lanes, _mm512_loadu_pd(stop_src + i));
  }
  int64_t j = i;
  for (; i + kLanes <= kept; i += kLanes) {
    __m512d mass = _mm512_loadu_pd(src + i);
    _mm512_storeu_pd(dst + i, _mm512_mul_pd(factor, mass));
    kept_lanes = _mm512_add_pd(kept_lanes, mass);
  }
  for (; j + kLanes <= stopped; j += kLanes)
    stop_lanes = _mm512_add_pd(stop_lanes, _mm512_loadu_pd(stop_src + j));
  double kept_sums[kLanes], stop_sums[kLanes];
  _mm512_storeu_pd(kept_sums, kept_lanes);
  _mm512_storeu_pd(stop_sums, stop_lanes);
  for (; i < kept; ++i) {
    dst[i] = chance * src[i];
    kept_sums[0] += src[i];
  }
  for (; j < stopped; ++j) stop_sums[0] += stop_src[j];
  return {add_lanes(kept_sums), add_lanes(stop_sums)};
}

namespace {

// sweep_down_onto with steps from 8 to 8 * kColumns, kColumns registers wide.
//
// The depths from - steps .. top form chains steps apart: a depth receives
// from the one `steps` above it only.  Taken a row of `steps` depths at a
// time, from the top row down, each row is the row above times `chance`
// added to what it holds, so the row above is kept in registers (`columns`
// of eight depths each, the last one ending at the row's end and overlapping
// the one before it: its depths get the same value twice).  No depth is
// read back after it is written: the chains wait on a multiplication and an
// addition per row, not on the memory.  Every depth gets the one addition
// the depth-by-depth order gives it, from the same final mass; a depth below
// `unwritten` is read as 0 instead (0 + v is v: the mass is never negative).
template <int kColumns>
void sweep_in_rows(double* mass, int64_t from, int64_t top, int64_t steps, double chance,
                   int64_t unwritten) {
  const __m512d factor = _mm512_set1_pd(chance);
  const int64_t lowest = from - steps;
  // Rows start at `lowest`; the top row holds the depths of the last one
  // (rows - 1) up to `top`, fewer than `steps` of them.
  const int64_t rows = (top - lowest) / steps + 1;
  int64_t start = lowest + (rows - 1) * steps;  // of the row at hand
  int64_t offsets[kColumns];
  for (int c = 0; c < kColumns; ++c)
    offsets[c] = c < kColumns - 1 ? int64_t{kLanes} * c : steps - kLanes;
  const __m512i lane = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
  // The lanes of column c of the row at `start` whose depths lie at or
  // above `depth`.
  const auto from_depth = [&](int c, int64_t depth) {
    return _mm512_cmpge_epi64_mask(_mm512_add_epi64(_mm512_set1_epi64(start + offsets[c]), lane),
                                   _mm512_set1_epi64(depth));
  };
  __m512d above[kColumns], held[kColumns];
  __mmask8 in_top_row[kColumns];
  for (int c = 0; c < kColumns; ++c) {
    // The top row passes on its mass as it is; past `top` it holds none.
    in_top_row[c] = static_cast<__mmask8>(~from_depth(c, top + 1));
    above[c] = _mm512_maskz_loadu_pd(in_top_row[c], mass + start + offsets[c]);
  }
  // Each row's mass is read whole before any of it is written, so that no
  // read overlaps a write of the same row still under way.  The depths
  // below the top row's end receive nothing.
  start -= steps;
  for (int c = 0; c < kColumns; ++c)
    held[c] = _mm512_maskz_loadu_pd(from_depth(c, unwritten), mass + start + offsets[c]);
  for (int c = 0; c < kColumns; ++c) {
    above[c] = _mm512_mask_add_pd(held[c], in_top_row[c], held[c], _mm512_mul_pd(factor, above[c]));
    _mm512_storeu_pd(mass + start + offsets[c], above[c]);
  }
  // The rows that hold their values, then one that holds them from
  // `unwritten` on, then those that hold none.
  for (start -= steps; start >= lowest && start >= unwritten; start -= steps) {
    for (int c = 0; c < kColumns; ++c) held[c] = _mm512_loadu_pd(mass + start + offsets[c]);
    for (int c = 0; c < kColumns; ++c) {
      above[c] = _mm512_add_pd(held[c], _mm512_mul_pd(factor, above[c]));
      _mm512_storeu_pd(mass + start + offsets[c], above[c]);
    }
  }
  if (start >= lowest && start + steps > unwritten) {
    for (int c = 0; c < kColumns; ++c)
      held[c] = _mm512_maskz_loadu_pd(from_depth(c, unwritten), mass + start + offsets[c]);
    for (int c = 0; c < kColumns; ++c) {
      above[c] = _mm512_add_pd(held[c], _mm512_mul_pd(factor, above[c]));
      _mm512_storeu_pd(mass + start + offsets[c], above[c]);
    }
    start -= steps;
  }
  for (; start >= lowest; start -= steps) {
    for (int c = 0; c < kColumns; ++c) {
      above[c] = _mm512_mul_pd(factor, above[c]);
      _mm512_storeu_pd(mass + start + offsets[c], above[c]);
    }
  }
}

using SweepInRows = void (*)(double*, int64_t, int64_t, int64_t, double, int64_t);

// sweep_in_rows for 1 .. 12 columns: steps up to 96.
constexpr SweepInRows kSweepsInRows[] = {sweep_in_rows<1>,  sweep_in_rows<2>,  sweep_in_rows<3>,
                                         sweep_in_rows<4>,  sweep_in_rows<5>,  sweep_in_rows<6>,
                                         sweep_in_rows<7>,  sweep_in_rows<8>,  sweep_in_rows<9>,
                                         sweep_in_rows<10>, sweep_in_rows<11>, sweep_in_rows<12>};
constexpr int64_t kMostColumns = sizeof(kSweepsInRows) / sizeof(kSweepsInRows[0]);

// Longer or shorter steps than sweep_in_rows takes: the sweep that adds
// and, kOntoFresh, the same onto depths that hold no value yet.
template <bool kOntoFresh>
void sweep_in_groups(double* mass, int64_t from, int64_t top, int64_t steps, double chance) {
  // Longer steps (more than 8 * kMostColumns): groups of kLanes depths, from
  // the top down.  A group receives from depths `steps` above it, written
  // several groups before, so that those writes are done before they are
  // read back (a read that overlaps a write still under way waits for it).
  // Shorter steps: one depth at a time.
  int64_t x = top;
  if (steps >= kLanes) {
    const __m512d factor = _mm512_set1_pd(chance);
    for (; x - (kLanes - 1) >= from; x -= kLanes) {
      double* dst = mass + x - (kLanes - 1) - steps;
      __m512d gained = _mm512_mul_pd(factor, _mm512_loadu_pd(mass + x - (kLanes - 1)));
      _mm512_storeu_pd(dst, kOntoFresh ? gained : _mm512_add_pd(_mm512_loadu_pd(dst), gained));
    }
  }
  for (; x >= from; --x) {
    const double gained = chance * mass[x];
    mass[x - steps] = kOntoFresh ? gained : mass[x - steps] + gained;
  }
}

}  // namespace

void sweep_down_onto(double* mass, int64_t from, int64_t top, int64_t steps, double chance,
                     int64_t unwritten) {
  if (from > top) return;
  const int64_t columns = (steps + kLanes - 1) / kLanes;
  if (steps >= kLanes && columns <= kMostColumns) {
    kSweepsInRows[columns - 1](mass, from, top, steps, chance, unwritten);
    return;
  }
  mass_forms::sweep_down_onto_in_two(mass, from, top, steps, chance, unwritten,
                                     sweep_in_groups<false>, sweep_in_groups<true>);
}

void pass_on_reversed(double* dst, const double* src_last, int64_t count, double chance) {
  const __m512d factor = _mm512_set1_pd(chance);
  const __m512i turned = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    // src_last[-i - 7 .. -i], turned around (the zero-masked form, all lanes
    // kept: GCC 12 warns of an uninitialized value in the unmasked one).
    __m512d mass =
        _mm512_maskz_permutexvar_pd(0xff, turned, _mm512_loadu_pd(src_last - i - (kLanes - 1)));
    __m512d gained = _mm512_mul_pd(factor, mass);
    _mm512_storeu_pd(dst + i, _mm512_add_pd(_mm512_loadu_pd(dst + i), gained));
  }
  for (; i < count; ++i) dst[i] += chance * src_last[-i];
}

}  // namespace tessaly_odds::mass_avx512

#endif  // x86-64
