"""The check of the split-list field's text: what a live run will bet, or one
sentence that tells the user what to change."""

from __future__ import annotations

import pytest

from tessaly_odds import check_split_text

DEFAULT_PAIRS = [(1, 4), (2, 3), (7, 10), (8, 11), (9, 12), (13, 14), (17, 18), (21, 24),
                 (22, 23), (25, 26), (31, 34), (32, 33), (35, 36)]


@pytest.mark.parametrize("text, pairs", [
    pytest.param("(1,2),(5,8),(23,24)", [(1, 2), (5, 8), (23, 24)], id="pairs"),
    pytest.param(" ( 1 , 2 ) , (5 ,8),(23, 24) , ", [(1, 2), (5, 8), (23, 24)],
                 id="spaces-and-trailing-comma"),
    pytest.param("[17,18],(0,3)", [(17, 18), (0, 3)], id="square-brackets"),
    pytest.param("(1,2,)", [(1, 2)], id="comma-inside-a-pair"),
    pytest.param("(0,1),(0,2),(0,3),(34,35),(33,36)", [(0, 1), (0, 2), (0, 3), (34, 35),
                                                       (33, 36)], id="zero-and-top-row"),
    pytest.param("(2,1)", [(2, 1)], id="numbers-in-the-order-typed"),
    pytest.param("(1,2),(1,2)", [(1, 2), (1, 2)], id="a-split-twice"),
    pytest.param("(1,2)\n(2,3)".replace("\n", ",\n"), [(1, 2), (2, 3)], id="line-break"),
    pytest.param("", DEFAULT_PAIRS, id="empty"),
    pytest.param(" ", DEFAULT_PAIRS, id="one-space"),
    pytest.param(None, DEFAULT_PAIRS, id="form-data-null"),
    pytest.param(0, DEFAULT_PAIRS, id="form-data-zero"),
])
def test_good_texts_give_what_the_run_bets(text, pairs):
    assert check_split_text(text) == pairs


# The sentence says what a person needs; none names the parser's workings.
@pytest.mark.parametrize("text, says", [
    pytest.param("(1,2),(5", ['the text ends before the split "(5" is closed', '")"'],
                 id="cut-short"),
    pytest.param("(1,2", ['"(1,2" is closed'], id="last-pair-not-closed"),
    pytest.param("(1,2)(5,8)", ['a comma is missing after "(1,2)"', "such as (1,2),(5,8)"],
                 id="comma-missing-between-pairs"),
    pytest.param("(1 2)", ['a comma is missing between the numbers of "(1 2"', "(1,2)"],
                 id="comma-missing-in-a-pair"),
    pytest.param("  ", ["holds no splits", "bet nothing", "13 default pairs"],
                 id="two-spaces"),
    pytest.param(",", ["starts with a comma"], id="only-a-comma"),
    pytest.param("(1,2),,(2,3)", ["two commas stand with nothing between them"],
                 id="double-comma"),
    pytest.param("1,2", ['"1" is one number on its own, not a split', "such as (1,2)"],
                 id="bare-numbers"),
    pytest.param("(5)", ['"(5)" is one number on its own'], id="one-number-in-brackets"),
    pytest.param("(1,2,3)", ['"(1,2,3)" holds 3 numbers', "pair of two numbers"],
                 id="three-numbers"),
    pytest.param("(7,)", ['"(7,)" holds 1 number'], id="one-number-and-comma"),
    pytest.param("()", ['"()" holds no number'], id="empty-pair"),
    pytest.param("(1,37)", ['37 in "(1,37)" is not a number of the wheel', "0 to 36"],
                 id="off-the-wheel"),
    pytest.param("(-1,2)", ['-1 in "(-1,2)" is not a number of the wheel'], id="negative"),
    pytest.param("(1,2000)", ['"2000" at character 4 is not a number of the wheel'],
                 id="long-number"),
    pytest.param("(1,5)", ['"(1,5)" is not a split of the table', "side by side"],
                 id="not-neighbours"),
    pytest.param("(3,4)", ['"(3,4)" is not a split of the table'], id="across-the-rows"),
    pytest.param("(1,1)", ['"(1,1)" is not a split of the table'], id="same-number"),
    pytest.param("(1.5,2)", ['"1.5" at character 2 is not a whole number'], id="decimal"),
    pytest.param("(01,2)", ['"01" at character 2 starts with a 0: write it as 1'],
                 id="leading-zero"),
    pytest.param("(a,b)", ['"a" at character 2 is not a number'], id="letters"),
    pytest.param("(1;2)", ['the text holds ";" at character 3', "no place in a split list"],
                 id="semicolon"),
    pytest.param("(1,2]", ['the split "(1,2]" opens with "(" but closes with "]"'],
                 id="mismatched-brackets"),
    pytest.param("(1,2))", ['a ")" stands without its "(" at character 6'], id="extra-closing"),
    pytest.param("((1,2))", ['the split at character 1 holds a bracket inside it'], id="nested"),
    pytest.param("__import__('os').getcwd()", ["is not a number"], id="code"),
    pytest.param("(1,2) # note", ['the text holds "#"'], id="comment"),
])
def test_bad_texts_say_what_to_change(text, says):
    with pytest.raises(ValueError) as refused:
        check_split_text(text)
    message = str(refused.value)
    for part in says:
        assert part in message
    # One sentence, in the user's terms: no parser internals, no bracket
    # the user did not type.
    assert "\n" not in message and message.count(". ") == 0
    for internal in ("<ast", "object at 0x", "literal", "SyntaxError", "malformed", "node",
                     "division"):
        assert internal not in message
    if "]" not in text:
        assert "]" not in message
    if "[" not in text:
        assert "[" not in message


def test_never_another_exception_type():
    texts = ["(" * 10_000, ")" * 3, "\x00", "(1,2)\\", "9" * 5000, "(1,2)" * 3, "\u0661",
             "(1,\u00a02)", "0x1", "1_0", "(+1,2)", "--1", "True", "[]", "([1,2])"]
    for text in texts:
        try:
            check_split_text(text)
        except ValueError:
            pass


def test_a_signed_number_the_run_reads_as_a_pocket():
    assert check_split_text("(+1, 2)") == [(1, 2)]
    assert check_split_text("(-0, 3)") == [(0, 3)]
