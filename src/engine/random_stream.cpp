/*
 * Supplies the spins of a run, either from a native copy of the interpreter's random generator or
 * by calling randint through the module's binding. capture_random() records the objects that make
 * up the unpatched generator. Each stream compares the live binding with that record before it
 * loads the state and draws natively. From then on the native copy is ahead of the Python object,
 * so park() has to write the state back before Python code can run. Pauses go through park() too,
 * which makes the next spin after one repeat the checks.
 */
#include "engine/random_stream.h"

#include "engine/engine.h"
#include "engine/generator_state.h"
#include "engine/module_state.h"
#include "engine/pyarith.h"
#include "pyutil/names.h"
#include "pyutil/pending_error.h"
#include "pyutil/without_gil.h"

namespace tessaly {

using pyutil::Ref;
using pyutil::steal;

namespace {

Ref attr(PyObject* obj, const char* name) { return steal(PyObject_GetAttrString(obj, name)); }

// Returns 0 both for a generator it recognised and for one it did not; `own.known` tells them
// apart. -1 means a lookup failed with an exception set.
int capture(OwnGenerator& own, PyObject* random_module) {
  Ref randint = attr(random_module, "randint");
  if (!randint) return -1;
  Ref instance = attr(randint.ptr(), "__self__");
  if (!instance) return -1;
  Ref cls = attr(random_module, "Random");
  if (!cls) return -1;
  // An exact type match: an instance of a subclass may draw its numbers in another way, so it is
  // left to Python calls.
  if (reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())) != cls.ptr()) return 0;
  Ref raw_module = steal(PyImport_ImportModule("_random"));
  if (!raw_module) return -1;
  Ref raw_cls = attr(raw_module.ptr(), "Random");
  if (!raw_cls) return -1;
  if (!PyType_Check(cls.ptr()) || !PyType_Check(raw_cls.ptr()) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls.ptr()),
                        reinterpret_cast<PyTypeObject*>(raw_cls.ptr())))
    return 0;
  Ref getstate = attr(raw_cls.ptr(), "getstate");
  if (!getstate) return -1;
  Ref setstate = attr(raw_cls.ptr(), "setstate");
  if (!setstate) return -1;
  // Index 3 of kChain has to be getrandbits, since that entry is compared with the raw generator's
  // method below.
  Ref chain[4];
  for (int i = 0; i < 4; ++i) {
    chain[i] = attr(cls.ptr(), OwnGenerator::kChain[i]);
    if (!chain[i]) return -1;
  }
  // getrandbits must be the raw generator's own, so that the native draws
  // are what it would give.
  Ref raw_getrandbits = attr(raw_cls.ptr(), "getrandbits");
  if (!raw_getrandbits) return -1;
  if (raw_getrandbits.ptr() != chain[3].ptr()) return 0;
  Ref chain_names[4];
  for (int i = 0; i < 4; ++i) {
    chain_names[i] = steal(PyUnicode_InternFromString(OwnGenerator::kChain[i]));
    if (!chain_names[i]) return -1;
  }
  // Every lookup that can fail is done by now, so `own` is filled completely or not at all. The
  // references move into it and stay owned there.
  for (int i = 0; i < 4; ++i) {
    own.chain_names[i] = pyutil::release(std::move(chain_names[i]));
    own.chain[i] = pyutil::release(std::move(chain[i]));
  }
  own.module = Py_NewRef(random_module);
  own.randint = pyutil::release(std::move(randint));
  own.instance = pyutil::release(std::move(instance));
  own.cls = pyutil::release(std::move(cls));
  own.getstate = pyutil::release(std::move(getstate));
  own.setstate = pyutil::release(std::move(setstate));
  own.known = true;
  // Without the layout the state goes through getstate() and setstate().
  int in_place = generator_state::verify_layout(own.cls, own.getstate);
  if (in_place < 0) PyErr_Clear();
  own.layout_in_place = in_place == 1;
  return 0;
}

