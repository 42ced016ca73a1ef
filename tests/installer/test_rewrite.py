"""Where a rewrite lands: the new text reaches the file wherever a plain
rewrite in place would, and a failure leaves the old text whole, with no
temporary file behind.

Some cases need real mounts (a tmpfs with a size limit for a nearly full
disk, a bind mount of a single file); they run as root and are skipped with
the reason elsewhere.  Failures of `os.replace` that other systems give
(Windows sharing, another file system) are made by binding a substitute for
the module's `os`, which the module looks up at each use.
"""

from __future__ import annotations

import errno
import io
import os
import shutil
import subprocess
import sys
import time
import types
from collections.abc import Callable, Iterator
from pathlib import Path
from types import ModuleType

import pytest

from .test_insertion import platform_bytes, write_text

PAGE = "<div>\nanchor\n</div>\n<div marked>\n  <p>old</p>\n</div>\nend\n"
INSERTED = "T\n"


def patched(page: str) -> str:
    """`page` after `patch`: the text, then the line after the anchor again."""
    return page.replace("anchor\n</div>\n", "anchor\n</div>\nT\n</div>\n", 1)


def removed(page: str) -> str:
    """`page` after `remove`: the marked block gone."""
    return page.replace("<div marked>\n  <p>old</p>\n</div>\n", "", 1)


PATCHED = patched(PAGE)
REMOVED = removed(PAGE)


def patch(installer: ModuleType, path: Path) -> None:
    installer.add_code_after_two_lines(str(path), INSERTED, "anchor")


def remove(installer: ModuleType, path: Path) -> None:
    installer.delete_blocks_from_html_file(str(path), ["marked"])


# (operation, the page's text afterwards): a longer and a shorter text.
OPERATIONS = [
    pytest.param(patch, PATCHED, id="insertion"),
    pytest.param(remove, REMOVED, id="removal"),
]


def names_in(folder: Path) -> list[str]:
    return sorted(p.name for p in folder.iterdir())


class SubstituteOs(types.ModuleType):
    """The interpreter's `os` with some functions replaced."""

    def __init__(self, **replacements: Callable[..., object]) -> None:
        super().__init__("os")
        self.__dict__.update(replacements)

    def __getattr__(self, name: str) -> object:
        return getattr(os, name)


def failing_replace(error: OSError, times: int = 1_000) -> Callable[[str, str], None]:
    """os.replace that raises `error` on its first `times` calls; `.calls`
    counts them."""

    def replace(source: str, destination: str) -> None:
        replace.calls += 1  # type: ignore[attr-defined]
        if replace.calls <= times:  # type: ignore[attr-defined]
            raise error
        os.replace(source, destination)

    replace.calls = 0  # type: ignore[attr-defined]
    return replace


# Windows replaces no file that is open, and the page is open under the
# installer's lock while it is rewritten: there it is rewritten in place
# without asking `os.replace`.
asks_to_replace = pytest.mark.skipif(
    sys.platform == "win32", reason="Windows rewrites a page held under the installer's lock "
    "in place and never calls os.replace")

# (error os.replace raises, how often, rewritten in place, calls made).
REFUSALS = [
    pytest.param(PermissionError(errno.EACCES, "Access is denied"), 1_000, True, 5,
                 id="held-open-without-delete-sharing"),
    pytest.param(PermissionError(errno.EACCES, "Access is denied"), 2, False, 3,
                 id="sharing-ends-during-the-retry"),
    pytest.param(OSError(errno.EXDEV, "Invalid cross-device link"), 1_000, True, 1,
                 id="another-file-system"),
    pytest.param(OSError(errno.EBUSY, "Device or resource busy"), 1_000, True, 1,
                 id="mount-point"),
]


