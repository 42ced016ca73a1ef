"""The split list as the wheel sees it.

A run pays on a number as often as it stands in the list, so all the exact
computation needs of a list is its length and how many of the 37 numbers stand
in it 0, 1, 2 ... times.
"""

from __future__ import annotations

import ast
from collections.abc import Sequence
from typing import Union

from tessaly_odds._core import MAX_SPLITS

Splits = Union[None, str, Sequence[Sequence[int]]]

POCKETS = 37

# The simulator's own 13 pairs: 26 numbers once, 0 and 27 to 36 never.
SIMULATOR_SPLITS: tuple[tuple[int, int], ...] = (
    (1, 2), (3, 6), (4, 5), (7, 8), (9, 12), (10, 11), (13, 14), (15, 18),
    (16, 17), (19, 20), (21, 24), (22, 23), (25, 26),
)

# The texts that leave the live run with its default list.
_BLANK_TEXTS = ("", " ")


def parse_splits(text: str) -> list[object]:
    """The list a split-list text stands for, read as the live run reads the
    form data: the text is the elements of one bracketed literal list; an empty
    text or a single space stands for the default list (returned as the
    simulator's pairs, which give the same odds)."""
    if text in _BLANK_TEXTS:
        return [list(pair) for pair in SIMULATOR_SPLITS]
    try:
        value = ast.literal_eval("[" + text + "]")
    except (SyntaxError, ValueError, TypeError, MemoryError, RecursionError) as error:
        raise ValueError(f"not a split list: {text!r} (expected pairs such as (1,2),(5,8))") \
            from error
    assert isinstance(value, list)
    return value


def _pair(split: object) -> tuple[int, int]:
    if not isinstance(split, (tuple, list)) or len(split) != 2:
        raise ValueError(f"a split is a pair of numbers such as (1, 2), not {split!r}")
    for number in split:
        if type(number) is not int or not 0 <= number < POCKETS:
            raise ValueError(f"split {tuple(split)!r}: its numbers must be ints from 0 to 36")
    return (split[0], split[1])


# The simulator's pairs: 26 numbers once, 11 never.
_SIMULATOR_WHEEL = (len(SIMULATOR_SPLITS), (POCKETS - 26, 26))


def wheel_of(splits: Splits) -> tuple[int, tuple[int, ...]]:
    """(count of splits, pockets): pockets[c] is how many of the 37 numbers
    stand exactly c times in the list."""
    if splits is None:
        return _SIMULATOR_WHEEL
    pairs: Sequence[object]
    if isinstance(splits, str):
        pairs = parse_splits(splits)
    elif isinstance(splits, (list, tuple)):
        pairs = splits
    else:
        raise TypeError(f"splits must be None, a list of pairs or its text, "
                        f"not {type(splits).__name__}")
    pairs = list(pairs)
    if len(pairs) > MAX_SPLITS:
        raise ValueError(f"the split list is too long: it holds {len(pairs)} splits, more than "
                         f"the {MAX_SPLITS} any table takes on one spin")
    counts = [0] * POCKETS
    n_splits = 0
    for split in pairs:
        for number in _pair(split):
            counts[number] += 1
        n_splits += 1
    if n_splits == 0:
        raise ValueError("the split list holds no splits: there is nothing to bet on")
    pockets = [0] * (max(counts) + 1)
    for count in counts:
        pockets[count] += 1
    return n_splits, tuple(pockets)