// 1 when `random.randint(0, 36)` in the module's namespace would still run
// the interpreter's own generator unchanged, 0 when not, -1 on error.  The
// names come interned from the state: a single simulator call asks this.
int own_generator_in_place(PyObject* module, const EngineState& state) {
  const OwnGenerator& own = state.generator;
  if (!own.known) return 0;
  PyObject* bound =
      PyDict_GetItemWithError(PyModule_GetDict(module), state.random_name);  // borrowed
  // A null lookup has two meanings: with an exception set it is an error, without one the name is
  // just not bound, and the answer is 0.
  if (bound != own.module) return PyErr_Occurred() ? -1 : 0;
  PyObject* randint = PyDict_GetItemWithError(PyModule_GetDict(bound), state.randint_name);
  if (randint != own.randint) return PyErr_Occurred() ? -1 : 0;
  if (reinterpret_cast<PyObject*>(Py_TYPE(own.instance)) != own.cls) return 0;
  Ref instance_dict = steal(PyObject_GetAttr(own.instance, state.dict_name));
  if (!instance_dict) return -1;
  // A method can be replaced on the class or hidden by an entry in the instance's own dict, so
  // both places are checked for each name.
  for (int i = 0; i < 4; ++i) {
    Ref entry = steal(PyObject_GetAttr(own.cls, own.chain_names[i]));
    if (!entry) return -1;
    if (entry.ptr() != own.chain[i]) return 0;
    if (PyDict_Check(instance_dict.ptr())) {
      int shadowed = PyDict_Contains(instance_dict.ptr(), own.chain_names[i]);
      if (shadowed != 0) return shadowed < 0 ? -1 : 0;
    }
  }
  return 1;
}

int load_state(const OwnGenerator& own, Mt19937& generator) {
  if (own.layout_in_place) {
    uint32_t words[Mt19937::kWords];
    int index = Mt19937::kWords;
    generator_state::read(own.instance, words, &index);
    generator.load(words, index);
    return 0;
  }
  // The tuple from getstate() holds kWords state words followed by the index of the next word to
  // use.
  Ref state = steal(PyObject_CallOneArg(own.getstate, own.instance));
  if (!state) return -1;
  if (!PyTuple_Check(state.ptr()) || PyTuple_GET_SIZE(state.ptr()) != Mt19937::kWords + 1) {
    PyErr_SetString(PyExc_SystemError, "unexpected state of the random generator");
    return -1;
  }
  uint32_t words[Mt19937::kWords];
  int index = Mt19937::kWords;
  for (int i = 0; i <= Mt19937::kWords; ++i) {
    unsigned long value = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(state.ptr(), i));
    // The error marker can also be a real word: where unsigned long has 32 bits, 4294967295 equals
    // it. PyErr_Occurred() decides.
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return -1;
    if (i < Mt19937::kWords)
      words[i] = static_cast<uint32_t>(value);
    else
      index = value > static_cast<unsigned long>(Mt19937::kWords) ? Mt19937::kWords
                                                                  : static_cast<int>(value);
  }
  generator.load(words, index);
  return 0;
}

// Inverse of load_state(), with the same tuple layout on the slow path. PyTuple_SET_ITEM takes
// over each item's reference, so the tuple alone frees them, even when it is dropped half filled.
int store_state(const OwnGenerator& own, const Mt19937& generator) {
  if (own.layout_in_place) {
    generator_state::write(own.instance, generator.words().data(), generator.index());
    return 0;
  }
  Ref state = steal(PyTuple_New(Mt19937::kWords + 1));
  if (!state) return -1;
  for (int i = 0; i <= Mt19937::kWords; ++i) {
    unsigned long value =
        i < Mt19937::kWords ? generator.words()[i] : static_cast<unsigned long>(generator.index());
    PyObject* item = PyLong_FromUnsignedLong(value);
    if (item == nullptr) return -1;
    PyTuple_SET_ITEM(state.ptr(), i, item);
  }
  PyObject* args[] = {own.instance, state.ptr()};
  Ref done = steal(PyObject_Vectorcall(own.setstate, args, 2, nullptr));
  return done ? 0 : -1;
}

// `result in winning_numbers`, then `winning_numbers.count(result)`, for a
// spin result that is not a plain int: each test is `number == result`.
int counts_of_object(PyObject* result) {
  // Two passes keep the comparisons, which may run Python code, the same in number and order as in
  // the two expressions. For a result of 3.0 the first pass stops at the third number, then the
  // second compares all 26 and gives 1.
  int found = 0;
  for (int number : kWinningNumbers) {
    Ref item = steal(PyLong_FromLong(number));
    found = PyObject_RichCompareBool(item.ptr(), result, Py_EQ);
    if (found != 0) break;
  }
  if (found <= 0) return found;
  int counts = 0;
  for (int number : kWinningNumbers) {
    Ref item = steal(PyLong_FromLong(number));
    int equal = PyObject_RichCompareBool(item.ptr(), result, Py_EQ);
    if (equal < 0) return -1;
    counts += equal;
  }
  return counts;
}

}  // namespace

int capture_random(EngineState& state, PyObject* random_module) {
  if (capture(state.generator, random_module) < 0) {
    // A generator we cannot recognise is simply always called from Python.
    PyErr_Clear();
  }
  return 0;
}