@asks_to_replace
@pytest.mark.parametrize(("operation", "after"), OPERATIONS)
@pytest.mark.parametrize(("error", "times", "in_place", "calls"), REFUSALS)
def test_replace_refused(installer: ModuleType, tmp_path: Path, monkeypatch: pytest.MonkeyPatch,
                         capsys: pytest.CaptureFixture[str], operation, after: str,
                         error: OSError, times: int, in_place: bool, calls: int):
    path = tmp_path / "page.html"
    write_text(path, PAGE)
    identity = path.stat().st_ino
    replace = failing_replace(error, times)
    monkeypatch.setattr(installer, "os", SubstituteOs(replace=replace))

    operation(installer, path)

    assert capsys.readouterr().out == ""
    assert path.read_bytes() == platform_bytes(after)
    assert (path.stat().st_ino == identity) == in_place
    assert replace.calls == calls  # type: ignore[attr-defined]
    assert names_in(tmp_path) == ["page.html"]


@asks_to_replace
def test_other_replace_error_leaves_the_page(installer: ModuleType, tmp_path: Path,
                                             monkeypatch: pytest.MonkeyPatch,
                                             capsys: pytest.CaptureFixture[str]):
    path = tmp_path / "page.html"
    write_text(path, PAGE)
    original = path.read_bytes()
    monkeypatch.setattr(installer, "os",
                        SubstituteOs(replace=failing_replace(OSError(errno.EIO, "I/O error"))))
    patch(installer, path)
    assert capsys.readouterr().out == "An error occurred: [Errno 5] I/O error\n"
    assert path.read_bytes() == original
    assert names_in(tmp_path) == ["page.html"]


@pytest.mark.skipif(not hasattr(os, "link"), reason="no hard links on this platform")
@pytest.mark.parametrize(("operation", "after"), OPERATIONS)
def test_every_name_of_the_file_sees_the_new_text(installer: ModuleType, tmp_path: Path,
                                                  operation, after: str):
    path = tmp_path / "page.html"
    write_text(path, PAGE)
    other = tmp_path / "other-name.html"
    os.link(path, other)

    operation(installer, path)

    assert path.read_bytes() == other.read_bytes() == platform_bytes(after)
    assert path.stat().st_ino == other.stat().st_ino
    assert names_in(tmp_path) == ["other-name.html", "page.html"]


posix_owners = pytest.mark.skipif(not hasattr(os, "chown"), reason="no file owners here")
as_root = pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0,
                             reason="needs root to give files other owners and set setuid")


@posix_owners
@as_root
@pytest.mark.parametrize("mode", [0o2754, 0o4750, 0o6755, 0o1644, 0o640, 0o600],
                         ids=lambda mode: f"{mode:04o}")
def test_owner_group_and_mode_bits_stay(installer: ModuleType, tmp_path: Path, mode: int):
    path = tmp_path / "page.html"
    write_text(path, PAGE)
    os.chown(path, 1234, 5678)
    os.chmod(path, mode)  # after chown, which would clear setuid and setgid

    patch(installer, path)

    status = path.stat()
    assert (status.st_uid, status.st_gid, status.st_mode & 0o7777) == (1234, 5678, mode)
    assert path.read_bytes() == platform_bytes(PATCHED)
    assert names_in(tmp_path) == ["page.html"]


@posix_owners
def test_copy_that_cannot_take_the_owner_is_not_used(installer: ModuleType, tmp_path: Path,
                                                     monkeypatch: pytest.MonkeyPatch):
    """An ordinary user may write a file of another owner; the file is then
    rewritten in place and stays that owner's."""
    path = tmp_path / "page.html"
    write_text(path, PAGE)
    before = path.stat()

    def refuse_chown(*args: object) -> None:
        raise PermissionError(errno.EPERM, "Operation not permitted")

    monkeypatch.setattr(installer, "os", SubstituteOs(chown=refuse_chown))
    patch(installer, path)

    after = path.stat()
    assert after.st_ino == before.st_ino
    assert (after.st_uid, after.st_gid, after.st_mode) == (
        before.st_uid, before.st_gid, before.st_mode)
    assert path.read_bytes() == platform_bytes(PATCHED)
    assert names_in(tmp_path) == ["page.html"]


