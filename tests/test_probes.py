"""A missing test probe: skipped with its reason outside CI, a failed run
under CI (tests/probes.py)."""

from __future__ import annotations

import pytest

import probes


@pytest.fixture
def missing_probe(monkeypatch):
    monkeypatch.setitem(probes.BUILT_BY, "no_such_probe", "built by nothing")
    return "no_such_probe"


def test_a_missing_probe_skips_outside_ci(missing_probe, monkeypatch):
    monkeypatch.delenv("CI", raising=False)
    with pytest.raises(pytest.skip.Exception, match="no_such_probe is missing: built by nothing"):
        probes.import_probe(missing_probe)


def test_a_missing_probe_fails_under_ci(missing_probe, monkeypatch):
    monkeypatch.setenv("CI", "true")
    with pytest.raises(ImportError, match="under CI a missing probe fails the run"):
        probes.import_probe(missing_probe)


def test_a_built_probe_is_the_module():
    assert probes.import_probe("pyutil_probe").__name__ == "pyutil_probe"
