"""A start killed at any write-side system call, on each way a start writes:
a copy that replaces the file, the rewrite in place with its backup that a
file with other names (hard links) gets, and the next start's putting back
of the old text.

After each kill, a plain start makes both files equal a clean patch and
leaves no other file behind.  And whatever someone does to the page after
the kill (an edit in place, a new page where the old one was, a folder that
no longer lets files go), the change survives the next starts, and the
second of them writes nothing.

Each kill is made by strace's fault injection: the start runs under
`strace -e inject=CALL:signal=KILL:when=N`, for every write-side call the
start makes and every N up to the number of times it makes it (counted in a
traced start beforehand).
"""

from __future__ import annotations

import contextlib
import os
import re
import shutil
import subprocess
import sys
from collections.abc import Callable, Iterator
from pathlib import Path

import pytest

from models import installer_patch as model

from .conftest import SAMPLE_UI
from .test_install_run import PATCHED_SCRIPT, import_with_meipass

pytestmark = pytest.mark.skipif(
    sys.platform != "linux" or shutil.which("strace") is None,
    reason="kills at system calls are injected with strace, on Linux")

# Every call by which a start changes a file or a folder.
WRITE_SIDE = ("write,pwrite64,writev,fsync,fdatasync,ftruncate,truncate,rename,renameat,"
              "renameat2,unlink,unlinkat,chmod,fchmod,fchmodat,chown,fchown,fchownat,lchown,"
              "link,linkat,symlink,mkdir")
NAMES = ["index.html", "scripts.js"]
CALL_LINE = re.compile(r"^\d+\s+(\w+)\((.*)$", re.MULTILINE)
# The installer's own names next to the page or the script.
OWN_NAME = re.compile(r"^\.(index\.html|scripts\.js)\.tessaly-(backup|\d+-\d+\.tmp)$")


def strace(*arguments: str, code: str, cwd: Path, log: Path | None = None):
    return subprocess.run(
        ["strace", "-f", "-qq", "-o", str(log or os.devnull), *arguments,
         sys.executable, "-c", code],
        cwd=cwd, capture_output=True, text=True, timeout=120)


def start(code: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, capture_output=True,
                          text=True, timeout=60)


def killed_start(code: str, cwd: Path, point: tuple[str, int]) -> bool:
    """Runs a start that is killed at the `when`-th call `call`; whether it
    died there."""
    call, when = point
    done = strace("-e", f"trace={call}", "-e", f"inject={call}:signal=KILL:when={when}",
                  code=code, cwd=cwd)
    return done.returncode != 0


def write_side_calls(code: str, cwd: Path, log: Path,
                     until: Callable[[str, str], bool] | None = None) -> list[tuple[str, int]]:
    """The write-side calls of a traced start, in order, each as (call, its
    number among calls of that name); with `until`, up to and including the
    first call for which until(call, arguments) holds."""
    traced = strace("-e", f"trace={WRITE_SIDE}", code=code, cwd=cwd, log=log)
    assert traced.returncode == 0, traced.stderr
    counts: dict[str, int] = {}
    points = []
    for call, arguments in CALL_LINE.findall(log.read_text()):
        counts[call] = counts.get(call, 0) + 1
        points.append((call, counts[call]))
        if until is not None and until(call, arguments):
            break
    return points


SAMPLE_PAGE = (SAMPLE_UI / "index.html").read_text()
# The sample page with 12 KiB after its insertions: putting its old text back
# takes several steps.
LONG_PAGE = SAMPLE_PAGE.replace("</body>", "<!--\n" + ("x" * 63 + "\n") * 192 + "-->\n</body>")


def fresh_host(folder: Path, links: Path | None, page: str = SAMPLE_PAGE) -> None:
    """The sample host's files in `folder` (with `page` as its page); with
    `links`, each also under a second name there."""
    for folder_to_clear in (folder, links):
        if folder_to_clear is not None:
            shutil.rmtree(folder_to_clear, ignore_errors=True)
            folder_to_clear.mkdir()
    for name in NAMES:
        shutil.copy(SAMPLE_UI / name, folder / name)
        if links is not None:
            os.link(folder / name, links / name)
    (folder / "index.html").write_text(page)  # in place: the link stays


def names_in(folder: Path) -> list[str]:
    return sorted(p.name for p in folder.iterdir())


def snapshot(folder: Path) -> dict[str, tuple[bytes, int]]:
    return {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in sorted(folder.iterdir())}


