"""The fast form of the exact computation equals its plain form bit for bit.

The plain form (``variant="plain"``) walks every level of every excursion to
the last, with the loss pass and its sum apart and no vector kernel; the fast
form stops at the first level that no loss reaches, fuses the loss pass with
its sum and runs the processor's vector kernel.  Every figure must come out
the same to the last bit, on both kernels; the values recorded below come from
the build before the fast form existed.
"""

from __future__ import annotations

import pytest

import tessaly_odds
from tessaly_odds import _core
from tessaly_odds._splits import wheel_of

# (arguments, split list, hex of goal %, loss %, expected balance, expected
# spins as the build before the fast form gave them).
RECORDED = [
    pytest.param((1, 100, 50, 100), None,
                 ('0x1.854847ae3effap+5', '0x1.9ab7b851c100bp+5', '0x1.6d944a938d173p+6', '0x1.b7baf6c9a9a64p+3'),
                 id='typical'),
    pytest.param((0.37, 20, 7.3, 15.01), None,
                 ('0x1.a103cf014086cp+5', '0x1.7efc30febf797p+5', '0x1.32af451390a2cp+4', '0x1.32a53463ab86fp+2'),
                 id='floats'),
    pytest.param((0.2, 10, 1, 15.6), None,
                 ('0x1.5ef0fd52909a6p+6', '0x1.8878156b7b2d6p+3', '0x1.3a8ddfaf0e654p+3', '0x1.ab4a7b19340ebp+0'),
                 id='cents-and-float-tests-differ'),
    pytest.param((0.001, 0.2, 0.05, 0.25), None,
                 ('0x1.37d6411ddedeep+2', '0x1.7c829bee22120p+6', '0x1.f9ce1eeb320e1p-7', '0x1.ac11624959622p+6'),
                 id='win-returns-the-stake'),
    pytest.param((0.1, 1000, 50, 1000), None,
                 ('0x1.424d92fbe66f6p+6', '0x1.36c9b4106647ap+4', '0x1.ad3920cb0a19bp+9', '0x1.1f4f7818eaff3p+8'),
                 id='long-levels'),
    pytest.param((2, 1000, 100, 500), None,
                 ('0x1.1ec2f3d6e6f44p+6', '0x1.c4f430a4642e7p+4', '0x1.e2f301c76bee4p+9', '0x1.39e133479163ap+4'),
                 id='large-ints'),
    pytest.param((1, 30, 10, 30), [(1, 2), (2, 5), (8, 9)],
                 ('0x1.60684430f474bp+5', '0x1.bf97bbcf0b8b5p+5', '0x1.d630d09421bbbp+4', '0x1.a1400f33d1904p+1'),
                 id='number-twice'),
    pytest.param((0.5, 20, 6, 25), [(1, 2), (3, 4), (5, 6), (7, 8), (9, 10), (11, 12), (13, 14), (15, 16), (17, 18), (19, 20), (21, 22), (23, 24), (25, 26), (27, 28), (29, 30), (31, 32), (33, 34), (35, 36), (0, 1), (1, 2)],
                 ('0x1.61118aa9efc12p+5', '0x1.beee7556103f0p+5', '0x1.ffbb0c5d6b540p+3', '0x1.da98b8a659496p+3'),
                 id='twenty-splits-banded'),
    pytest.param((0.37, 15, 5.55, 12.3), [(0, 3), (1, 8), (2, 13), (3, 18), (4, 23), (5, 28), (6, 33), (7, 1), (8, 6), (9, 11), (10, 16), (11, 21), (12, 26), (13, 31), (14, 36), (15, 4), (16, 9), (17, 14), (18, 19), (19, 24), (20, 29), (21, 34), (22, 2), (23, 7)],
                 ('0x1.4ccde1626991ap+5', '0x1.d3321e9d966e8p+5', '0x1.cb7cfc6f35acap+3', '0x1.55dce617d6c2ep+1'),
                 id='twenty-four-splits'),
    pytest.param((0.05, 3, 1, 3), [(0, 1), (2, 3), (4, 5), (6, 7), (8, 9), (10, 11), (12, 13), (14, 15), (16, 17), (18, 19), (20, 21), (22, 23), (24, 25), (26, 27), (28, 29), (30, 31), (32, 33), (34, 35), (36, 1)],
                 ('0x1.b52c44459ce0cp+3', '0x1.595a77774c63ep+6', '0x1.5bdb856f3314fp+0', '0x1.ff5b8e703cc90p+5'),
                 id='every-number'),
    pytest.param((0.5, 20, 6, 25), [(7, 7), (7, 8)],
                 ('0x1.c5a5f2aa085afp+4', '0x1.1e9683557de95p+6', '0x1.386d9764c5606p+4', '0x1.4fb31f176c953p+2'),
                 id='same-number-in-a-split'),
    pytest.param((1, 30, 10, 30), [(1, 2), (3, 4), (5, 6), (7, 8), (9, 10), (11, 12), (13, 14), (15, 16), (17, 18), (19, 20), (21, 22), (23, 24), (25, 26), (27, 28), (29, 30), (31, 32), (33, 34), (35, 36)],
                 ('0x0.0p+0', '0x1.9000000000000p+6', '0x1.8000000000018p+3', '0x1.2800000000000p+5'),
                 id='eighteen-splits-stays'),
]


def figures(profile):
    return tuple(value.hex() for value in profile[:3] + profile[4:5])


def core_figures(args, splits, **options):
    n_splits, pockets = wheel_of(splits)
    return tuple(value.hex() for value in _core.solve(
        [args[0]], *args[1:], n_splits, pockets, None, **options)[0][:4])


