"""The installer's import-time run on Windows, compared with the plain rules
run in the same interpreter: `open(path)` to read and `open(path, "w")` to
write, so the platform's default encoding (cp1252 on a Western-European
desktop) and its CRLF line ends."""

from __future__ import annotations

import locale
import os
import stat
import subprocess
import sys
from pathlib import Path

import pytest

from models.installer_patch import patched_page, patched_script

pytestmark = pytest.mark.skipif(sys.platform != "win32", reason="the installer on Windows")

SAMPLE_UI = Path(__file__).parents[2] / "demo" / "ui"

IMPORT_INSTALLER = """
import sys
sys._MEIPASS = sys.argv[1]
import Add_strategy_Tessaly
"""


def install(folder: Path) -> subprocess.CompletedProcess[str]:
    """Imports the installer in a fresh interpreter, with `folder` as _MEIPASS."""
    return subprocess.run([sys.executable, "-c", IMPORT_INSTALLER, str(folder)],
                          capture_output=True, text=True, timeout=120)


def plain_write(path: Path, text: str, encoding: str | None = None) -> bytes:
    """The bytes that the plain rules write for `text` on this platform."""
    with open(path, "w", encoding=encoding) as file:
        file.write(text)
    return path.read_bytes()


# Extra text put into the sample page and script, and the encoding their
# files are then in: the platform's default (cp1252) or UTF-8.
TEXTS = [
    pytest.param("", None, id="ascii"),
    pytest.param("<!-- Café, Menü, 5 € – prêt -->\n", None, id="default-encoding-non-ascii"),  # noqa: RUF001
    pytest.param("<!-- Grüße ✓ 日本 -->\n", "utf-8", id="utf8-non-ascii"),
]


@pytest.mark.parametrize("extra, encoding", TEXTS)
def test_page_and_script_rewritten_as_the_plain_rules_write_them(tmp_path, extra, encoding):
    folder = tmp_path / "host"
    folder.mkdir()
    expected = {}
    for name, patch in (("index.html", patched_page), ("scripts.js", patched_script)):
        text = extra + (SAMPLE_UI / name).read_text(encoding="utf-8")
        # LF line ends, as the sample has them: the rewrite makes them CRLF.
        (folder / name).write_bytes(text.encode(encoding or locale.getpreferredencoding(False)))
        expected[name] = plain_write(tmp_path / name, patch(text), encoding)

    done = install(folder)

    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    for name in expected:
        patched = (folder / name).read_bytes()
        assert patched == expected[name]
        assert patched.count(b"\r\n") == patched.count(b"\n") > 0  # every line end CRLF
    assert sorted(p.name for p in folder.iterdir()) == ["index.html", "scripts.js"]


@pytest.fixture
def host(tmp_path) -> tuple[Path, dict[str, bytes]]:
    """The sample host's files in a folder, and the bytes the plain rules'
    patch gives for each."""
    folder = tmp_path / "host"
    folder.mkdir()
    expected = {}
    for name, patch in (("index.html", patched_page), ("scripts.js", patched_script)):
        text = (SAMPLE_UI / name).read_text(encoding="utf-8")
        (folder / name).write_bytes(text.encode("ascii"))
        expected[name] = plain_write(tmp_path / name, patch(text))
    return folder, expected


def test_page_held_open_by_another_handle_is_patched_in_place(host):
    folder, expected = host
    # Python's own files are opened without FILE_SHARE_DELETE: while this
    # handle is open, no other file can take the page's name.
    with open(folder / "index.html", "rb") as held:
        done = install(folder)
        assert held.read() == expected["index.html"]  # the same file, rewritten

    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert {name: (folder / name).read_bytes() for name in expected} == expected
    assert sorted(p.name for p in folder.iterdir()) == ["index.html", "scripts.js"]


def test_read_only_page_costs_one_line_per_insertion_and_stays_intact(host):
    folder, expected = host
    page = folder / "index.html"
    before = page.read_bytes()
    os.chmod(page, stat.S_IREAD)  # the read-only attribute
    try:
        try:
            open(page, "a").close()
        except OSError:
            pass
        else:
            pytest.skip("the read-only attribute does not stop writing here (wine run as root)")
        done = install(folder)
    finally:
        os.chmod(page, stat.S_IWRITE | stat.S_IREAD)

    lines = done.stdout.splitlines()
    assert done.returncode == 0 and len(lines) == 2, done.stdout + done.stderr
    assert all(line.startswith("An error occurred: ") for line in lines)
    assert page.read_bytes() == before
    assert (folder / "scripts.js").read_bytes() == expected["scripts.js"]
    assert sorted(p.name for p in folder.iterdir()) == ["index.html", "scripts.js"]