class StartPath:
    """One way a start writes, and the kill points along it."""

    def __init__(self, name: str, work: Path) -> None:
        self.page = LONG_PAGE if name == "restore-long-page" else SAMPLE_PAGE
        self.patched_page = model.patched_page(self.page).encode()
        name = name.replace("-long-page", "")
        self.name, self.work = name, work
        self.host, self.links = work / "host", work / "links"
        self.code = import_with_meipass(self.host)
        self.cut_at: tuple[str, int] | None = None

    def prepare(self) -> None:
        """The files as the start that is to be killed finds them."""
        fresh_host(self.host, None if self.name == "replace" else self.links, self.page)
        if self.name == "restore":
            assert self.cut_at is not None
            assert killed_start(self.code, self.work, self.cut_at)
            self.cut_within_the_new_head()

    def cut_within_the_new_head(self) -> None:
        """The page as a write of the new head that was cut short leaves it:
        the first k bytes new, the old ones after them, then the new tail.
        A kill at a call's entry cannot leave it; one during a write can."""
        backup = (self.host / ".index.html.tessaly-backup").read_bytes()
        _, sizes, body = backup.split(b"\n", 2)
        old_size, new_size = map(int, sizes.split()[:2])
        old, new = body[:old_size], body[old_size:]
        assert len(new) == new_size > old_size
        differs_from = next(i for i, (a, b) in enumerate(zip(old, new)) if a != b)
        k = (differs_from + old_size) // 2
        with open(self.host / "index.html", "r+b") as page:  # in place: the links stay
            assert page.read() == old + new[old_size:]
            page.seek(0)
            page.write(new[:k])

    def find_cut(self) -> None:
        """A kill point of the in-place rewrite that leaves the page cut
        short (neither its old nor its new text) with the backup: what the
        restore then starts from."""
        self.name = "in-place"
        self.prepare()
        for point in write_side_calls(self.code, self.work, self.work / "cut.log"):
            self.prepare()
            killed_start(self.code, self.work, point)
            page = (self.host / "index.html").read_bytes()
            if ((self.host / ".index.html.tessaly-backup").exists()
                    and page not in (self.page.encode(), self.patched_page)):
                self.cut_at = point
                break
        self.name = "restore"
        assert self.cut_at is not None, "no kill point leaves the page cut short"

    def kill_points(self) -> list[tuple[str, int]]:
        if self.name == "restore":
            self.find_cut()
            self.prepare()
            # The restore ends when the backup goes.
            return write_side_calls(
                self.code, self.work, self.work / "calls.log",
                until=lambda call, arguments: call.startswith("unlink")
                and "tessaly-backup" in arguments)
        self.prepare()
        return write_side_calls(self.code, self.work, self.work / "calls.log")


START_PATHS = ["replace", "in-place", "restore", "restore-long-page"]


@pytest.mark.parametrize("name", START_PATHS)
def test_start_killed_at_each_write_side_call(tmp_path: Path, name: str):
    path = StartPath(name, tmp_path)
    points = path.kill_points()
    if path.name != "restore":
        assert {"fsync", "write"} <= {call for call, _ in points}, points

    killed = []
    for point in points:
        path.prepare()
        if killed_start(path.code, tmp_path, point):
            killed.append(point)

        again = start(path.code, tmp_path)

        where = f"killed at {point}"
        assert (again.returncode, again.stdout) == (0, ""), (where, again.stderr)
        for folder in (path.host, path.links) if name != "replace" else (path.host,):
            assert names_in(folder) == NAMES, where
            assert (folder / "index.html").read_bytes() == path.patched_page, where
            assert (folder / "scripts.js").read_bytes() == PATCHED_SCRIPT, where
    # Every point counted in the traced start is a point where the start dies.
    assert killed == points


# --- what someone does to the page after the kill ----------------------------

EDIT = "<!-- the host's own note, added after the kill -->\n"
NEW_RELEASE = SAMPLE_PAGE.replace(
    "<head>", "<head>\n<!-- release 2 -->", 1)


def edit_in_place(page: Path, links: Path) -> None:
    """As an editor that keeps the file, or `cat >> index.html`, writes."""
    with open(page, "a") as file:
        file.write(EDIT)


def new_page_after_every_link_went(page: Path, links: Path) -> None:
    """An update that removes the old page under every name and writes the
    new one: on ext4 it often gets the freed inode number."""
    page.unlink()
    (links / page.name).unlink(missing_ok=True)
    page.write_text(NEW_RELEASE)


