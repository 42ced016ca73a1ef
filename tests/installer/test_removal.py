"""The two block removal operations."""

from __future__ import annotations

import inspect
from pathlib import Path
from types import ModuleType

import pytest

from models.installer_patch import CONTAINER_LINES, patched_page

from .test_insertion import platform_bytes, write_text

PAGE = "delete_blocks_from_html_file"
SCRIPT = "delete_blocks_from_js_file"

# (operation, file content, markers, content afterwards)
CASES = [
    pytest.param(PAGE, "keep\n<div id='m'>\n  text\n  more\n</div>\nafter\n", ["id='m'"],
                 "keep\nafter\n", id="page-block-over-four-lines"),
    pytest.param(PAGE, "keep\n<div id='m'></div>\nafter\n", ["id='m'"],
                 "keep\nafter\n", id="page-element-on-one-line"),
    pytest.param(PAGE, "<div m1>\n<div m2>\n</div>\n</div>\nafter\n", ["m1", "m2"],
                 "</div>\nafter\n", id="page-inner-marker-restarts-the-count"),
    pytest.param(PAGE, "keep\n<div m>\n<p>\n</p>\n", ["m"], "keep\n",
                 id="page-block-never-closed-runs-to-the-end"),
    pytest.param(PAGE, "<DIV m>\nx\n</DIV>\n", ["m"], "x\n</DIV>\n",
                 id="page-capital-tags-not-counted"),
    pytest.param(PAGE, "<div m>\n<divider>\n</div>\n</div>\nafter\n", ["m"], "after\n",
                 id="page-longer-tag-name-counts-as-div"),
    pytest.param(PAGE, "a\n<div>\n</div>\n", [], "a\n<div>\n</div>\n",
                 id="no-markers-nothing-dropped"),
    pytest.param(PAGE, "a\nb\n", [""], "", id="empty-marker-drops-every-line"),
    pytest.param(PAGE, "a\nm</div></div>\nb\n", ["m"], "a\nb\n",
                 id="page-count-below-zero-ends-block"),
    pytest.param(SCRIPT, "function m() {\n  if (x) { y(); }\n}\n}\nafter\n", ["m()"],
                 "}\nafter\n", id="script-nested-braces"),
    pytest.param(SCRIPT, "a();\nm();\nb();\n", ["m();"], "a();\nb();\n",
                 id="script-marker-without-braces-one-line"),
    pytest.param(SCRIPT, "x\r\nm {\r\n}\r\ny\r", ["m"], "x\ny\n",
                 id="script-crlf-and-cr-input"),
    pytest.param(SCRIPT, "a\nm {\nb\n", ("m",), "a\n", id="markers-as-tuple"),
]


@pytest.mark.parametrize(("operation", "before", "markers", "after"), CASES)
def test_removal(installer: ModuleType, tmp_path: Path, capsys: pytest.CaptureFixture[str],
                 operation: str, before: str, markers: list[str], after: str):
    path = tmp_path / "file.txt"
    write_text(path, before)
    assert getattr(installer, operation)(str(path), markers) is None
    assert path.read_bytes() == platform_bytes(after)
    assert capsys.readouterr().out == ""


def test_removal_undoes_the_container(installer: ModuleType, host: Path):
    page = host / "index.html"
    sample = page.read_text()
    write_text(page, patched_page(sample))

    installer.delete_blocks_from_html_file(str(page), ["Tessaly-container"])

    # Lines 2 to 7 of the container go with the host line that closes it; the
    # line of blanks and the host line copied ahead of the container stay.
    kept = patched_page(sample, container=False).splitlines(keepends=True)
    at = next(i for i, line in enumerate(kept) if "followYourFavNumber_center_input" in line)
    kept.insert(at + 2, CONTAINER_LINES[0])
    assert page.read_bytes() == platform_bytes("".join(kept))


@pytest.mark.parametrize("operation", [PAGE, SCRIPT])
def test_marker_not_a_string_fails_before_writing(installer: ModuleType, tmp_path: Path,
                                                  operation: str):
    path = tmp_path / "file.txt"
    write_text(path, "a\nb\n")
    with pytest.raises(TypeError, match="requires string as left operand, not int"):
        getattr(installer, operation)(str(path), ["x", 3])
    assert path.read_bytes() == b"a\nb\n"


@pytest.mark.parametrize("operation", [PAGE, SCRIPT])
def test_missing_file_fails_and_is_not_created(installer: ModuleType, tmp_path: Path,
                                               operation: str):
    path = tmp_path / "missing.js"
    with pytest.raises(FileNotFoundError):
        getattr(installer, operation)(str(path), ["x"])
    assert not path.exists()


@pytest.mark.parametrize("operation", [PAGE, SCRIPT])
def test_unwritable_file_fails_and_is_kept(installer: ModuleType, tmp_path: Path,
                                           make_unwritable, operation: str):
    path = tmp_path / "file.txt"
    write_text(path, "<div m>{\n}</div>\nb\n")
    make_unwritable(path)
    with pytest.raises(OSError) as refusal:
        open(path, "w")
    with pytest.raises(type(refusal.value), match=str(refusal.value.strerror)):
        getattr(installer, operation)(str(path), ["m"])
    assert path.read_bytes() == b"<div m>{\n}</div>\nb\n"
    assert [p.name for p in tmp_path.iterdir()] == ["file.txt"]


@pytest.mark.parametrize("operation", [PAGE, SCRIPT])
def test_wrong_call_is_a_type_error(installer: ModuleType, tmp_path: Path, operation: str):
    path = tmp_path / "file.txt"
    write_text(path, "a\n")
    function = getattr(installer, operation)
    for call in (lambda: function(str(path)), lambda: function(str(path), [], [])):
        with pytest.raises(TypeError, match=operation):
            call()
    assert str(inspect.signature(function)) == "(file_path, start_markers)"


def test_documentation_strings(installer: ModuleType):
    assert installer.delete_blocks_from_html_file.__doc__ == (
        "\n"
        "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
        "    until the corresponding closing tag.\n"
        "    \n"
        "    :param file_path: Path to the HTML file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block"
        " to remove.\n"
        "    ")
    assert installer.delete_blocks_from_js_file.__doc__ == (
        "\n"
        "    Removes all blocks of code in a file starting with any marker in start_markers"
        " until the next closing brace.\n"
        "    \n"
        "    :param file_path: Path to the JavaScript file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block"
        " to remove.\n"
        "    ")
