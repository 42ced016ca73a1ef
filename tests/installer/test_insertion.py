"""The three anchored insertion operations on files the tests make."""

from __future__ import annotations

import locale
import os
import sys
from pathlib import Path
from types import ModuleType

import pytest

SIX = "L1\nL2\nL3\nL4\nL5\nL6\n"

# (operation, file content, text to insert, anchor, content afterwards or None
# when the anchor is not found).  Contents are given with "\n" line ends; what
# is written back has the platform's line end.
CASES = [
    pytest.param("add_code_after_line", SIX, "T\n", "L2",
                 "L1\nL2T\nL3\nL4\nL5\nL6\n", id="worked-example-after-line"),
    pytest.param("add_code_after_two_lines", SIX, "T\n", "L2",
                 "L1\nL2\nL3\nT\nL3\nL4\nL5\nL6\n", id="worked-example-two-lines"),
    pytest.param("add_code_after_three_lines", SIX, "T\n", "L2",
                 "L1\nL2\nL3\nL4\nL5\nT\nL3\nL4\nL5\nL6\n", id="worked-example-three-lines"),
    pytest.param("add_code_after_two_lines", "a x\nb\na x\nc\n", "T\n", "x",
                 "a x\nb\nT\nb\na x\nc\n", id="anchor-in-several-lines-first-only"),
    pytest.param("add_code_after_line", "<p>say hello now</p>\nnext\n", "\nT\n", "hello",
                 "<p>say hello now</p>\nT\nnext\n", id="anchor-inside-longer-line"),
    pytest.param("add_code_after_line", "Hello\n", "\nT\n", "hello", None,
                 id="other-letter-case-no-match"),
    pytest.param("add_code_after_line", "anchor\nnext\n", "\nT\n", "anchor ", None,
                 id="trailing-blank-before-line-break-no-match"),
    pytest.param("add_code_after_line", "anchor \nnext\n", "\nT\n", "anchor ",
                 "anchor \nT\nnext\n", id="trailing-blank-present"),
    pytest.param("add_code_after_line", "x anchor\ny\n", "\nT\n", "anchor\n",
                 "x anchor\nT\ny\n", id="anchor-holding-the-line-feed"),
    pytest.param("add_code_after_three_lines", "a\nb\nc\nd\ne\n", "T\n", "",
                 "a\nb\nc\nd\nT\nb\nc\nd\ne\n", id="empty-anchor-first-line"),
    pytest.param("add_code_after_line", "a\nanchor", "\nT", "anchor",
                 "a\nanchor\nT", id="after-line-last-line-without-break"),
    pytest.param("add_code_after_line", "a\nanchor\n", "\nT", "anchor",
                 "a\nanchor\nT", id="after-line-last-line-with-break"),
    pytest.param("add_code_after_line", "a\nanchor\nb\n", "T", "anchor",
                 "a\nanchorTb\n", id="after-line-text-without-line-feeds-joins"),
    pytest.param("add_code_after_two_lines", "a\nanchor\n", "T\n", "anchor",
                 "a\nanchor\nT\n", id="two-lines-anchor-in-last-line"),
    pytest.param("add_code_after_three_lines", "anchor\n", "T\n", "anchor",
                 "anchor\nT\n", id="three-lines-none-after"),
    pytest.param("add_code_after_three_lines", "anchor\nb\n", "T\n", "anchor",
                 "anchor\nT\nb\n", id="three-lines-one-after"),
    pytest.param("add_code_after_three_lines", "anchor\nb\nc", "T\n", "anchor",
                 "anchor\nT\nb\nc", id="three-lines-two-after"),
    pytest.param("add_code_after_three_lines", "anchor\nb\nc\nd\n", "T\n", "anchor",
                 "anchor\nb\nc\nd\nT\nb\nc\nd\n", id="three-lines-exactly-three-after"),
    pytest.param("add_code_after_two_lines", "a\r\nanchor\r\nb\r\nc\r\n", "T\n", "anchor",
                 "a\nanchor\nb\nT\nb\nc\n", id="crlf-input"),
    pytest.param("add_code_after_line", "a\ranchor\rb\r", "\nT\n", "anchor",
                 "a\nanchor\nT\nb\n", id="lone-cr-input"),
    pytest.param("add_code_after_line", "anchor\r\nb\n", "\nT\n", "anchor\r",
                 None, id="cr-never-seen-by-the-anchor-test"),
    pytest.param("add_code_after_two_lines", "Grüße\n→ anchor ✓\nnächste €\n", "ß T\n",
                 "→ anchor", "Grüße\n→ anchor ✓\nnächste €\nß T\nnächste €\n",
                 id="non-ascii-text"),
    pytest.param("add_code_after_line", "", "\nT\n", "anchor", None, id="empty-file"),
    pytest.param("add_code_after_two_lines", "a\nb\n", "T\n", "", "a\nb\nT\nb\n",
                 id="empty-anchor-two-lines"),
]


