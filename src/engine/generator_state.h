// The Mersenne Twister state of the interpreter's own generator, read and
// written in place in its object.
//
// random.Random derives from _random.Random, whose C object holds the
// generator: the object header, then `int index` and `uint32_t state[624]`.
// getstate() and setstate() copy that state through a tuple of 625 Python
// ints (about 20 microseconds for the pair); reading and writing the object
// itself costs a copy of 2.5 KB.  The layout is an assumption about the
// interpreter's build, so it is checked once, when the module is set up, on a
// scratch generator: seeded, then drawn from, then written to, each time
// against getstate() and getrandbits().  Only when every check holds is the
// state accessed in place; otherwise the engine keeps to getstate() and
// setstate().
#pragma once

#include "pyutil/ref.h"

#include <cstdint>

namespace tessaly::generator_state {

inline constexpr int kWords = 624;

// Checks the layout on a new instance of `random_class` (random.Random),
// with `raw_getstate` the C getstate of _random.Random.  Returns 1 when the
// state may be accessed in place, 0 when not, -1 with an exception set when
// the check itself failed (the caller then does without).
int verify_layout(PyObject* random_class, PyObject* raw_getstate);

// The state of `generator` (an instance of the verified class): its 624 words
// and the index of its next output, as getstate() would give them.  Only
// after verify_layout() accepted the class.
void read(PyObject* generator, uint32_t* words, int* index);

// Sets the state of `generator` as setstate() would (index 0 to 624).  Only
// after verify_layout() accepted the class.
void write(PyObject* generator, const uint32_t* words, int index);

}  // namespace tessaly::generator_state
