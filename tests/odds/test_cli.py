"""`tessaly-odds` / `python -m tessaly_odds`: what it prints, how it marks
the best unit, the plot file, and how it refuses bad input."""

from __future__ import annotations

import errno
import os
import random
import signal
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

from tessaly_odds import Profile, best_base_unit, cli, profile, progress_bar

HOST_DIR = Path(__file__).parents[1] / "host"
SETTING = ["--balance", "100", "--goal", "50", "--max-loss", "100"]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def run_cli(capsys, *args: str) -> tuple[int, str, str]:
    code = cli.main(list(args))
    out, err = capsys.readouterr()
    return code, out, err


def row_of(out: str, unit: str) -> str:
    """The table row of `unit` (its first cell)."""
    rows = [line for line in out.splitlines() if line.split()[:1] == [unit]]
    assert len(rows) == 1, out
    return rows[0]


@pytest.fixture
def fake_estimates(monkeypatch):
    """Tessaly_Percentage replaced by a table of figures per base unit, with
    the engine's wait line, so that the estimate's pick can be set."""
    import Tessaly

    figures: dict[float, float] = {}

    def percentage(base_unit, initial_balance, goal, max_loss):
        print("Please wait while calculating the probability ...")
        return figures[base_unit]

    monkeypatch.setattr(Tessaly, "Tessaly_Percentage", percentage)
    return figures


def test_one_unit_exact_figures_and_seeded_estimate(capsys):
    import Tessaly

    random.seed(5)
    engine_figure = Tessaly.Tessaly_Percentage(1, 100, 50, 100)
    capsys.readouterr()
    exact = profile(1, 100, 50, 100)

    code, out, err = run_cli(capsys, *SETTING, "--units", "1", "--seed", "5")

    assert (code, err) == (0, "")
    row = row_of(out, "1")
    assert f"{exact.goal_percent:.4f} %" in row
    assert f"{exact.expected_result:+.2f}" in row
    assert f"{exact.expected_spins:.1f}" in row
    assert f"{engine_figure:.2f} %" in row
    assert "Please wait" not in out
    assert "95 % Wilson score" in out and "seed 5" in out
    assert "<-" not in out  # a single unit is not ranked


@pytest.mark.parametrize(
    "units, figures, picked, unrated",
    [
        pytest.param("0.5,1,2,5", {0.5: 60.0, 1: 61.0, 2: 62.0, 5: 59.0}, "2", [],
                     id="highest-figure"),
        pytest.param("0.5,1,2,5", {0.5: 61.0, 1: 61.0, 2: 55.0, 5: 55.0}, "0.5", [],
                     id="tie-goes-to-the-first"),
        pytest.param("1,60", {1: 40.0, 60: 99.0}, "1", ["60"], id="above-the-goal-rates-0"),
        pytest.param("200,300", {200: 0.0, 300: 0.0}, "200", ["200", "300"],
                     id="nothing-rated-gives-the-first"),
    ],
)
def test_several_units_mark_exact_best_and_estimates_pick(
        capsys, fake_estimates, units, figures, picked, unrated):
    fake_estimates.update(figures)
    candidates = [cli.parse_number(unit) for unit in units.split(",")]
    best, best_percent = best_base_unit(candidates, 100, 50, 100)

    code, out, err = run_cli(capsys, *SETTING, "--units", units)

    assert (code, err) == (0, "")
    assert "<- exact best" in row_of(out, cli.show(best))
    assert "<- estimate's pick" in row_of(out, picked)
    assert out.count("<- exact best") == out.count("<- estimate's pick") == 1
    assert f"Exact best: unit {cli.show(best)} ({cli.percent(best_percent)})" in out
    assert f"The estimate would pick: unit {picked} " in out
    for unit in unrated:
        assert "(rated 0: above the goal)" in row_of(out, unit)
    assert "Please wait" not in out


