"""The engine's C++ round(x, 2) against Python's round on millions of doubles.

`engine_probe` is a test-only module (tests/native/, installed by `make test`)
built from the same header as the engine.
"""

import functools
import math
import random
import struct
from array import array

import pytest

from probes import import_probe

engine_probe = import_probe("engine_probe")

COUNT = 1_500_000  # per family of values


def bit_patterns(rng):
    """Doubles from random bit patterns: every exponent, subnormals, inf, nan."""
    return array("d", rng.randbytes(8 * COUNT))


def random_magnitudes(rng):
    values = array("d")
    for _ in range(COUNT):
        values.append(rng.choice((1, -1)) * 10.0 ** rng.uniform(-12, 17))
    return values


def decimals_and_near_ties(rng):
    """k/100, (k + 0.5)/100 and their neighbours one or two ulps away."""
    values = array("d")
    while len(values) < COUNT:
        k = rng.randrange(-10**rng.randint(1, 15), 10**rng.randint(1, 15))
        for center in (k / 100, (k + 0.5) / 100, (2 * k + 1) / 200, k / 1000):
            values.append(center)
            values.append(math.nextafter(center, math.inf))
            values.append(math.nextafter(center, -math.inf))
            values.append(math.nextafter(math.nextafter(center, math.inf), math.inf))
    return values


def special_values(rng):
    base = [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, -5e-324, 2.2250738585072014e-308,
            1.7976931348623157e308, -1.7976931348623157e308, 2.675, 0.125, 0.375, -0.004,
            100.005, 4e13, 2e13, 2**51 / 100, 2**52, 2**52 - 0.5, 2**53, 0.005, -0.005, 0.015]
    values = array("d", base)
    for x in base:
        for _ in range(3):
            x = math.nextafter(x, math.inf)
            values.append(x)
            values.append(-x)
    # Every binade boundary from subnormals up, and values just off it.
    for e in range(-1074, 1024):
        x = math.ldexp(1.0, e)
        values.extend([x, -x, math.nextafter(x, 0.0), math.nextafter(x, math.inf)])
    return values


def whole_and_every_fraction(rng):
    """From 2e13 to 2^52, where x has 1 to 8 bits below the units: whole parts
    with every fraction they can carry (exact ties of the hundredths among
    them), and with fractions just off a hundredth."""
    values = array("d")
    while len(values) < COUNT:
        length = rng.randint(45, 52)
        whole = rng.randrange(max(2 * 10**13, 2 ** (length - 1)), 2**length)
        bits = 53 - length
        for m in range(2**bits):
            x = whole + m / 2**bits
            values.extend([x, -x])
        for cents in rng.sample(range(100), 10):
            values.append(math.nextafter(whole + cents / 100, math.inf))
            values.append(math.nextafter(whole + (cents + 0.5) / 100, -math.inf))
    return values


FAMILIES = [bit_patterns, random_magnitudes, decimals_and_near_ties, special_values,
            whole_and_every_fraction]


@functools.cache
def values_of(family):
    return family(random.Random(family.__name__))


def python_rounded(values):
    return array("d", map(round, values, [2] * len(values)))


def first_mismatches(values, got, expected):
    found = []
    for x, a, b in zip(values, got, expected):
        if struct.pack("<d", a) != struct.pack("<d", b) and not (math.isnan(a) and math.isnan(b)):
            found.append((x, a, b))
            if len(found) == 5:
                break
    return found


# Checking every bit pattern against Python's own round() takes seconds.
ROUND_CASES = [pytest.param(f, id=f.__name__, marks=pytest.mark.slow if f is bit_patterns else ())
               for f in FAMILIES]


@pytest.mark.parametrize("family", ROUND_CASES)
def test_round2_is_pythons_round_bit_for_bit(family):
    values = values_of(family)
    got = array("d", engine_probe.round2(values))
    expected = python_rounded(values)
    if got.tobytes() != expected.tobytes():
        assert first_mismatches(values, got, expected) == []


@pytest.mark.parametrize("family", FAMILIES, ids=[f.__name__ for f in FAMILIES])
def test_round2_of_a_rounded_value_is_that_value(family):
    # The simulation skips round() on values that round() produced.
    once = array("d", engine_probe.round2(values_of(family)))
    twice = array("d", engine_probe.round2(once))
    if once.tobytes() != twice.tobytes():
        assert first_mismatches(once, twice, once) == []