def write_text(path: Path, text: str) -> None:
    try:
        text.encode(locale.getpreferredencoding(False))
    except UnicodeEncodeError:
        pytest.skip(f"the default encoding ({locale.getpreferredencoding(False)}) cannot "
                    "hold this case's text")
    path.write_text(text, encoding="locale", newline="")


def platform_bytes(text: str) -> bytes:
    """`text` as a text file written by the interpreter holds it."""
    encoding = "utf-8" if sys.flags.utf8_mode else locale.getencoding()
    return text.replace("\n", os.linesep).encode(encoding)


@pytest.mark.parametrize(("operation", "before", "code", "anchor", "after"), CASES)
def test_insertion(installer: ModuleType, tmp_path: Path, capsys: pytest.CaptureFixture[str],
                   operation: str, before: str, code: str, anchor: str, after: str | None):
    path = tmp_path / "page.txt"
    write_text(path, before)
    original = path.read_bytes()
    mtime = path.stat().st_mtime_ns

    assert getattr(installer, operation)(str(path), code, anchor) is None

    out = capsys.readouterr().out
    if after is None:
        assert out == f"Target line '{anchor}' not found in file. Code not added.\n"
        assert path.read_bytes() == original
        assert path.stat().st_mtime_ns == mtime
    else:
        assert out == ""
        assert path.read_bytes() == platform_bytes(after)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["page.txt"]

OPERATIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]


def test_missing_file_is_reported_and_not_created(installer: ModuleType, tmp_path: Path,
                                                  capsys: pytest.CaptureFixture[str]):
    path = tmp_path / "missing.html"
    installer.add_code_after_line(str(path), "\nT\n", "anchor")
    # Python's own text, with the file name's repr (doubled backslashes on Windows).
    assert capsys.readouterr().out == (
        f"An error occurred: [Errno 2] No such file or directory: {str(path)!r}\n")
    assert not path.exists()


@pytest.mark.parametrize("operation", OPERATIONS)
def test_unwritable_file_is_reported_and_kept(installer: ModuleType, tmp_path: Path,
                                              capsys: pytest.CaptureFixture[str],
                                              make_unwritable, operation: str):
    path = tmp_path / "page.html"
    write_text(path, "a\nanchor\nb\nc\nd\n")
    make_unwritable(path)
    with pytest.raises(OSError) as refusal:  # what writing the file would say
        open(path, "w")
    original = path.read_bytes()

    getattr(installer, operation)(str(path), "T\n", "anchor")

    assert capsys.readouterr().out == f"An error occurred: {refusal.value}\n"
    assert path.read_bytes() == original
    assert sorted(p.name for p in tmp_path.iterdir()) == ["page.html"]


def test_undecodable_file_is_reported_and_kept(installer: ModuleType, tmp_path: Path,
                                               capsys: pytest.CaptureFixture[str]):
    path = tmp_path / "page.html"
    path.write_bytes(b"anchor \x81\xff\n")
    with pytest.raises(UnicodeDecodeError) as refusal, open(path) as file:
        file.read()
    installer.add_code_after_line(str(path), "\nT\n", "anchor")
    assert capsys.readouterr().out == f"An error occurred: {refusal.value}\n"
    assert path.read_bytes() == b"anchor \x81\xff\n"


def test_failure_while_writing_leaves_file_whole(installer: ModuleType, tmp_path: Path,
                                                 capsys: pytest.CaptureFixture[str]):
    path = tmp_path / "page.html"
    write_text(path, "a\nanchor\nb\n")
    before = path.read_bytes()
    installer.add_code_after_line(str(path), 5, "anchor")
    assert capsys.readouterr().out == "An error occurred: write() argument must be str, not int\n"
    assert path.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["page.html"]