@contextlib.contextmanager
def folder_that_lets_nothing_go(folder: Path) -> Iterator[None]:
    """As root the folder made immutable (chattr +i); for an ordinary user
    a folder read-only to them."""
    if os.geteuid() != 0:
        mode = folder.stat().st_mode
        folder.chmod(0o555)
        try:
            yield
        finally:
            folder.chmod(mode)
        return
    if shutil.which("chattr") is None:
        pytest.skip("no chattr to make a folder immutable")
    made = subprocess.run(["chattr", "+i", str(folder)], capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"this file system makes no folder immutable: {made.stderr.strip()}")
    try:
        yield
    finally:
        subprocess.run(["chattr", "-i", str(folder)], check=True)


CHANGES = ["edit-in-place", "new-page-where-the-old-was", "folder-lets-nothing-go"]

# Lines a start may print here: a backup that cannot go is reported once.
KEPT_BACKUP = re.compile(r"^Kept the installer's backup '.*\.(index\.html|scripts\.js)"
                         r"\.tessaly-backup', which "
                         r"cannot be removed \(.+\); marked as used, it is never applied again$")
ANCHOR_MISSING = re.compile(r"^Target line '.*' not found in file\. Code not added\.$")


@pytest.mark.slow
@pytest.mark.parametrize("change", CHANGES)
@pytest.mark.parametrize("name", START_PATHS)
def test_change_after_a_kill_survives_the_next_starts(tmp_path: Path, name: str, change: str):
    path = StartPath(name, tmp_path)
    page = path.host / "index.html"
    for point in path.kill_points():
        where = f"killed at {point}, then {change}"
        path.prepare()
        killed_start(path.code, tmp_path, point)

        with contextlib.ExitStack() as stack:
            if change == "folder-lets-nothing-go":
                stack.enter_context(folder_that_lets_nothing_go(path.host))
            if change == "new-page-where-the-old-was":
                new_page_after_every_link_went(page, path.links)
            else:
                edit_in_place(page, path.links)

            first = start(path.code, tmp_path)
            before_second = snapshot(path.host)
            second = start(path.code, tmp_path)

            assert snapshot(path.host) == before_second, where  # the second start wrote nothing
        for done, allowed in ((first, (KEPT_BACKUP, ANCHOR_MISSING)), (second, (ANCHOR_MISSING,))):
            assert done.returncode == 0 and "Traceback" not in done.stderr, (where, done.stderr)
            for line in done.stdout.splitlines():
                assert any(form.match(line) for form in allowed), (where, line)
        kept_lines = [line for line in first.stdout.splitlines() if KEPT_BACKUP.match(line)]
        assert len(kept_lines) == len(set(kept_lines)), where  # each said once

        text = page.read_text()
        if change == "new-page-where-the-old-was":
            assert text == model.patched_page(NEW_RELEASE), where
        else:
            assert EDIT in text, where
            assert model.TESSALY_OPTION in text, where
        assert (path.host / "scripts.js").read_bytes() == PATCHED_SCRIPT, where
        leftovers = [n for n in names_in(path.host) if n not in NAMES]
        if change == "folder-lets-nothing-go":
            assert all(OWN_NAME.match(n) for n in leftovers), (where, leftovers)
        else:
            assert leftovers == [], where


def test_patched_page_beside_a_backup_that_cannot_go(tmp_path: Path):
    """Killed as it was about to remove the backup of a page it had patched
    in place, then the folder lets nothing go: the next start leaves the
    page alone and says so in one line, the one after says nothing."""
    path = StartPath("in-place", tmp_path)
    path.prepare()
    assert killed_start(path.code, tmp_path, ("unlink", 2))  # the page's second insertion
    page = path.host / "index.html"
    assert page.read_bytes() == path.patched_page
    patched = (page.read_bytes(), page.stat().st_mtime_ns)

    with folder_that_lets_nothing_go(path.host):
        starts = [start(path.code, tmp_path) for _ in range(2)]
        assert (page.read_bytes(), page.stat().st_mtime_ns) == patched

    assert [done.returncode for done in starts] == [0, 0]
    assert KEPT_BACKUP.match(starts[0].stdout.rstrip("\n")), starts[0].stdout
    assert starts[0].stdout.count("\n") == 1
    assert starts[1].stdout == ""
    assert (path.host / "scripts.js").read_bytes() == PATCHED_SCRIPT