// Reached when the current chunk holds no spin. The mode is tested again after each step because
// pause() parks the stream, and the spin then has to go through the checks below instead of
// refilling.
int RandomStream::spin_counts_slow() {
  if (mode_ == Mode::kNative) {
    if (generator_.next_chunk()) return generator_.take_win();
    // The block is used up: the moment to look at the clock.
    if (pacer_.due() && pause() < 0) return -1;
    if (mode_ == Mode::kNative) {
      generator_.refill();
      return generator_.next_win();
    }
  }
  if (mode_ == Mode::kParked && python_spins_first_ > 0) {
    EngineState* state = engine_state(module_);
    if (state == nullptr) return -1;
    if (!state->generator.layout_in_place) {
      --python_spins_first_;
      return python_spin_counts();
    }
  }
  if (mode_ == Mode::kParked) {
    ++python_ran_;  // the checks read attributes, which could run Python code
    int native = may_take_up();
    if (native < 0) return -1;
    if (native == 1) {
      EngineState* state = engine_state(module_);
      if (state == nullptr || load_state(state->generator, generator_) < 0) return -1;
      mode_ = Mode::kNative;
      return generator_.next_win();
    }
    // Kept until the next park(), so the binding's checks are not repeated at each spin. The
    // regular pauses park the stream and thereby give the native generator another chance.
    mode_ = Mode::kPython;
  }
  return python_spin_counts();
}

// 1 when the native generator may take the state up now, 0 when not, -1 on
// error.
int RandomStream::may_take_up() {
  if (between_ == Between::kAnyCode) return 0;
  if (between_ == Between::kInertNumbers && !pyarith::round_is_builtin()) return 0;
  EngineState* state = engine_state(module_);
  if (state == nullptr) return -1;
  int native = own_generator_in_place(module_, *state);
  // PyGC_Disable() returns 1 if the collector was running before. A collector the host had already
  // turned off is not marked as held, so resume_collector() leaves it off.
  if (native == 1 && between_ == Between::kInertNumbers && PyGC_Disable() == 1)
    collector_held_ = true;
  return native;
}

void RandomStream::resume_collector() {
  if (collector_held_) PyGC_Enable();
  collector_held_ = false;
}

// The order matters: the state is written back before another thread can draw from the generator,
// and the clock restarts after the wait, so time spent in other threads does not count towards the
// next interval. A signal handler's exception comes back as -1.
int RandomStream::pause() {
  if (park() < 0) return -1;
  ++python_ran_;
  pyutil::let_other_threads_run();
  pacer_.paused();
  return PyErr_CheckSignals();
}

// random.randint(0, 36), looked up in the module's namespace for this spin.
int RandomStream::python_spin_counts() {
  // Pausing comes before the lookups, so a rebinding made by another thread or a signal handler
  // already applies to this spin.
  if (pacer_.due_after_spin() && pause() < 0) return -1;
  ++python_ran_;
  // The names interned at set-up: a generic run looks them up at every spin.
  EngineState* state = engine_state(module_);
  if (state == nullptr) return -1;
  Ref random = pyutil::global(module_, state->random_name);
  if (!random) return -1;
  Ref randint = steal(PyObject_GetAttr(random.ptr(), state->randint_name));
  if (!randint) return -1;
  PyObject* args[] = {PyLong_FromLong(0), PyLong_FromLong(36)};  // immortal small ints
  Ref result = steal(PyObject_Vectorcall(randint.ptr(), args, 2, nullptr));
  if (!result) return -1;
  if (PyLong_CheckExact(result.ptr())) {
    // A patched randint may return any int. One too large for a long, such as 2**100, sets
    // `overflow` without an exception and counts 0, like any number outside 0 to 36. In range, 26
    // gives 1 and 27 gives 0.
    int overflow = 0;
    long number = PyLong_AsLongAndOverflow(result.ptr(), &overflow);
    if (overflow != 0 || number < 0 || number > 36) return 0;
    return kWinningCounts[number];
  }
  return counts_of_object(result.ptr());
}

int RandomStream::park() {
  Mode was = mode_;
  mode_ = Mode::kParked;
  // In the other modes the Python object already holds the current state, so there is nothing to
  // write and parking twice does no harm.
  if (was != Mode::kNative) return 0;
  EngineState* state = engine_state(module_);
  int stored = state != nullptr ? store_state(state->generator, generator_) : -1;
  // Drops the spins still held, even if storing failed; otherwise spin_counts() would go on taking
  // them without looking at the mode. The collector resumes after the store, whose allocations
  // could otherwise start a collection while the Python object's state is still out of date.
  generator_.forget_block();
  resume_collector();
  return stored;
}

// A failure to store the state is reported as unraisable, so it does not take the place of the
// error that led here.
void RandomStream::park_keeping_error() {
  pyutil::PendingError pending;
  if (park() < 0) PyErr_WriteUnraisable(nullptr);
}

}  // namespace tessaly