@pytest.mark.parametrize(("raised", "passes_through"), [
    pytest.param(KeyboardInterrupt, True, id="keyboard-interrupt"),
    pytest.param(SystemExit, True, id="exit-request"),
    pytest.param(ValueError("no such mode"), False, id="ordinary-error"),
    pytest.param(MemoryError(), False, id="error-without-a-text"),
])
def test_only_ordinary_errors_are_caught(installer: ModuleType, tmp_path: Path,
                                         monkeypatch: pytest.MonkeyPatch,
                                         capsys: pytest.CaptureFixture[str],
                                         raised: BaseException | type, passes_through: bool):
    def failing_open(*args: object) -> None:
        raise raised  # type: ignore[misc]

    path = tmp_path / "x"
    write_text(path, "anchor\n")
    monkeypatch.setattr(installer, "open", failing_open, raising=False)
    if passes_through:
        with pytest.raises(raised):  # type: ignore[call-overload]
            installer.add_code_after_two_lines(str(path), "T\n", "anchor")
        assert capsys.readouterr().out == ""
    else:
        installer.add_code_after_two_lines(str(path), "T\n", "anchor")
        # Never an empty report: an error with no text is named by its type.
        text = str(raised) or type(raised).__name__
        assert capsys.readouterr().out == f"An error occurred: {text}\n"


def test_second_call_inserts_again_ahead_of_the_first(installer: ModuleType, tmp_path: Path):
    path = tmp_path / "page.html"
    write_text(path, "a\nanchor\nb\nc\n")
    installer.add_code_after_two_lines(str(path), "T\n", "anchor")
    installer.add_code_after_two_lines(str(path), "U\n", "anchor")
    assert path.read_bytes() == platform_bytes("a\nanchor\nb\nU\nb\nT\nb\nc\n")


@pytest.mark.parametrize("call", [
    pytest.param(lambda f: f("a", "b"), id="two-arguments"),
    pytest.param(lambda f: f("a", "b", "c", "d"), id="four-arguments"),
    pytest.param(lambda f: f("a", "b", target="c"), id="unknown-keyword"),
    pytest.param(lambda f: f(), id="no-arguments"),
])
@pytest.mark.parametrize("operation", OPERATIONS)
def test_wrong_call_is_a_type_error(installer: ModuleType, capsys: pytest.CaptureFixture[str],
                                    operation: str, call):
    with pytest.raises(TypeError, match=operation):
        call(getattr(installer, operation))
    assert capsys.readouterr().out == ""


def test_keywords_are_accepted(installer: ModuleType, tmp_path: Path):
    path = tmp_path / "page.html"
    write_text(path, "anchor\nb\n")
    installer.add_code_after_two_lines(target_line="anchor", code_to_add="T\n",
                                       file_path=path)
    assert path.read_bytes() == platform_bytes("anchor\nb\nT\nb\n")


@pytest.mark.skipif(os.name != "posix", reason="permission bits and links of POSIX")
def test_rewrite_keeps_permission_bits_and_links(installer: ModuleType, tmp_path: Path):
    real = tmp_path / "real.html"
    write_text(real, "anchor\nb\n")
    real.chmod(0o640)
    link = tmp_path / "link.html"
    link.symlink_to(real)

    installer.add_code_after_two_lines(str(link), "T\n", "anchor")

    assert link.is_symlink()
    assert real.read_bytes() == platform_bytes("anchor\nb\nT\nb\n")
    assert real.stat().st_mode & 0o7777 == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.html", "real.html"]


def test_folder_that_takes_no_new_file(installer: ModuleType, tmp_path: Path, make_unwritable):
    """Where no temporary file can be made next to it, a writable file is
    still rewritten, in place."""
    folder = tmp_path / "locked"
    folder.mkdir()
    path = folder / "page.html"
    write_text(path, "anchor\nb\n")
    make_unwritable(folder)
    installer.add_code_after_two_lines(str(path), "T\n", "anchor")
    assert path.read_bytes() == platform_bytes("anchor\nb\nT\nb\n")
    assert [p.name for p in folder.iterdir()] == ["page.html"]