@pytest.mark.parametrize(
    "splits",
    [
        pytest.param("(1,2),(5,8)", id="two-pairs"),
        pytest.param("(1,2),(2,3),(4,5)", id="a-number-twice"),
    ],
)
def test_own_splits_exact_figures_and_no_estimate(capsys, splits):
    exact = profile(1, 100, 50, 100, splits)

    code, out, err = run_cli(capsys, *SETTING, "--units", "1", "--splits", splits)

    assert (code, err) == (0, "")
    assert f"{exact.goal_percent:.4f} %" in row_of(out, "1")
    assert "estimate" not in out.splitlines()[2]  # no estimate columns
    assert "always plays the simulator's 13 pairs" in out


@pytest.mark.parametrize("blank", [pytest.param("", id="empty"), pytest.param(" ", id="one-space")])
def test_blank_split_field_is_the_default_list(capsys, fake_estimates, blank):
    fake_estimates[1] = 60.0
    code, out, err = run_cli(capsys, *SETTING, "--units", "1", "--splits", blank)
    assert (code, err) == (0, "")
    assert "splits: the simulator's 13 pairs" in out
    assert "60.00 %" in row_of(out, "1")


def test_engine_unavailable_still_gives_the_exact_figures(capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "Tessaly", None)  # makes `import Tessaly` fail

    code, out, err = run_cli(capsys, *SETTING, "--units", "1,2")

    assert (code, err) == (0, "")
    assert f"{profile(2, 100, 50, 100).goal_percent:.4f} %" in row_of(out, "2")
    assert "Estimate: not run, since `import Tessaly` needs the host's modules" in out
    assert "estimate's pick" not in out


@pytest.mark.parametrize(
    "args, says",
    [
        pytest.param(["--goal", "abc"], "not a number: 'abc'", id="non-number"),
        pytest.param(["--max-loss", "-5"], "must not be negative", id="negative-amount"),
        pytest.param(["--balance", "nan"], "not a finite number", id="nan"),
        pytest.param(["--units", "1,,2"], "an empty entry", id="empty-unit"),
        pytest.param(["--units", "0"], "must be above 0", id="zero-unit"),
        pytest.param(["--units", "1,x"], "not a number: 'x'", id="unit-not-a-number"),
        pytest.param(["--units", "0.0001"], "unit 0.0001:", id="stake-rounds-to-zero"),
        pytest.param(["--budget", "1"], "allow it with --budget", id="over-the-budget"),
        pytest.param(["--budget", "1", "--max-seconds", "5"], "not allowed with argument",
                     id="two-limits"),
        pytest.param(["--budget", "-3"], "must be above 0", id="negative-budget"),
        pytest.param(["--seed", "x"], "not a whole number", id="seed-not-a-number"),
        pytest.param(["--splits", "(1,2"], 'argument --splits: the text ends before the split '
                     '"(1,2" is closed', id="unclosed-split"),
        pytest.param(["--splits", "(1,2,3)"], 'argument --splits: "(1,2,3)" holds 3 numbers: a '
                     "split is a pair of two numbers", id="split-of-three"),
        pytest.param(["--splits", "(1,2),(1,36)"],
                     'argument --splits: "(1,36)" is not a split of the table', id="not-neighbours"),
        pytest.param(["--splits", "(1,1)"], '"(1,1)" is not a split of the table',
                     id="one-number-twice"),
        pytest.param(["--table-limit", "-1"], "must not be negative", id="negative-table-limit"),
        pytest.param(["--max-seconds", "inf"], "must be a finite number of seconds",
                     id="infinite-time"),
        pytest.param(["--max-seconds", "0.000001"],
                     "above the limit of 1e-06 s; allow it with --max-seconds 1",
                     id="over-the-time-limit"),
        pytest.param(["--max-seconds", "0"], "must be above 0", id="no-time"),
        pytest.param(["--plot", "odds.jpg"], "must end in .png", id="plot-not-png"),
        pytest.param(["--colour", "red"], "unrecognized arguments", id="unknown-option"),
    ],
)
def test_bad_input_one_line_and_status_2(capsys, args, says):
    given = dict(zip(SETTING[::2], SETTING[1::2])) | {"--units": "1"}
    given |= dict(zip(args[::2], args[1::2]))
    argv = [part for pair in given.items() for part in pair]

    code, out, err = run_cli(capsys, *argv)

    assert code == 2
    assert out == ""
    assert err.count("\n") == 1 and err.startswith("tessaly-odds: error: ")
    assert says in err


