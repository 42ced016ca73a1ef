"""The split list as the live run takes it, and as the wheel sees it.

The engine plays a list whose every split is a group (tuple or list) of two
numbers, checked for the whole list before its first click; the odds take
the same lists, refused with the engine's texts, as long as each number is
a pocket of the wheel (an int from 0 to 36).  A table then takes only the
splits of its betting layout (two neighbouring numbers, or 0 with 1, 2 or
3): `check_layout` refuses the others with the table's text, for a list a
user means to play.

A run pays on a number as often as it stands in the list, so all the exact
computation needs of a list is its length and how many of the 37 numbers stand
in it 0, 1, 2 ... times.
"""

from __future__ import annotations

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

# The texts of the split-list field that leave the live run on its default
# list of 13 disjoint pairs, whose odds are those of the simulator's pairs.
BLANK_TEXTS = ("", " ")


def is_blank(text: str) -> bool:
    """Whether the field's text leaves the live run on its default list."""
    return text in BLANK_TEXTS


def parse_splits(text: str) -> list[object]:
    """The list a split-list text stands for, read as the live run reads the
    form data: the text is the elements of one bracketed literal list; a
    blank text stands for the default list (returned as the simulator's
    pairs, which give the same odds)."""
    if is_blank(text):
        return [list(pair) for pair in SIMULATOR_SPLITS]
    # Imported here: the parser's module is slow to import, and most calls
    # never read a text.
    import ast

    try:
        value = ast.literal_eval("[" + text + "]")
    except (SyntaxError, ValueError, TypeError, MemoryError, RecursionError) as error:
        # The live run's parse fails on the same texts; its reason is kept.
        reason = error.msg if isinstance(error, SyntaxError) else str(error) or type(error).__name__
        raise ValueError(f"not a split list: {text!r} ({reason}; expected pairs such as "
                         f"(1,2),(5,8))") from error
    assert isinstance(value, list)
    return value


def _check_group(split: object, position: int) -> None:
    """The engine's check of one split, with its texts."""
    if not isinstance(split, (tuple, list)):
        raise TypeError(f"split {position} of the split list, {split!r}, is not a group of "
                        f"two numbers")
    if len(split) != 2:
        raise ValueError(f"split {position} of the split list, {split!r}, holds {len(split)} "
                         f"numbers instead of two")
    for number in split:
        if type(number) is bool or not isinstance(number, (int, float)):
            raise TypeError(f"split {position} of the split list, {split!r}, holds "
                            f"{number!r}, which is not a number")


def _pockets(split: Sequence[int | float]) -> tuple[int, int]:
    """The split's two pockets.  A float that equals a pocket wins as that
    pocket does, since the winning number compares equal to it."""
    for number in split:
        if not (isinstance(number, int) or number.is_integer()) or not 0 <= number < POCKETS:
            raise ValueError(f"split {tuple(split)!r}: its numbers must be pockets of the "
                             f"wheel, whole numbers from 0 to 36")
    return (int(split[0]), int(split[1]))


def split_pairs(splits: Sequence[object]) -> list[tuple[int, int]]:
    """The pockets of each split, for a list the engine would play; raises
    its TypeError or ValueError otherwise."""
    splits = list(splits)
    for position, split in enumerate(splits, start=1):
        _check_group(split, position)
    return [_pockets(split) for split in splits]  # type: ignore[arg-type]


def check_length(pairs: Sequence[object]) -> None:
    """Refuses a list longer than any table takes on one spin, before any
    work that grows with it."""
    if len(pairs) > MAX_SPLITS:
        raise ValueError(f"the split list is too long: it holds {len(pairs)} splits, more than "
                         f"the {MAX_SPLITS} any table takes on one spin")


def check_layout(pairs: Sequence[tuple[int, int]]) -> None:
    """Refuses, with the table's text, the first pair that is no split of the
    betting layout: two numbers side by side or one above the other, or 0
    with 1, 2 or 3."""
    for n, m in pairs:
        low, high = sorted((n, m))
        on_layout = (high in (1, 2, 3) if low == 0 else
                     1 <= low < high <= 36 and
                     (high - low == 3 or (high - low == 1 and low % 3 != 0)))
        if not on_layout:
            raise ValueError(f"{n} and {m} do not form a split on the layout")


# The simulator's pairs: 26 numbers once, 11 never.
_SIMULATOR_WHEEL = (len(SIMULATOR_SPLITS), (POCKETS - 26, 26))


def wheel_of(splits: Splits) -> tuple[int, tuple[int, ...]]:
    """(count of splits, pockets): pockets[c] is how many of the 37 numbers
    stand exactly c times in the list."""
    if splits is None:
        return _SIMULATOR_WHEEL
    if isinstance(splits, str):
        pairs = split_pairs(parse_splits(splits))
    elif isinstance(splits, (list, tuple)):
        pairs = split_pairs(splits)
    else:
        raise TypeError(f"splits must be None, a list of pairs or its text, "
                        f"not {type(splits).__name__}")
    check_length(pairs)
    if not pairs:
        raise ValueError("the split list holds no splits: there is nothing to bet on")
    counts = [0] * POCKETS
    for pair in pairs:
        for number in pair:
            counts[number] += 1
    pockets = [0] * (max(counts) + 1)
    for count in counts:
        pockets[count] += 1
    return len(pairs), tuple(pockets)
