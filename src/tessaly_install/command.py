"""The `tessaly-install` command: the installer's four insertions on the host
files of a folder, one report line per file.

Exit status: 0 when both files hold the patch (made now or before), 1 when a
file could not be patched, 2 for a folder that does not exist, 130 after
Ctrl-C.
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Sequence
from typing import TYPE_CHECKING, NamedTuple

if TYPE_CHECKING:
    from _typeshed import SupportsWrite

from tessaly_install import _patch

EXIT_NOT_PATCHED = 1
EXIT_BAD_INPUT = 2
EXIT_INTERRUPTED = 130


class FileReport(NamedTuple):
    path: str
    inserted: int        # insertions made now
    already_there: int   # insertions found made before
    problems: list[str]  # why an insertion could not be made

    @property
    def patched(self) -> bool:
        return not self.problems

    def line(self) -> str:
        if not self.problems:
            state = "patched" if self.inserted else "already patched"
            return f"{self.path}: {state}"
        state = "partly patched" if self.inserted or self.already_there else "not patched"
        return f"{self.path}: {state}: {'; '.join(self.problems)}"


def patch_folder(folder: str) -> list[FileReport]:
    """Patches index.html and scripts.js in `folder`; one report per file,
    the page first."""
    reports: dict[str, FileReport] = {}
    for path, outcome, detail in _patch.patch_folder(os.fspath(folder)):
        report = reports.setdefault(path, FileReport(path, 0, 0, []))
        if outcome == "inserted":
            report = report._replace(inserted=report.inserted + 1)
        elif outcome == "already there":
            report = report._replace(already_there=report.already_there + 1)
        elif detail not in report.problems:  # a missing file fails both of its insertions
            report.problems.append(detail or outcome)
        reports[path] = report
    return list(reports.values())


def _write(text: str, stream: SupportsWrite[str]) -> None:
    """Writes `text` in a form any output encoding takes: what the stream's
    encoding cannot hold (a folder name in another alphabet, the bytes of a
    name that is no text in the file system's encoding) goes out as
    backslash escapes instead of ending the command in a traceback."""
    try:
        stream.write(text)
    except UnicodeEncodeError:
        encoding = getattr(stream, "encoding", None) or "ascii"
        stream.write(text.encode(encoding, "backslashreplace").decode(encoding, "replace"))


def _say(line: str, stream: SupportsWrite[str] | None = None) -> None:
    _write(line + "\n", sys.stdout if stream is None else stream)


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # type: ignore[override]
        self.exit(EXIT_BAD_INPUT, f"{self.prog}: error: {message}\n")

    def _print_message(self, message: str, file: SupportsWrite[str] | None = None) -> None:
        if message:
            _write(message, file or sys.stderr)


def installed_version() -> str:
    """The installed distribution's version, from its metadata ("unknown"
    where a frozen host left the metadata behind)."""
    import importlib.metadata

    try:
        return importlib.metadata.version("tessaly")
    except importlib.metadata.PackageNotFoundError:
        return "unknown"


def main(argv: Sequence[str] | None = None, prog: str = "tessaly-install") -> int:
    parser = _Parser(
        prog=prog,
        description="Put the Tessaly strategy into a host's index.html and scripts.js, as "
                    "importing Add_strategy_Tessaly does at the host's start. Insertions "
                    "already made are skipped.",
        epilog="Exit status: 0 when both files are patched, 1 when a file could not be "
               "patched, 2 for a folder that does not exist.")
    parser.add_argument("--version", action="version",
                        version=f"%(prog)s {installed_version()}")
    parser.add_argument("folder", metavar="PATH",
                        help="the folder that holds the host's index.html and scripts.js")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.folder):
        _say(f"{prog}: error: not a folder: {args.folder!r}", sys.stderr)
        return EXIT_BAD_INPUT
    try:
        reports = patch_folder(args.folder)
    except KeyboardInterrupt:
        _say(f"{prog}: interrupted", sys.stderr)
        return EXIT_INTERRUPTED
    for report in reports:
        _say(report.line())
    return 0 if all(report.patched for report in reports) else EXIT_NOT_PATCHED