def test_missing_option_one_line_and_status_2(capsys):
    code, out, err = run_cli(capsys, "--balance", "100", "--units", "1")
    assert (code, out) == (2, "")
    assert err == "tessaly-odds: error: the following arguments are required: --goal, --max-loss\n"


def test_plot_is_a_png(capsys, tmp_path):
    target = tmp_path / "odds.png"

    code, out, err = run_cli(capsys, *SETTING, "--units", "0.5,1,2,5", "--plot", str(target))

    assert (code, err) == (0, "")
    assert f"Plot written to {target}" in out
    assert target.read_bytes().startswith(PNG_SIGNATURE)


def test_plot_into_a_missing_folder_is_one_line(capsys, tmp_path):
    code, out, err = run_cli(capsys, *SETTING, "--units", "1",
                             "--plot", str(tmp_path / "no" / "odds.png"))
    assert code == 1
    assert err.count("\n") == 1 and "cannot write the plot" in err


BLOCK_MATPLOTLIB = """
import runpy, sys
class Blocker:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] == "matplotlib":
            raise ImportError("No module named 'matplotlib'")
sys.meta_path.insert(0, Blocker())
sys.argv = ["tessaly-odds"] + sys.argv[1:]
runpy.run_module("tessaly_odds", run_name="__main__", alter_sys=True)
"""


def test_plot_without_matplotlib_says_how_to_install(tmp_path):
    target = tmp_path / "odds.png"
    done = subprocess.run(
        [sys.executable, "-c", BLOCK_MATPLOTLIB, *SETTING, "--units", "1",
         "--plot", str(target)], capture_output=True, text=True, timeout=120)

    assert done.returncode == 2, done.stderr
    assert done.stdout == ""
    assert done.stderr.count("\n") == 1
    # Names what works from a wheel or a checkout, not a package the registry lacks.
    assert "pip install matplotlib" in done.stderr and 'pip install ".[plot]"' in done.stderr
    assert "tessaly[plot]" not in done.stderr
    assert not target.exists()


def console_script() -> str:
    name = "tessaly-odds.exe" if os.name == "nt" else "tessaly-odds"
    return str(Path(sysconfig.get_path("scripts")) / name)


@pytest.mark.parametrize(
    "command, host, estimate_line",
    [
        pytest.param([sys.executable, "-m", "tessaly_odds"], True,
                     "Estimate: Tessaly_Percentage", id="python-m-with-host"),
        pytest.param([console_script()], False,
                     "Estimate: not run, since `import Tessaly` needs", id="script-without-host"),
    ],
)
def test_both_commands_run(command, host, estimate_line):
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    if host:
        env["PYTHONPATH"] = str(HOST_DIR)
    done = subprocess.run([*command, *SETTING, "--units", "1", "--seed", "1"],
                          capture_output=True, text=True, env=env, timeout=120)

    assert (done.returncode, done.stderr) == (0, "")
    assert f"{profile(1, 100, 50, 100).goal_percent:.4f} %" in done.stdout
    assert estimate_line in done.stdout


def test_closed_output_pipe_ends_quietly():
    # The reader is gone before the command prints, as with `| head -0`.
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        done = subprocess.run(
            [sys.executable, "-m", "tessaly_odds", *SETTING, "--units", "1", "--splits", "(1,2)"],
            stdout=write_end, stderr=subprocess.PIPE, text=True, timeout=120)
    finally:
        os.close(write_end)
    assert (done.returncode, done.stderr) == (1, "")


class FailingOutput:
    """Standard output whose every write fails with `code`."""

    def __init__(self, code: int) -> None:
        self.code = code

    def write(self, text: str) -> int:
        raise OSError(self.code, os.strerror(self.code))

    def flush(self) -> None:
        pass


