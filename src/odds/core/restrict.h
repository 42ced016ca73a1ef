// TESSALY_RESTRICT: tells the compiler that two arrays do not overlap, so it
// may vectorise the loops over them.
#pragma once

#if defined(_MSC_VER) || defined(__GNUC__) || defined(__clang__)
#define TESSALY_RESTRICT __restrict
#else
#define TESSALY_RESTRICT
#endif
