#include "engine/generator_state.h"

#include <cstring>

namespace tessaly::generator_state {

namespace {

using pyutil::Ref;
using pyutil::steal;

// The C object of _random.Random in CPython 3.12 (Modules/_randommodule.c).
struct RawGenerator {
  PyObject_HEAD int index;
  uint32_t state[kWords];
};

RawGenerator* raw(PyObject* generator) { return reinterpret_cast<RawGenerator*>(generator); }

// Test-only: `python -X tessaly_test_layout_mismatch` makes the check read
// every word one place off, as an interpreter with another layout would look,
// so that the tests can see the engine do without.
bool misread_for_test() {
  PyObject* options = PySys_GetXOptions();  // borrowed
  if (options == nullptr) {
    PyErr_Clear();
    return false;
  }
  PyObject* flag = PyDict_GetItemString(options, "tessaly_test_layout_mismatch");  // borrowed
  return flag != nullptr;
}

// The output that genrand_uint32 makes of a state word.
uint32_t tempered(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  return y ^ (y >> 18);
}

// 1 when getstate() shows what the object holds (read `shift` words off), 0
// when not, -1 on error.
int agrees_with_getstate(PyObject* generator, PyObject* raw_getstate, int shift) {
  Ref state = steal(PyObject_CallOneArg(raw_getstate, generator));
  if (!state) return -1;
  if (!PyTuple_Check(state.ptr()) || PyTuple_GET_SIZE(state.ptr()) != kWords + 1) return 0;
  const RawGenerator* object = raw(generator);
  for (int i = 0; i <= kWords; ++i) {
    unsigned long value = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(state.ptr(), i));
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return -1;
    unsigned long held = i < kWords ? object->state[(i + shift) % kWords]
                                    : static_cast<unsigned long>(object->index);
    if (value != held) return 0;
  }
  return 1;
}

// 1 when getrandbits(32) gives the output of the word at the object's index
// (read `shift` words off), 0 when not, -1 on error.
int draws_from_the_object(PyObject* generator, int shift) {
  const RawGenerator* object = raw(generator);
  if (object->index < 0 || object->index >= kWords) return 0;
  uint32_t expected = tempered(object->state[(object->index + shift) % kWords]);
  Ref drawn = steal(PyObject_CallMethod(generator, "getrandbits", "i", 32));
  if (!drawn) return -1;
  unsigned long value = PyLong_AsUnsignedLong(drawn.ptr());
  if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return -1;
  return value == expected ? 1 : 0;
}

}  // namespace

int verify_layout(PyObject* random_class, PyObject* raw_getstate) {
  if (!PyType_Check(random_class)) return 0;
  PyTypeObject* type = reinterpret_cast<PyTypeObject*>(random_class);
  PyTypeObject* base = type->tp_base;
  if (base == nullptr || base->tp_basicsize != static_cast<Py_ssize_t>(sizeof(RawGenerator)) ||
      type->tp_basicsize < base->tp_basicsize)
    return 0;
  const int shift = misread_for_test() ? 1 : 0;
  Ref scratch = steal(PyObject_CallNoArgs(random_class));
  if (!scratch) return -1;
  if (Py_TYPE(scratch.ptr()) != type) return 0;
  // A known seed: the index stands at the end of the block.
  Ref seeded = steal(PyObject_CallMethod(scratch.ptr(), "seed", "i", 20240612));
  if (!seeded) return -1;
  int agrees = agrees_with_getstate(scratch.ptr(), raw_getstate, shift);
  if (agrees != 1) return agrees;
  if (raw(scratch.ptr())->index != kWords) return 0;
  // A draw refills the block and moves the index to 1.
  Ref first = steal(PyObject_CallMethod(scratch.ptr(), "getrandbits", "i", 32));
  if (!first) return -1;
  agrees = agrees_with_getstate(scratch.ptr(), raw_getstate, shift);
  if (agrees != 1 || raw(scratch.ptr())->index != 1) return agrees < 0 ? -1 : 0;
  int draws = draws_from_the_object(scratch.ptr(), shift);
  if (draws != 1) return draws;
  // A state written in place is the one getstate() gives and draws continue.
  uint32_t words[kWords];
  for (int i = 0; i < kWords; ++i) words[i] = raw(scratch.ptr())->state[i] ^ 0x5a5a5a5aU;
  write(scratch.ptr(), words, 7);
  agrees = agrees_with_getstate(scratch.ptr(), raw_getstate, shift);
  if (agrees != 1) return agrees;
  draws = draws_from_the_object(scratch.ptr(), shift);
  if (draws != 1) return draws;
  return 1;
}

void read(PyObject* generator, uint32_t* words, int* index) {
  const RawGenerator* object = raw(generator);
  std::memcpy(words, object->state, sizeof object->state);
  *index = object->index;
}

void write(PyObject* generator, const uint32_t* words, int index) {
  RawGenerator* object = raw(generator);
  std::memcpy(object->state, words, sizeof object->state);
  object->index = index;
}

}  // namespace tessaly::generator_state