@pytest.mark.parametrize("code", [
    pytest.param(errno.ENOSPC, id="disk-full"),
    pytest.param(errno.EIO, id="device-error"),
] + ([] if sys.platform == "win32" else [
    # EINVAL means a closed pipe only on Windows.
    pytest.param(errno.EINVAL, id="invalid-argument-off-windows")]))
def test_other_output_failures_are_not_taken_for_a_closed_pipe(monkeypatch, code):
    monkeypatch.setattr(sys, "stdout", FailingOutput(code))
    with pytest.raises(OSError) as failure:
        cli.main([*SETTING, "--units", "1", "--splits", "(1,2)"])
    assert failure.value.errno == code


@pytest.mark.parametrize("terminal, quiet, drawn", [
    pytest.param(True, False, True, id="terminal"),
    pytest.param(True, True, False, id="terminal-quiet"),
    pytest.param(False, False, False, id="log-file"),
])
def test_progress_bar_only_on_a_terminal(capsys, monkeypatch, terminal, quiet, drawn):
    monkeypatch.setattr(progress_bar, "DELAY", 0.0)  # show it even for quick work
    monkeypatch.setattr(sys.stderr, "isatty", lambda: terminal, raising=False)

    code, out, err = run_cli(capsys, *SETTING, "--units", "0.5,1", *(["--quiet"] if quiet else []))

    assert code == 0 and "[" not in out
    if not drawn:
        assert err == ""
        return
    assert "exact odds [" in err and "estimates [" in err
    bars = err.split("\n")[:-1]
    assert len(bars) == 2 and err.endswith("\n")
    assert all(" 100 % " in bar.split("\r")[-1] for bar in bars)  # each finished in full


def test_interrupted_computation_exits_130(capsys, monkeypatch):
    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(cli, "profile", interrupted)

    code, out, err = run_cli(capsys, *SETTING, "--units", "1")

    assert (code, out) == (130, "")
    assert err == "tessaly-odds: interrupted\n"


