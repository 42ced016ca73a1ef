"""The check of a split-list field's text, before a live run reads it.

A live run reads the field's text as the elements of one bracketed literal
list, ``ast.literal_eval("[" + text + "]")``, and bets every split of it; an
empty text or a single space leaves it on its default list of 13 pairs.  A
typo then ends the run with the parser's own error, which names brackets the
user never typed, or with an error further on.  `check_split_text` reads the
text the way a person writes a split list (pairs of whole numbers in round
or square brackets, separated by commas) and answers with what the run will
bet, or with one sentence that says what is wrong in the user's own terms.
A text it accepts is read by the live run's own parser as well, so that the
answer is what the run bets.
"""

from __future__ import annotations

import ast
from collections.abc import Callable
from dataclasses import dataclass, field

from tessaly_odds._splits import is_blank

# The live run's default list, for a field left empty.
DEFAULT_SPLITS: tuple[tuple[int, int], ...] = (
    (1, 4), (2, 3), (7, 10), (8, 11), (9, 12), (13, 14), (17, 18),
    (21, 24), (22, 23), (25, 26), (31, 34), (32, 33), (35, 36),
)

EXAMPLE = "(1,2),(5,8)"
HOW_TO_WRITE = ("write the splits as pairs of numbers in brackets, separated by commas, such as "
                f"{EXAMPLE}")
WHITESPACE = " \t\f\r\n"
WORD_CHARACTERS = frozenset("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_.")
CLOSING = {"(": ")", "[": "]"}
LONGEST_QUOTE = 40


def quote(text: str) -> str:
    """The user's own text, in quotes, cut short when long."""
    text = " ".join(text.split())
    if len(text) > LONGEST_QUOTE:
        text = text[:LONGEST_QUOTE - 3] + "..."
    return f'"{text}"'


def starts_number(character: str) -> bool:
    return character in "+-" or character in WORD_CHARACTERS


@dataclass
class Element:
    """One element of the list: a bare number, or a group of numbers."""

    start: int
    end: int = 0
    numbers: list[int] = field(default_factory=list)
    group: bool = False  # in brackets, and not just a number in parentheses


class Reader:
    """Reads the text left to right; every fault ends the reading with its
    sentence."""

    def __init__(self, text: str) -> None:
        self.text = text
        self.at = 0

    def fail(self, sentence: str) -> ValueError:
        return ValueError(sentence)

    def skip_space(self) -> None:
        while self.at < len(self.text) and self.text[self.at] in WHITESPACE:
            self.at += 1

    def peek(self) -> str:
        self.skip_space()
        return self.text[self.at] if self.at < len(self.text) else ""

    def next_word(self) -> str:
        """The word that starts at the reading position, left unread."""
        end = self.at
        while end < len(self.text) and self.text[end] in WORD_CHARACTERS:
            end += 1
        return self.text[self.at:end]

    def stray(self, character: str) -> ValueError:
        if character in ")]":
            opening = "(" if character == ")" else "["
            return self.fail(f'a "{character}" stands without its "{opening}" at character '
                             f'{self.at + 1}: {HOW_TO_WRITE}')
        return self.fail(f'the text holds "{character}" at character {self.at + 1}, which has '
                         f'no place in a split list: {HOW_TO_WRITE}')

    def number(self) -> int:
        """A whole number, with at most one sign."""
        start = self.at
        where = f" at character {start + 1}"
        sign = 1
        if self.text[self.at] in "+-":
            sign = -1 if self.text[self.at] == "-" else 1
            self.at += 1
            self.skip_space()
        end = self.at
        while end < len(self.text) and self.text[end] in WORD_CHARACTERS:
            end += 1
        word = self.text[self.at:end]
        written = self.text[start:end]
        if not word:
            raise self.fail(f"{quote(written)}{where} is not a number: {HOW_TO_WRITE}")
        self.at = end
        if not word.isascii() or not word.isdigit():
            if word[0].isdigit() or word[0] == ".":
                raise self.fail(f"{quote(written)}{where} is not a whole number: the numbers of "
                                f"the wheel are the whole numbers from 0 to 36")
            raise self.fail(f"{quote(written)}{where} is not a number: {HOW_TO_WRITE}")
        if len(word) > 1 and word[0] == "0" and word.strip("0"):
            raise self.fail(f"{quote(written)}{where} starts with a 0: write it as "
                            f"{word.lstrip('0')}")
        # A long number is off the wheel whatever it is: not converted.
        if len(word.lstrip("0")) > 2:
            raise self.fail(f"{quote(written)}{where} is not a number of the wheel: the numbers "
                            f"go from 0 to 36")
        return sign * int(word)

    def group(self) -> Element:
        element = Element(start=self.at)
        opening = self.text[self.at]
        self.at += 1
        commas = 0
        want_number = True
        while True:
            character = self.peek()
            so_far = self.text[element.start:self.at]
            if not character:
                raise self.fail(f"the text ends before the split {quote(so_far)} is closed: "
                                f'each split needs its closing "{CLOSING[opening]}"')
            if character in ")]":
                if character != CLOSING[opening]:
                    raise self.fail(f'the split {quote(so_far + character)} opens with '
                                    f'"{opening}" but closes with "{character}"')
                self.at += 1
                break
            if character in "([":
                raise self.fail(f"the split at character {element.start + 1} holds a bracket "
                                f"inside it: a split is a pair of numbers, such as (1,2)")
            if character == ",":
                if want_number:
                    raise self.fail(f"a comma stands where a number should, in {quote(so_far)}: "
                                    f"a split is a pair of numbers, such as (1,2)")
                self.at += 1
                commas += 1
                want_number = True
                continue
            if not starts_number(character):
                raise self.stray(character)
            if not want_number:
                raise self.fail(f"a comma is missing between the numbers of "
                                f"{quote(so_far + self.next_word())}: a split is written as "
                                f"(1,2)")
            element.numbers.append(self.number())
            want_number = False
        element.end = self.at
        # (5) is the number 5 itself, as in Python; (5,) and [5] are groups.
        element.group = commas > 0 or opening == "[" or not element.numbers
        return element

    def element(self) -> Element:
        character = self.peek()
        if character in "([":
            return self.group()
        if character in ")]":
            raise self.stray(character)
        if starts_number(character):
            element = Element(start=self.at)
            element.numbers.append(self.number())
            element.end = self.at
            return element
        raise self.stray(character)

    def elements(self) -> list[Element]:
        found: list[Element] = []
        while True:
            character = self.peek()
            if not character:
                return found
            if character == ",":
                if not found:
                    raise self.fail(f"the text starts with a comma: {HOW_TO_WRITE}")
                raise self.fail(f"two commas stand with nothing between them at character "
                                f"{self.at + 1}: {HOW_TO_WRITE}")
            found.append(self.element())
            character = self.peek()
            if not character:
                return found
            if character == ",":
                self.at += 1
                continue
            if character in ")]" or not (character in "([" or starts_number(character)):
                raise self.stray(character)
            last = found[-1]
            raise self.fail(f"a comma is missing after {quote(self.text[last.start:last.end])}: "
                            f"{HOW_TO_WRITE}")


