"""The threads of the exact computation follow the CPU set and the cgroup's
CPU quota, read from a fake cgroup tree here."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

import tessaly_odds
from tessaly_odds import _core, _cpus
from tessaly_odds._splits import wheel_of

V2 = "0::/user.slice/app.scope\n"
V1 = "4:memory:/job\n3:cpu,cpuacct:/job/worker\n2:cpuset:/\n"


def fake_tree(tmp_path: Path, proc_cgroup: str, files: dict[str, str]) -> tuple[Path, Path]:
    root = tmp_path / "cgroup"
    root.mkdir()
    (root / "cgroup.controllers").write_text("cpu memory\n")
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    proc = tmp_path / "proc_self_cgroup"
    proc.write_text(proc_cgroup)
    return root, proc


@pytest.mark.parametrize("proc_cgroup, files, limit", [
    pytest.param(V2, {"user.slice/app.scope/cpu.max": "200000 100000\n"}, 2.0, id="v2-two-cpus"),
    pytest.param(V2, {"user.slice/app.scope/cpu.max": "150000 100000\n"}, 1.5, id="v2-fraction"),
    pytest.param(V2, {"user.slice/app.scope/cpu.max": "max 100000\n"}, None, id="v2-no-quota"),
    pytest.param(V2, {"user.slice/app.scope/cpu.max": "max 100000\n",
                      "user.slice/cpu.max": "300000 100000\n"}, 3.0, id="v2-parent-quota"),
    pytest.param(V2, {"user.slice/app.scope/cpu.max": "400000 100000\n",
                      "user.slice/cpu.max": "800000 100000\n"}, 4.0, id="v2-tightest-wins"),
    pytest.param(V2, {"user.slice/app.scope/cpu.max": "garbage\n"}, None, id="v2-unreadable"),
    pytest.param(V2, {}, None, id="v2-no-file"),
    pytest.param(V1, {"cpu,cpuacct/job/worker/cpu.cfs_quota_us": "50000\n",
                      "cpu,cpuacct/job/worker/cpu.cfs_period_us": "100000\n"}, 0.5,
                 id="v1-half-a-cpu"),
    pytest.param(V1, {"cpu,cpuacct/job/worker/cpu.cfs_quota_us": "-1\n",
                      "cpu,cpuacct/job/worker/cpu.cfs_period_us": "100000\n"}, None,
                 id="v1-no-quota"),
    pytest.param("", {}, None, id="no-cgroup-at-all"),
])
def test_cgroup_cpu_limit(tmp_path, proc_cgroup, files, limit):
    root, proc = fake_tree(tmp_path, proc_cgroup, files)
    assert _cpus.cgroup_cpu_limit(root, proc) == limit


@pytest.mark.parametrize("cpu_set, quota, threads", [
    pytest.param(range(15), "200000 100000\n", 2, id="quota-below-the-cpu-set"),
    pytest.param(range(15), "150000 100000\n", 2, id="fraction-rounded-up"),
    pytest.param(range(15), "10000 100000\n", 1, id="at-least-one"),
    pytest.param({3, 7}, "800000 100000\n", 2, id="cpu-set-below-the-quota"),
    pytest.param({3, 7, 9}, "max 100000\n", 3, id="cpu-set-alone"),
])
def test_available_threads(tmp_path, monkeypatch, cpu_set, quota, threads):
    root, proc = fake_tree(tmp_path, V2, {"user.slice/app.scope/cpu.max": quota})
    monkeypatch.setattr(os, "sched_getaffinity", lambda pid: set(cpu_set), raising=False)
    assert _cpus.available_threads(root, proc) == threads


def test_without_a_cpu_set_the_cpu_count_counts(tmp_path, monkeypatch):
    root, proc = fake_tree(tmp_path, "", {})
    monkeypatch.delattr(os, "sched_getaffinity", raising=False)
    monkeypatch.setattr(os, "cpu_count", lambda: 6)
    assert _cpus.available_threads(root, proc) == 6


@pytest.mark.parametrize("has_cgroups, threads", [
    pytest.param(True, 2, id="linux-reads-the-quota"),
    pytest.param(False, 5, id="elsewhere-no-file-is-read"),
])
def test_the_process_count_is_settled_once(tmp_path, monkeypatch, has_cgroups, threads):
    root, proc = fake_tree(tmp_path, V2, {"user.slice/app.scope/cpu.max": "200000 100000\n"})
    monkeypatch.setattr(_cpus.available_threads, "__defaults__", (root, proc))
    monkeypatch.setattr(_cpus, "_HAS_CGROUPS", has_cgroups)
    monkeypatch.setattr(_cpus, "_settled", None)
    monkeypatch.setattr(os, "sched_getaffinity", lambda pid: set(range(5)), raising=False)
    reads = []
    read = _cpus._read
    monkeypatch.setattr(_cpus, "_read", lambda path: reads.append(path) or read(path))
    assert _cpus.process_threads() == threads
    assert bool(reads) == has_cgroups
    first_reads = list(reads)
    assert [_cpus.process_threads() for _ in range(2)] == [threads] * 2
    assert reads == first_reads  # nothing read again


def test_the_package_passes_the_threads_to_the_core(monkeypatch):
    seen = []
    solve = _core.solve

    def recording_solve(*args, **options):
        seen.append(options.get("threads"))
        return solve(*args, **options)

    monkeypatch.setattr(tessaly_odds, "process_threads", lambda: 3)
    monkeypatch.setattr(_core, "solve", recording_solve)
    tessaly_odds.profile(1, 100, 50, 100)
    tessaly_odds.best_base_unit([1, 2], 100, 50, 100)
    assert seen == [3, 3]


@pytest.mark.parametrize("threads", [-1, 5000])
def test_the_core_refuses_a_bad_thread_count(threads):
    with pytest.raises(ValueError, match="threads"):
        _core.solve([1], 100, 50, 100, 13, (11, 26), None, threads=threads)


def figures_on(threads, units):
    n_splits, pockets = wheel_of(None)
    outcomes = _core.solve(units, 500, 100, 500, n_splits, pockets, None, threads=threads)
    return [[value.hex() for value in outcome[:4]] for outcome in outcomes]


@pytest.mark.parametrize("units", [
    # 1000 highs: more results than may wait to be combined, on every count
    # of threads here, so that their places are taken again and again.
    pytest.param([0.1], id="one-unit"),
    # The highs of one unit after those of the other, combined unit by unit.
    pytest.param([0.1, 0.2], id="two-units"),
])
@pytest.mark.parametrize("threads", [2, 3, 15])
def test_every_thread_count_gives_the_same_bits(units, threads):
    assert figures_on(threads, units) == figures_on(1, units)