@pytest.mark.skipif(os.name == "nt", reason="sends SIGINT")
def test_ctrl_c_during_a_long_computation():
    # Python leaves SIGINT ignored when it started ignored (a background job);
    # the child puts the default handler back.
    script = textwrap.dedent("""
        import signal, sys
        signal.signal(signal.SIGINT, signal.default_int_handler)
        sys.stderr.isatty = lambda: True  # the bar shows when the work is under way
        from tessaly_odds.cli import main
        sys.exit(main(sys.argv[1:]))
    """)
    # About 15 s on 15 cores, so that it is still running when the bar shows
    # a second in, on a machine of many more and faster cores too.
    with subprocess.Popen(
            [sys.executable, "-c", script, "--balance", "2000", "--goal", "1000",
             "--max-loss", "2000", "--units", "0.05", "--budget", str(10**15)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE) as child:
        try:
            shown = child.stderr.read(len(b"\rexact odds ["))  # the bar, after a second
            assert shown == b"\rexact odds [", shown
            child.send_signal(signal.SIGINT)
            out, err = child.communicate(timeout=30)
        finally:
            child.kill()
    assert child.returncode == 130, err
    assert out == b""
    assert b"Traceback" not in err
    assert err.endswith(b"\ntessaly-odds: interrupted" + os.linesep.encode())


# --- honest odds ------------------------------------------------------------

def test_units_that_cannot_be_played_are_flagged_and_never_the_best_unsaid(capsys):
    # Balance 10: unit 5 (a stake of 65 on 13 pairs) is the exact best by the
    # search's rule, which never looks at the balance; unit 0.5 (6.5) can be
    # played, within a loss limit cut to the balance.
    code, out, err = run_cli(capsys, "--balance", "10", "--goal", "50", "--max-loss", "100",
                             "--units", "0.5,5", "--splits", "")

    assert (code, err) == (0, "")
    assert "<- exact best" in row_of(out, "5")
    assert "(cannot be played as set: its base stake of 65 is above the balance of 10)" in \
        row_of(out, "5")
    assert "<- best with your money" in row_of(out, "0.5") and "cannot" not in row_of(out, "0.5")
    assert ("The loss limit of 100 is above the balance of 10: stakes beyond the balance would "
            "be refused, so no unit can be played as set.") in out
    assert ("Exact best: unit 5 (49.3791 %); it cannot be played as set: its base stake of 65 "
            "is above the balance of 10; the loss limit of 100 is above the balance of 10") in out
    covered = cli.percent(profile(0.5, 10, 50, 100).covered.goal_percent)
    assert f"Best with the money you have: unit 0.5 ({covered})." in out


def test_a_table_limit_marks_the_best_playable_unit(capsys):
    # At most 1 per split: unit 5 (5 per split) has the best chance by the
    # rules but cannot be placed; 1 is the best that can.
    code, out, err = run_cli(capsys, *SETTING, "--units", "1,5", "--table-limit", "1")
    assert (code, err) == (0, "")
    assert "<- exact best" in row_of(out, "5")
    assert "its stake per split of 5.0 is above the table's limit of 1" in row_of(out, "5")
    assert "<- best playable" in row_of(out, "1") and "<- best with your money" in row_of(out, "1")
    covered = profile(1, 100, 50, 100, table_limit=1).covered
    assert f"{cli.percent(covered.goal_percent)} {covered.expected_result:+.2f}" in \
        " ".join(row_of(out, "1").split())
    assert "before a spin above 1 per split" in out


@pytest.mark.parametrize("argv, covered_shown", [
    pytest.param(["--balance", "10", "--goal", "50", "--max-loss", "100"], True,
                 id="loss-limit-above-balance"),
    pytest.param([*SETTING, "--table-limit", "5"], True, id="table-limit"),
    pytest.param(SETTING, False, id="neither"),
    pytest.param(["--balance", "10", "--goal", "50", "--max-loss", "10"], False,
                 id="loss-limit-equal-to-balance"),
])
def test_covered_chance_shown_only_where_it_can_differ(capsys, argv, covered_shown):
    code, out, err = run_cli(capsys, *argv, "--units", "0.2,0.5")
    assert (code, err) == (0, "")
    assert ("covered chance" in out) == covered_shown
    assert ("Best with the money you have: unit" in out) == covered_shown


def test_no_unit_within_the_balance_is_said(capsys):
    code, out, err = run_cli(capsys, "--balance", "10", "--goal", "50", "--max-loss", "100",
                             "--units", "1,2")
    assert (code, err) == (0, "")
    assert "No unit can be played with the money you have" in out
    assert "<- best with your money" not in out


def test_a_single_unit_rated_0_gets_its_reasons(capsys):
    code, out, err = run_cli(capsys, "--balance", "300", "--goal", "50", "--max-loss", "100",
                             "--units", "200", "--splits", "(1,2)")
    assert (code, err) == (0, "")
    row = row_of(out, "200")
    assert "(rated 0: above the goal)" in row
    assert ("(cannot be played as set: its base stake of 200 is above the loss limit of 100: "
            "the run ends before its first spin)") in row


@pytest.mark.parametrize("value, shown", [
    pytest.param(0.0, "0.0000 %", id="zero"),
    pytest.param(3.2e-7, "3.2e-07 %", id="tiny"),
    pytest.param(0.00004, "4.0e-05 %", id="below-the-last-place"),
    pytest.param(0.00005, "0.0001 %", id="at-the-last-place"),
    pytest.param(48.66029296998745, "48.6603 %", id="typical"),
    pytest.param(99.99999, "100 - 1.0e-05 %", id="just-below-100"),
    pytest.param(100.0, "100.0000 %", id="certain"),
])
def test_chances_that_are_not_0_or_100_never_print_as_such(value, shown):
    assert cli.percent(value) == shown


def test_tiny_chance_in_the_table(capsys, monkeypatch):
    tiny = Profile(3.2e-7, 100 - 3.2e-7, 99.0, -1.0, 5.0)
    monkeypatch.setattr(cli, "profile", lambda *args, **kwargs: tiny)
    code, out, err = run_cli(capsys, *SETTING, "--units", "1", "--splits", "(1,2)")
    assert code == 0
    assert "3.2e-07 %" in row_of(out, "1")


def load_stand_in_table():
    """The demo's stand-in table, whose click on a split refuses one that is
    not on the layout, as a real table does."""
    import importlib.util
    path = Path(__file__).parents[2] / "demo" / "host" / "Rotavio.py"
    spec = importlib.util.spec_from_file_location("stand_in_table", path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[spec.name] = module  # its dataclasses look their module up
    try:
        spec.loader.exec_module(module)
    finally:
        del sys.modules[spec.name]
    return module


def test_split_refusals_are_the_stand_in_tables_for_every_pair():
    from tessaly_odds._splits import check_layout

    table = load_stand_in_table()
    for n in range(37):
        for m in range(37):
            try:
                table.is_split(n, m) or table.click_on_cheval("casino", "table", n, m)
                expected = None
            except ValueError as refusal:
                expected = str(refusal)
            try:
                check_layout([(n, m)])
                got = None
            except ValueError as refusal:
                got = str(refusal)
            assert got == expected, (n, m)


# --- conventions --------------------------------------------------------------

def test_version_from_the_package_metadata(capsys):
    import importlib.metadata

    import tessaly_odds

    with pytest.raises(SystemExit) as done:
        cli.main(["--version"])
    out, err = capsys.readouterr()
    assert done.value.code == 0
    assert out == f"tessaly-odds {importlib.metadata.version('tessaly')}\n"
    assert tessaly_odds.__version__ == importlib.metadata.version("tessaly")


def test_slow_modules_are_imported_only_when_used():
    import subprocess
    import sys

    # The metadata for the version, the parser and dataclasses for the split
    # text's check: each takes longer to import than the package itself.
    script = ("import sys, tessaly_odds\n"
              "slow = ('importlib.metadata', 'ast', 'dataclasses')\n"
              "before = any(name in sys.modules for name in slow)\n"
              "assert tessaly_odds.check_split_text('(1,2)') == [(1, 2)]\n"
              "version = tessaly_odds.__version__\n"
              "import importlib.metadata\n"
              "assert version == importlib.metadata.version('tessaly'), version\n"
              "try:\n"
              "    tessaly_odds.no_such_name\n"
              "except AttributeError as error:\n"
              "    print(before, error)\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True)
    assert done.stdout == "False module 'tessaly_odds' has no attribute 'no_such_name'\n"


def test_json_holds_every_figure_of_the_table(capsys, fake_estimates, tmp_path):
    import json

    fake_estimates.update({0.5: 49.0, 5: 48.0, 20: 0.0})
    code, out, err = run_cli(capsys, "--balance", "10", "--goal", "50", "--max-loss", "100",
                             "--units", "0.5,5,20", "--json", "--plot", str(tmp_path / "o.png"))

    assert (code, err) == (0, "")
    document = json.loads(out)
    assert document["settings"] == {"balance": 10, "goal": 50, "max_loss": 100, "splits": None,
                                    "seed": None, "tolerance": None, "table_limit": None}
    units = {entry["unit"]: entry for entry in document["units"]}
    for unit in (0.5, 5, 20):
        exact = profile(unit, 10, 50, 100)
        assert units[unit]["exact"] == {field: getattr(exact, field) for field in (
            "goal_percent", "loss_percent", "expected_balance", "expected_result",
            "expected_spins")}
        assert units[unit]["covered"] == exact.covered._asdict()
        assert units[unit]["unplayable"] == exact.unplayable
        assert units[unit]["error_bound"] == exact.error_bound._asdict()
        assert units[unit]["estimate"]["percent"] == fake_estimates[unit]
    assert units[20]["rated_0"] == "above the balance" and units[20]["rating"] == 0.0
    assert units[0.5]["unplayable"].startswith("the loss limit of 100 is above the balance")
    assert units[5]["unplayable"].startswith("its base")
    assert units[0.5]["covered"]["goal_percent"] == profile(0.5, 10, 50, 10).goal_percent
    # Every unit is flagged (the loss limit is above the balance): the covered
    # chance picks among those whose stake the balance holds, 0.5 alone.
    assert (document["exact_best"], document["best_playable"], document["best_covered"],
            document["estimate_pick"]) == (5, None, 0.5, 0.5)
    assert document["plot"] == str(tmp_path / "o.png")
    assert (tmp_path / "o.png").read_bytes().startswith(PNG_SIGNATURE)


def test_running_out_of_memory_is_one_line_not_a_traceback(capsys, monkeypatch):
    def exhausted(*args, **kwargs):
        raise MemoryError

    monkeypatch.setattr(cli, "profile", exhausted)
    code, out, err = run_cli(capsys, *SETTING, "--units", "1")
    assert (code, out) == (1, "")
    assert err.count("\n") == 1 and err.startswith("tessaly-odds: error: out of memory")


def test_plot_draws_each_unit_apart_on_a_chance_axis_from_0(tmp_path, monkeypatch):
    from matplotlib.figure import Figure

    from tessaly_odds.plot import PlotPoint, write_plot
    from tessaly_odds.sampled_estimate import Estimate

    drawn = []
    monkeypatch.setattr(Figure, "savefig", lambda figure, *args, **kwargs: drawn.append(figure))
    points = [PlotPoint(0.5, 48.9, -12.8, Estimate(49.5, 48.5, 50.4)),
              PlotPoint(1.0, 48.7, -8.6, None),
              PlotPoint(5.0, 49.4, -3.0, Estimate(49.1, 48.2, 50.1), playable=False)]

    write_plot(tmp_path / "odds.png", points, "title", best_unit=5.0)

    chance_axes, result_axes = drawn[0].axes
    assert chance_axes.get_ylim()[0] == 0.0
    exact = [line for line in chance_axes.get_lines()
             if line.get_marker() == "o" and len(line.get_xdata())]
    # One point per unit, each in its own slot, nothing joining them.
    assert [(line.get_xdata()[0], line.get_ydata()[0]) for line in exact] == \
        [(0, 48.9), (1, 48.7), (2, 49.4)]
    assert [line.get_markerfacecolor() for line in exact][2] == "white"  # cannot be played
    (estimates,) = [line for line in chance_axes.get_lines()
                    if line.get_marker() == "s" and len(line.get_xdata())]
    assert estimates.get_linestyle() == "None"
    # The estimates stand in the slots of the units where they ran, 0.5 and 5.
    assert [round(x) for x in estimates.get_xdata()] == [0, 2]
    assert [bar.get_height() for bars in result_axes.containers for bar in bars] == \
        [-12.8, -8.6, -3.0]
    assert [tick.get_text() for tick in result_axes.get_xticklabels()] == ["0.5", "1", "5"]


def test_plot_marks_the_covered_chance(tmp_path, monkeypatch):
    from matplotlib.figure import Figure

    from tessaly_odds.plot import PlotPoint, write_plot

    drawn = []
    monkeypatch.setattr(Figure, "savefig", lambda figure, *args, **kwargs: drawn.append(figure))
    points = [PlotPoint(0.2, 46.1, -20.4, None, False, covered_percent=4.4),
              PlotPoint(0.5, 48.9, -12.8, None, False, covered_percent=3.7)]

    write_plot(tmp_path / "odds.png", points, "title")

    chance_axes = drawn[0].axes[0]
    (covered,) = [line for line in chance_axes.get_lines()
                  if line.get_marker() == "D" and len(line.get_xdata())]
    assert list(covered.get_ydata()) == [4.4, 3.7]
    assert [round(x) for x in covered.get_xdata()] == [0, 1]  # in the units' own slots
    assert "chance with the money and table you have" in \
        chance_axes.get_legend_handles_labels()[1]