def on_layout(n: int, m: int) -> bool:
    """Whether the pair is a split of the table's layout: two numbers side
    by side or one above the other, or 0 with 1, 2 or 3."""
    low, high = sorted((n, m))
    if low == 0:
        return high in (1, 2, 3)
    return high - low == 3 or (high - low == 1 and low % 3 != 0)


def check_pair(element: Element, written: str) -> tuple[int, int]:
    if not element.group:
        raise ValueError(f"{quote(written)} is one number on its own, not a split: a split is a "
                         f"pair of numbers in brackets, such as (1,2)")
    count = len(element.numbers)
    if count != 2:
        holds = "no number" if count == 0 else "1 number" if count == 1 else f"{count} numbers"
        raise ValueError(f"{quote(written)} holds {holds}: a split is a pair of two numbers, "
                         f"such as (1,2)")
    for number in element.numbers:
        if not 0 <= number <= 36:
            raise ValueError(f"{number} in {quote(written)} is not a number of the wheel: the "
                             f"numbers go from 0 to 36")
    n, m = element.numbers
    return (n, m)


def run_reads(text: str) -> list[tuple[int, int]] | None:
    """What the live run's parser makes of the text, as pairs; None when it
    fails or gives anything else."""
    try:
        value = ast.literal_eval("[" + text + "]")
    except Exception:  # any failure of the parser: the text is refused
        return None
    if not isinstance(value, list):
        return None
    pairs = []
    for split in value:
        if not isinstance(split, (tuple, list)) or len(split) != 2:
            return None
        n, m = split
        if type(n) is not int or type(m) is not int:
            return None
        pairs.append((n, m))
    return pairs


def check_split_text(text: object) -> list[tuple[int, int]]:
    """The split list that a live run bets for the split-list field's text:
    its pairs in the order typed, or the run's 13 default pairs for an empty
    field (``""`` or ``" "``, as the form data's None, false or 0).

    Anything else raises ValueError with one sentence for the user: where
    the text is cut short, what a split looks like, which group is not a
    pair, which number is off the wheel (0 to 36), which pair is no split
    of the table's layout, or that the text holds no splits at all.  A host
    calls it on the field's text before ``Tessaly_Strategy``.
    """
    return checked_split_text(text, lambda pairs: None)


def checked_split_text(text: object,
                       before_layout: Callable[[list[tuple[int, int]]], object],
                       ) -> list[tuple[int, int]]:
    """`check_split_text`, with `before_layout` called on the pairs once each
    is a pair of numbers of the wheel, before the table's layout is asked."""
    if isinstance(text, str):
        blank = is_blank(text)
    else:
        blank = text is None or (isinstance(text, (int, float)) and text == 0)
    if blank:
        return list(DEFAULT_SPLITS)
    # The run reads any other form value by its printed form.
    written = text if isinstance(text, str) else str(text)
    elements = Reader(written).elements()
    if not elements:
        raise ValueError("the text holds no splits, so a run would bet nothing: type pairs such "
                         f"as {EXAMPLE}, or leave the field empty for the 13 default pairs")
    pairs = [check_pair(element, written[element.start:element.end]) for element in elements]
    before_layout(pairs)
    for element, (n, m) in zip(elements, pairs):
        if not on_layout(n, m):
            raise ValueError(f"{quote(written[element.start:element.end])} is not a split of "
                             f"the table: a split is two numbers side by side or one above the "
                             f"other on the layout, or 0 with 1, 2 or 3")
    if run_reads(written) != pairs:
        # Not met for any text read above; kept so that the answer is never
        # other than what the run bets.
        raise ValueError(f"the text cannot be read as a split list: {HOW_TO_WRITE}")
    return pairs