class FlakyFile(io.FileIO):
    """A file whose writes store at most `chunk` bytes each, and whose write
    number `fail_at` raises `error`."""

    def __init__(self, path: str, mode: str, *, chunk: int, fail_at: int,
                 error: BaseException) -> None:
        super().__init__(path, mode.replace("b", ""))
        self.chunk, self.fail_at, self.error, self.writes = chunk, fail_at, error, 0

    def write(self, data) -> int:  # type: ignore[override]
        self.writes += 1
        if self.writes == self.fail_at:
            raise self.error
        return super().write(bytes(data)[: self.chunk])


NO_SPACE = OSError(errno.ENOSPC, "No space left on device")

# (bytes stored per write, write that fails and how, page afterwards or None:
# intact).  The new end takes the first writes; then comes the start.
FLAKY_WRITES = [
    pytest.param(1, 0, NO_SPACE, PATCHED, id="one-byte-per-write"),
    pytest.param(1_000, 1, NO_SPACE, None, id="no-room-beyond-the-old-end"),
    pytest.param(2, 2, NO_SPACE, None, id="disk-full-after-part-of-the-new-end"),
    pytest.param(1_000, 2, NO_SPACE, None, id="failure-overwriting-the-start"),
    pytest.param(3, 6, NO_SPACE, None, id="failure-part-way-through-the-start"),
    pytest.param(3, 6, KeyboardInterrupt(), None, id="ctrl-c-part-way-through-the-start"),
]


@pytest.mark.parametrize(("chunk", "fail_at", "error", "after"), FLAKY_WRITES)
def test_in_place_rewrite_never_leaves_half_a_page(installer: ModuleType, tmp_path: Path,
                                                   monkeypatch: pytest.MonkeyPatch,
                                                   capsys: pytest.CaptureFixture[str],
                                                   chunk: int, fail_at: int,
                                                   error: BaseException, after: str | None):
    path = tmp_path / "page.html"
    write_text(path, PAGE)
    original = path.read_bytes()

    def flaky_open(file, mode="r", buffering=-1, *args, **kwargs):
        if mode == "rb+" and buffering == 0:  # the in-place rewrite
            return FlakyFile(file, mode, chunk=chunk, fail_at=fail_at, error=error)
        return open(file, mode, buffering, *args, **kwargs)

    monkeypatch.setattr(installer, "open", flaky_open, raising=False)
    monkeypatch.setattr(installer, "os", SubstituteOs(
        replace=failing_replace(OSError(errno.EXDEV, "Invalid cross-device link"))))
    if isinstance(error, KeyboardInterrupt):
        with pytest.raises(KeyboardInterrupt):
            patch(installer, path)
    else:
        patch(installer, path)

    out = capsys.readouterr().out
    if after is None:
        reported = not isinstance(error, KeyboardInterrupt)
        assert out == (f"An error occurred: {error}\n" if reported else "")
        assert path.read_bytes() == original
    else:
        assert out == ""
        assert path.read_bytes() == platform_bytes(after)
    assert names_in(tmp_path) == ["page.html"]


@asks_to_replace
def test_ctrl_c_while_waiting_to_replace(installer: ModuleType, tmp_path: Path,
                                         monkeypatch: pytest.MonkeyPatch,
                                         capsys: pytest.CaptureFixture[str]):
    """The retry's pause answers Ctrl-C: the page stays, the copy goes."""
    path = tmp_path / "page.html"
    write_text(path, PAGE)
    original = path.read_bytes()

    def interrupted_sleep(seconds: float) -> None:
        raise KeyboardInterrupt

    monkeypatch.setattr(installer, "os", SubstituteOs(
        replace=failing_replace(PermissionError(errno.EACCES, "Access is denied"))))
    monkeypatch.setattr(time, "sleep", interrupted_sleep)
    with pytest.raises(KeyboardInterrupt):
        patch(installer, path)
    assert capsys.readouterr().out == ""
    assert path.read_bytes() == original
    assert names_in(tmp_path) == ["page.html"]


# --- real mounts -----------------------------------------------------------


