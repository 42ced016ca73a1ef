"""How many threads the exact computation may use: the processors this
process may run on (its CPU set), held to the cgroup's CPU quota where one
applies (a container limited to two cores gets two threads, not one per core
of the machine).

The package asks `process_threads`, which settles the count once per
process: reading the cgroup files takes longer than a whole small exact
computation.  Only Linux has cgroups; elsewhere (Windows, macOS) no file is
looked for.
"""

from __future__ import annotations

import os
import sys
from collections.abc import Callable
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from pathlib import Path

_CGROUP_ROOT = "/sys/fs/cgroup"
_PROC_CGROUP = "/proc/self/cgroup"
_HAS_CGROUPS = sys.platform.startswith("linux")


def _allowed_cpus() -> int:
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return max(1, os.cpu_count() or 1)


def _read(path: Path) -> str | None:
    try:
        return path.read_text(encoding="ascii")
    except (OSError, UnicodeDecodeError):
        return None


def _quota(text: str | None) -> float | None:
    """cgroup v2 cpu.max ("max 100000" or "200000 100000"): the quota in CPUs."""
    if text is None:
        return None
    parts = text.split()
    if len(parts) != 2 or parts[0] == "max":
        return None
    try:
        quota, period = int(parts[0]), int(parts[1])
    except ValueError:
        return None
    return quota / period if quota > 0 and period > 0 else None


def _v1_quota(folder: Path) -> float | None:
    """cgroup v1: cpu.cfs_quota_us over cpu.cfs_period_us (-1: none)."""
    quota, period = _read(folder / "cpu.cfs_quota_us"), _read(folder / "cpu.cfs_period_us")
    if quota is None or period is None:
        return None
    return _quota(f"{quota.strip()} {period.strip()}")


def _v2_quota(folder: Path) -> float | None:
    return _quota(_read(folder / "cpu.max"))


def _mounts(root: Path, hierarchy: str, controllers: str
            ) -> tuple[Path | None, Callable[[Path], float | None] | None]:
    """(folder where this hierarchy is mounted, reader of a folder's quota)."""
    if hierarchy == "0" and controllers == "":
        # cgroup v2: at the root, or beside v1 under "unified".
        unified = root / "unified"
        return (unified if unified.is_dir() and not (root / "cgroup.controllers").exists()
                else root), _v2_quota
    if "cpu" in controllers.split(","):
        for name in (controllers, "cpu", "cpu,cpuacct"):
            if (root / name).is_dir():
                return root / name, _v1_quota
    return None, None


def cgroup_cpu_limit(root: Path | str = _CGROUP_ROOT,
                     proc_cgroup: Path | str = _PROC_CGROUP) -> float | None:
    """The tightest CPU quota of this process's cgroup and its parents, in
    CPUs, or None when none applies or none can be read."""
    # Imported here, like the files read, only where a count is worked out.
    from pathlib import Path

    root = Path(root)
    limits = []
    for line in (_read(Path(proc_cgroup)) or "").splitlines():
        hierarchy, _, rest = line.partition(":")
        controllers, _, path = rest.partition(":")
        base, quota_of = _mounts(root, hierarchy, controllers)
        if base is None or quota_of is None:
            continue
        folder = base / path.strip().lstrip("/")
        while True:
            limit = quota_of(folder)
            if limit is not None:
                limits.append(limit)
            if folder == base or base not in folder.parents:
                break
            folder = folder.parent
    return min(limits) if limits else None


def available_threads(root: Path | str = _CGROUP_ROOT,
                      proc_cgroup: Path | str = _PROC_CGROUP) -> int:
    """Threads worth starting: the CPUs this process may use, at most its
    cgroup's quota rounded up, and at least one."""
    cpus = _allowed_cpus()
    limit = cgroup_cpu_limit(root, proc_cgroup)
    if limit is not None:
        cpus = min(cpus, max(1, -int(-limit // 1)))  # the quota rounded up
    return cpus


_settled: int | None = None


def process_threads() -> int:
    """`available_threads` of this process, worked out at the first call and
    kept; without cgroups (off Linux) the CPUs the process may use."""
    global _settled
    if _settled is None:
        _settled = available_threads() if _HAS_CGROUPS else _allowed_cpus()
    return _settled
