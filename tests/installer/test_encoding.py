"""The encoding of the installer's files under locales whose default encoding
cannot read a UTF-8 page: the C locale (ASCII) and a cp1252 locale, as on
Windows.  Each call runs in a fresh interpreter started under that locale,
once with the module and once with the plain default-encoding rewrite of
`models.plain_rewrite`, which shows whether the file is one that the plain
rewrite handled (then both give the same bytes) or failed on.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

TESTS = Path(__file__).parents[1]

RUNNER = """
import contextlib, io, json, sys
sys.path.insert(0, sys.argv[1])
if sys.argv[2] == "module":
    sys._MEIPASS = sys.argv[3]  # an empty folder: the import-time run patches nothing
    with contextlib.redirect_stdout(io.StringIO()):
        import Add_strategy_Tessaly as operations
else:
    from models import plain_rewrite as operations
call = json.loads(sys.argv[4])
getattr(operations, call["operation"])(*call["arguments"])
"""

BOM = b"\xef\xbb\xbf"
UTF8_PAGE = "<p>Grüße Á €</p>\nanchor\nnext ✓\n"
UTF8_PATCHED = "<p>Grüße Á €</p>\nanchor\nnext ✓\nT\nnext ✓\n"
ASCII_PAGE = "<p>plain</p>\nanchor\nnext\n"


def insertion(code: str) -> dict[str, object]:
    return {"operation": "add_code_after_two_lines", "arguments": [code, "anchor"]}


REMOVAL = {"operation": "delete_blocks_from_html_file", "arguments": [["marked"]]}

# (locale, file bytes, call, bytes afterwards or None: intact, what is printed
# (its start), what the plain rewrite did: "same" (the same bytes and output),
# "failed" (it could not patch the file), "mixed" (it wrote the new text in
# another encoding than the page's)).
CASES = [
    pytest.param("C", UTF8_PAGE.encode(), insertion("T\n"), UTF8_PATCHED.encode(), "",
                 "failed", id="C-utf8-page"),
    pytest.param("C", BOM + UTF8_PAGE.encode(), insertion("T\n"), BOM + UTF8_PATCHED.encode(),
                 "", "failed", id="C-utf8-page-with-bom"),
    pytest.param("C", UTF8_PAGE.replace("\n", "\r\n").encode(), insertion("T\n"),
                 UTF8_PATCHED.encode(), "", "failed", id="C-utf8-page-crlf-read-as-lf"),
    pytest.param("C", "<div marked>Á\n</div>\nrest €\n".encode(), REMOVAL, "rest €\n".encode(),
                 "", "failed", id="C-utf8-page-removal"),
    pytest.param("C", ASCII_PAGE.encode(), insertion("T\n"),
                 b"<p>plain</p>\nanchor\nnext\nT\nnext\n", "", "same", id="C-ascii-page"),
    pytest.param("C", b"caf\xe9\nanchor\n", insertion("T\n"), None,
                 "An error occurred: 'ascii' codec can't decode byte 0xe9 in position 3",
                 "same", id="C-page-neither-utf8-nor-ascii"),
    pytest.param("C", ASCII_PAGE.encode(), insertion("é\n"), None,
                 "An error occurred: 'ascii' codec can't encode character '\\xe9'",
                 "failed", id="C-ascii-page-text-beyond-ascii"),
    pytest.param("cp1252", UTF8_PAGE.encode(), insertion("T\n"), UTF8_PATCHED.encode(), "",
                 "failed", id="cp1252-utf8-page-undecodable-there"),
    pytest.param("cp1252", "<p>café</p>\nanchor\nb\n".encode(), insertion("ü\n"),
                 "<p>café</p>\nanchor\nb\nü\nb\n".encode(), "", "mixed",
                 id="cp1252-utf8-page-it-reads-as-other-letters"),
    pytest.param("cp1252", "<p>café</p>\nanchor\nb\n".encode("cp1252"), insertion("ü\n"),
                 "<p>café</p>\nanchor\nb\nü\nb\n".encode("cp1252"), "", "same",
                 id="cp1252-cp1252-page"),
    pytest.param("cp1252", ASCII_PAGE.encode(), insertion("ü\n"),
                 "<p>plain</p>\nanchor\nnext\nü\nnext\n".encode("cp1252"), "", "same",
                 id="cp1252-ascii-page-keeps-the-default"),
    pytest.param("cp1252", BOM + ASCII_PAGE.encode(), insertion("T\n"),
                 BOM + b"<p>plain</p>\nanchor\nnext\nT\nnext\n", "", "same",
                 id="cp1252-bom-page"),
    pytest.param("C.UTF-8", BOM + UTF8_PAGE.encode(), insertion("T\n"),
                 BOM + UTF8_PATCHED.encode(), "", "same", id="utf8-locale-bom-page"),
    pytest.param("C.UTF-8", BOM + UTF8_PAGE.encode(), REMOVAL | {"arguments": [["Grüße"]]},
                 "anchor\nnext ✓\n".encode(), "", "same",
                 id="utf8-locale-first-line-removed-with-its-bom"),
]


@pytest.fixture(scope="session")
def cp1252_locale(tmp_path_factory: pytest.TempPathFactory) -> dict[str, str]:
    """Environment of a locale whose default encoding is cp1252, compiled
    with localedef."""
    if not shutil.which("localedef"):
        pytest.skip("localedef is needed to make a cp1252 locale")
    folder = tmp_path_factory.mktemp("locales")
    made = subprocess.run(["localedef", "-i", "en_US", "-f", "CP1252",
                           str(folder / "en_US.CP1252")], capture_output=True)
    environment = {"LOCPATH": str(folder), "LC_ALL": "en_US.CP1252"}
    check = subprocess.run(
        [sys.executable, "-c", "import locale; print(locale.getencoding())"],
        env=locale_environment(environment), capture_output=True, text=True)
    if made.returncode != 0 or check.stdout.strip().lower() != "cp1252":
        pytest.skip(f"localedef could not make a cp1252 locale: {made.stderr!r}")
    return environment


def locale_environment(settings: dict[str, str]) -> dict[str, str]:
    """This environment under the locale `settings` name, with Python's own
    UTF-8 defaults for the C locale turned off."""
    environment = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
    environment.update(PYTHONUTF8="0", PYTHONCOERCECLOCALE="0", **settings)
    return environment


def run(environment: dict[str, str], implementation: str, path: Path, call: dict,
        empty: Path) -> subprocess.CompletedProcess[str]:
    arguments = {**call, "arguments": [str(path), *call["arguments"]]}
    return subprocess.run(
        [sys.executable, "-c", RUNNER, str(TESTS), implementation, str(empty),
         json.dumps(arguments)],
        env=environment, capture_output=True, text=True, timeout=60)


@pytest.mark.skipif(os.name != "posix", reason="locales are chosen by LC_ALL on POSIX only")
@pytest.mark.parametrize(("locale_name", "before", "call", "after", "out", "plain"), CASES)
def test_encoding(request: pytest.FixtureRequest, tmp_path: Path, locale_name: str,
                  before: bytes, call: dict, after: bytes | None, out: str, plain: str):
    settings = (request.getfixturevalue("cp1252_locale") if locale_name == "cp1252"
                else {"LC_ALL": locale_name})
    environment = locale_environment(settings)
    empty = tmp_path / "no-host"
    empty.mkdir()
    page, plain_page = tmp_path / "page.html", tmp_path / "plain.html"
    page.write_bytes(before)
    plain_page.write_bytes(before)

    done = run(environment, "module", page, call, empty)
    plain_done = run(environment, "plain", plain_page, call, empty)

    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(out) and done.stdout.count("\n") == (1 if out else 0)
    assert page.read_bytes() == (before if after is None else after)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["no-host", "page.html", "plain.html"]
    if plain == "same":
        assert plain_done.returncode == 0, plain_done.stderr
        assert (plain_page.read_bytes(), plain_done.stdout) == (page.read_bytes(), done.stdout)
    elif plain == "failed":  # an error printed or raised
        assert plain_done.returncode != 0 or plain_done.stdout.startswith("An error occurred: ")
    else:
        assert plain_page.read_bytes() not in (before, page.read_bytes())