def run_quietly(*command: str) -> bool:
    """Runs a system command outside the sanitizer runtimes; True when it
    succeeds."""
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    try:
        done = subprocess.run(command, capture_output=True, env=environment, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0


def mount(*arguments: str) -> None:
    if sys.platform != "linux" or os.geteuid() != 0 or not shutil.which("mount"):
        pytest.skip("mounting needs root on Linux")
    if not run_quietly("mount", *arguments):
        pytest.skip(f"mount {' '.join(arguments)} is not permitted here")


@pytest.fixture
def mounted() -> Iterator[Callable[..., None]]:
    """mount(arguments..., mount point); every mount is undone afterwards."""
    points: list[str] = []

    def mount_at(*arguments: str) -> None:
        mount(*arguments)
        points.append(arguments[-1])

    yield mount_at
    for point in reversed(points):
        assert run_quietly("umount", point), f"could not unmount {point}"


@pytest.mark.parametrize(("operation", "after"), OPERATIONS)
def test_page_that_is_a_bind_mount_of_one_file(installer: ModuleType, tmp_path: Path, mounted,
                                               capsys: pytest.CaptureFixture[str],
                                               operation, after: str):
    """A container volume of a single file: replacing it fails with EBUSY."""
    volume = tmp_path / "volume"
    volume.mkdir()
    source = volume / "index.html"
    write_text(source, PAGE)
    ui = tmp_path / "ui"
    ui.mkdir()
    path = ui / "index.html"
    path.touch()
    mounted("--bind", str(source), str(path))

    operation(installer, path)

    assert capsys.readouterr().out == ""
    assert path.read_bytes() == source.read_bytes() == platform_bytes(after)
    assert names_in(ui) == ["index.html"] and names_in(volume) == ["index.html"]


BLOCK = 4096  # tmpfs allocates whole pages of memory


@pytest.fixture
def small_disk(tmp_path: Path, mounted) -> tuple[Path, Callable[[int], None]]:
    """A folder on a 256 KiB tmpfs, and `fill(free)`, which fills the disk
    up to `free` bytes once the files are there."""
    folder = tmp_path / "disk"
    folder.mkdir()
    mounted("-t", "tmpfs", "-o", "size=256k", "tmpfs", str(folder))

    def fill(free: int) -> None:
        with open(folder / ".filler", "wb", buffering=0) as filler:
            try:
                while True:
                    filler.write(b"\0" * BLOCK)
            except OSError as full:
                assert full.errno == errno.ENOSPC
            filler.truncate(os.fstat(filler.fileno()).st_size - free)
        disk = os.statvfs(folder)
        assert disk.f_bavail * disk.f_frsize == free

    return folder, fill


def page_of_blocks(blocks: int) -> str:
    """PAGE padded to 4 bytes short of `blocks` whole blocks, so that the
    insertion needs one block more."""
    text = PAGE.replace("end\n", "")
    padding = BLOCK * blocks - 4 - len(platform_bytes(text + "\nend\n"))
    return text + "x" * padding + "\nend\n"


# (operation, free bytes on the disk, page afterwards or None: intact).
FULL_DISKS = [
    pytest.param(patch, BLOCK, patched, id="room-for-the-longer-page-not-for-a-copy"),
    pytest.param(patch, 0, None, id="no-room-for-the-longer-page"),
    pytest.param(remove, 0, removed, id="removal-on-a-full-disk"),
]


@pytest.mark.parametrize(("operation", "free", "after"), FULL_DISKS)
def test_nearly_full_disk(installer: ModuleType, small_disk, capsys: pytest.CaptureFixture[str],
                          operation, free: int, after):
    folder, fill = small_disk
    path = folder / "index.html"
    page = page_of_blocks(3)
    write_text(path, page)
    original = path.read_bytes()
    fill(free)

    if after is None:
        operation(installer, path)
        assert capsys.readouterr().out == (
            "An error occurred: [Errno 28] No space left on device\n")
        assert path.read_bytes() == original
    else:
        operation(installer, path)
        assert capsys.readouterr().out == ""
        assert path.read_bytes() == platform_bytes(after(page))
    assert names_in(folder) == [".filler", "index.html"]
