// The staking progression's bookkeeping rules on Python numbers.
//
// The live run and the simulator's generic path play the same progression
// on whatever number objects the host passed; these are the steps they share,
// each written as the Python expression it stands for.  Every helper returns
// a null Ref (or -1) with the exception set on failure.
#pragma once

#include "engine/pyarith.h"

#include <utility>

namespace tessaly::progression {

using pyutil::Ref;

// The two limits as the loop test computed them: the loss floor
// initial_balance - max_loss and the target initial_balance + goal.
struct Limits {
  Ref floor, target;
};

// balance - bet >= initial_balance - max_loss  and  balance < initial_balance + goal,
// the second tested only when the first held: 1, 0, or -1 on error.  With
// `limits`, the limits it compared with are kept there (the target only when
// it was computed).
inline int within_limits(PyObject* balance, PyObject* bet, PyObject* initial_balance,
                         PyObject* max_loss, PyObject* goal, Limits* limits = nullptr) {
  Ref left = pyarith::sub(balance, bet);
  if (!left) return -1;
  Ref floor = pyarith::sub(initial_balance, max_loss);
  if (!floor) return -1;
  int fits = pyarith::compare(left.ptr(), floor.ptr(), Py_GE);
  if (limits != nullptr) limits->floor = std::move(floor);
  if (fits != 1) return fits;
  Ref target = pyarith::add(initial_balance, goal);
  if (!target) return -1;
  int below = pyarith::compare(balance, target.ptr(), Py_LT);
  if (limits != nullptr) limits->target = std::move(target);
  return below;
}

// round(balance - round(bet, 2), 2): the balance once the stake is placed.
inline Ref after_stake(PyObject* balance, PyObject* bet) {
  Ref placed = pyarith::round2(bet);
  if (!placed) return Ref();
  Ref difference = pyarith::sub(balance, placed.ptr());
  if (!difference) return Ref();
  return pyarith::round2(difference.ptr());
}

// round(18 * bet / splits_nb, 2): what one winning split returns, its stake
// back plus 17 to 1 (the multiplication comes before the division).
inline Ref split_return(PyObject* bet, PyObject* splits_nb) {
  Ref eighteen = pyarith::integer(18);
  if (!eighteen) return Ref();
  Ref stakes_back = pyarith::mul(eighteen.ptr(), bet);
  if (!stakes_back) return Ref();
  Ref per_split = pyarith::truediv(stakes_back.ptr(), splits_nb);
  if (!per_split) return Ref();
  return pyarith::round2(per_split.ptr());
}

// round(balance + counts * split_return, 2): the balance once a win is paid.
inline Ref after_win(PyObject* balance, Py_ssize_t counts, PyObject* split_return) {
  Ref counts_obj = pyutil::steal(PyLong_FromSsize_t(counts));
  if (!counts_obj) return Ref();
  Ref payout = pyarith::mul(counts_obj.ptr(), split_return);
  if (!payout) return Ref();
  Ref credited = pyarith::add(balance, payout.ptr());
  if (!credited) return Ref();
  return pyarith::round2(credited.ptr());
}

}  // namespace tessaly::progression