@pytest.mark.parametrize("args, splits, recorded", RECORDED)
def test_figures_equal_the_recorded_ones(args, splits, recorded):
    assert figures(tessaly_odds.profile(*args, splits=splits)) == recorded


# Depths of a level that no loss reaches are not cleared when the losses are
# passed on: a sweep of one kind of win writes the first value of those it
# reaches and clears the rest, other levels clear them first.  Disjoint
# splits give one kind of win; at these settings the deepest depth a win
# reaches lies below the depths no loss reaches at some levels and within
# them at others, with wins of 2 to 31 depths (each group width of the
# vector kernels) and levels where no depth is deep enough to win within the
# level.  Nineteen splits: banded levels after a loss.
UNCLEARED_DEPTHS = [
    *(pytest.param((1, 300, 100, 400), [(2 * i + 1, 2 * i + 2) for i in range(n)],
                   id=f"{n}-disjoint-splits") for n in (12, 14)),
    pytest.param((0.5, 20, 6, 60), [(2 * i + 1, 2 * i + 2) for i in range(17)] + [(1, 2), (1, 3)],
                 id="banded-after-a-loss"),
]


# Ten disjoint splits win 4, 8, 12 ... grid steps at the levels after 0, 1,
# 2 ... losses, and the levels reached go far past 24 losses: the one-kind
# sweep at every width of the vector kernels' rows (up to 96 steps, rows of
# whole registers at the multiples of 8) and past them.
ROW_SWEEPS = [
    pytest.param((0.1, 300, 40, 300), [(2 * i + 1, 2 * i + 2) for i in range(10)],
                 id="ten-disjoint-splits-wins-of-4k-steps"),
]


@pytest.mark.parametrize("variant", ["best", "portable"])
@pytest.mark.parametrize("threads", [1, 4], ids=["one-thread", "four-threads"])
@pytest.mark.parametrize("args, splits", [
    pytest.param(args, splits, id=case.id) for case in RECORDED
    for args, splits, _ in [case.values]
] + [
    # Long enough to run on worker threads, with many levels nobody reaches.
    pytest.param((0.2, 1000, 100, 1000), None, id="worker-threads"),
    pytest.param((0.2, 500, 100, 500), [(1, 2), (2, 5), (8, 9), (0, 0)],
                 id="worker-threads-user-list"),
    *UNCLEARED_DEPTHS,
    *ROW_SWEEPS,
])
def test_fast_form_equals_the_plain_one(args, splits, variant, threads):
    plain = core_figures(args, splits, variant="plain", threads=threads)
    assert core_figures(args, splits, variant=variant, threads=threads) == plain


# The processor's other vector kernels, each by its instruction set's name
# ("best" above runs the widest one, KERNEL): the kernels of the wider sets
# are chosen only where the processor has them, so no run of "best" shows
# the others.  The cases above but the longest, whose levels are only longer.
OTHER_KERNELS = [isa for isa in ("avx512", "avx2") if isa != _core.KERNEL]


@pytest.mark.parametrize("kernel", OTHER_KERNELS)
@pytest.mark.parametrize("args, splits", [
    pytest.param(args, splits, id=case.id) for case in RECORDED
    for args, splits, _ in [case.values] if case.id != "long-levels"
] + UNCLEARED_DEPTHS + ROW_SWEEPS)
def test_each_kernel_equals_the_plain_form(args, splits, kernel):
    try:
        fast = core_figures(args, splits, variant=kernel, threads=1)
    except ValueError as missing:  # a kernel this processor does not run
        pytest.skip(str(missing))
    assert fast == core_figures(args, splits, variant="plain", threads=1)


def test_a_set_without_a_mass_kernel_of_its_own_is_refused():
    # SSE2 runs the portable kernel, which the compilers vectorize for it.
    with pytest.raises(ValueError, match="no sse2 mass kernel runs here"):
        core_figures((1, 100, 50, 100), None, variant="sse2")


@pytest.mark.parametrize("args, splits", [
    pytest.param((0.1, 1000, 50, 1000), None, id="a-third-of-the-levels-empty"),
    pytest.param((0.5, 300, 60, 300), [(1, 2), (2, 5), (8, 9), (0, 0)], id="user-list"),
])
def test_progress_ends_at_1_for_the_work_really_done(args, splits):
    """At the first setting about a third of the states an excursion could
    span lie on levels no loss reaches.  The computation skips them, and the
    size must leave out exactly those: a size that still counted them would
    leave the progress near two thirds at the end."""
    shares = []
    tessaly_odds.profile(*args, splits=splits, progress=shares.append)
    assert shares[-1] == 1.0


def test_a_bad_variant_is_refused():
    with pytest.raises(ValueError, match="variant"):
        core_figures((1, 100, 50, 100), None, variant="fastest")


# On the calling thread the fast form computes two excursions side by side,
# also the last of one base unit's with the first of the next one's.
@pytest.mark.parametrize("units", [
    pytest.param([1, 0.5, 2], id="three-units"),
    pytest.param([0.37, 5], id="two-units"),
])
def test_units_solved_together_equal_each_alone_in_the_plain_form(units):
    n_splits, pockets = wheel_of(None)
    together = _core.solve(units, 100, 50, 100, n_splits, pockets, None, threads=1)
    alone = [_core.solve([unit], 100, 50, 100, n_splits, pockets, None, variant="plain",
                         threads=1)[0] for unit in units]
    assert [[value.hex() for value in outcome[:4]] for outcome in together] == \
        [[value.hex() for value in outcome[:4]] for outcome in alone]
