"""Form data file, split-list text and the wait for fresh data."""

from __future__ import annotations

import json
import os
import threading
import time
import traceback
from pathlib import Path

import pytest

import Tessaly
from doubles.live_support import ARG_NAMES, DEFAULT_SPLITS, run_args
from doubles.recording_host import Host
from engine.interrupting import interrupt_after_first_line


class StopRun(Exception):
    pass


@pytest.fixture
def form_file(tmp_path, monkeypatch):
    """The form data file under a private APPDATA (the folder is not created)."""
    monkeypatch.setenv("APPDATA", str(tmp_path))
    return tmp_path / "Quorvane_Roulette" / "form_data.txt"


def write_form(path: Path, content) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(content if isinstance(content, str) else json.dumps(content))


def clicked_splits(monkeypatch, number=0):
    """The splits one fresh placement clicks, in order (the run stops right after)."""
    host = Host()

    def stop(*_args):
        raise StopRun

    with monkeypatch.context() as patch:
        host.bind(patch, Tessaly)
        patch.setattr(host.Rotavio, "bet_time_closed", stop)
        args = run_args(number=number, base_unit=1.0)
        with pytest.raises(StopRun):
            Tessaly.Tessaly_Strategy(*[args[n] for n in ARG_NAMES])
    return [tuple(v for _t, v in args[1][2:]) for args in host.calls("click_on_cheval")]


@pytest.mark.parametrize("field, splits", [
    ("(1,2),(5,8),(23,24)", [(1, 2), (5, 8), (23, 24)]),
    (" ( 1 , 2 ) , (5 ,8),(23, 24) , ", [(1, 2), (5, 8), (23, 24)]),
    ("[17,18],(0,3)", [(17, 18), (0, 3)]),
    ("", DEFAULT_SPLITS),
    (" ", DEFAULT_SPLITS),
    (None, DEFAULT_SPLITS),
    (False, DEFAULT_SPLITS),
    (0, DEFAULT_SPLITS),
], ids=["pairs", "spaces-and-trailing-comma", "brackets", "empty-text", "one-space", "null",
        "false", "zero"])
def test_split_list_from_form_data(monkeypatch, form_file, field, splits):
    write_form(form_file, {"Tessaly": field, "other": 1})
    assert clicked_splits(monkeypatch) == splits
    assert form_file.stat().st_size == 0


def test_missing_member_gives_the_default_list(monkeypatch, form_file):
    write_form(form_file, {"strategy": "Tessaly"})
    assert clicked_splits(monkeypatch, number=0.0) == DEFAULT_SPLITS


@pytest.mark.parametrize("field, error", [
    ("  ", ZeroDivisionError),             # a list without splits
    ("1,2", TypeError),                    # two bare numbers, not one split
    ("(1,2)(3,4)", ValueError),            # no comma between groups
    ("(1,2),(3,4", SyntaxError),           # group not closed
    ("__import__('os').getcwd()", ValueError),  # parsed as a literal, never run
], ids=["two-spaces", "bare-numbers", "missing-comma", "unclosed", "code"])
def test_split_text_errors(monkeypatch, form_file, field, error):
    write_form(form_file, {"Tessaly": field})
    host = Host()
    with monkeypatch.context() as patch:
        host.bind(patch, Tessaly)
        args = run_args(number=0)
        with pytest.raises(error):
            Tessaly.Tessaly_Strategy(*[args[n] for n in ARG_NAMES])
    assert "click_on_cheval" not in host.names()


@pytest.mark.parametrize("content, error", [
    ("{not json", json.JSONDecodeError),
    ("[1, 2]", AttributeError),
], ids=["bad-json", "not-an-object"])
def test_form_data_errors_end_the_run_before_it_starts(monkeypatch, form_file, content, error):
    write_form(form_file, content)
    host = Host()
    with monkeypatch.context() as patch:
        host.bind(patch, Tessaly)
        args = run_args(number=0)
        with pytest.raises(error) as raised:
            Tessaly.Tessaly_Strategy(*[args[n] for n in ARG_NAMES])
    assert host.trace == []
    entries = [frame.name for frame in traceback.extract_tb(raised.tb)]
    engine_entries = [name for name in entries if name.startswith("Tessaly.")]
    expected = {json.JSONDecodeError: ["Tessaly.Tessaly_Strategy", "Tessaly.read_data_from_file"],
                AttributeError: ["Tessaly.Tessaly_Strategy", "Tessaly.process_data"]}[error]
    assert engine_entries == expected
    if error is json.JSONDecodeError:
        assert form_file.read_text() == content  # failed in the first read: not emptied


def test_missing_file_is_an_error_and_is_not_created(monkeypatch, form_file):
    with pytest.raises(FileNotFoundError):
        clicked_splits(monkeypatch)
    assert form_file.parent.is_dir()
    assert not form_file.exists()


def test_appdata_not_set(monkeypatch, form_file):
    monkeypatch.delenv("APPDATA")
    with pytest.raises(KeyError):
        clicked_splits(monkeypatch)


def test_list_given_directly_touches_no_file(monkeypatch, form_file):
    monkeypatch.delenv("APPDATA")
    assert clicked_splits(monkeypatch, number=[(4, 7), (5, 8)]) == [(4, 7), (5, 8)]
    assert not form_file.parent.exists()


def test_wait_ends_when_another_thread_writes(monkeypatch, form_file):
    write_form(form_file, "")
    content = json.dumps({"Tessaly": "(0,3)"})

    # Set while the writer tries to swap its copy in (see the Windows read below).
    swapping = threading.Event()
    writer_failed = []

    def replace_form(text):
        # write aside, then swap in: the wait never sees a half-written file
        write_form(form_file.with_suffix(".new"), text)
        give_up = time.monotonic() + 60
        swapping.set()
        try:
            while True:
                try:
                    os.replace(form_file.with_suffix(".new"), form_file)
                    return
                except PermissionError:
                    # Windows: no file takes the name of one that is open, and
                    # the wait has the file open while it reads it.  Try again.
                    if time.monotonic() > give_up:
                        raise
                    time.sleep(0.001)
        finally:
            swapping.clear()

    written = {}

    def host_writes():
        time.sleep(0.2)
        replace_form("null")  # read as no data: the wait goes on
        time.sleep(0.1)
        # much interpreter work and many system calls, each needing the GIL back
        for _ in range(200):
            json.loads(json.dumps({"n": list(range(100))}))
            os.stat(form_file.parent)
        replace_form(content)
        written["at"] = time.monotonic()

    def host_writes_or_records_failure():
        try:
            host_writes()
        except BaseException as error:  # the wait below must not outlive the writer
            writer_failed.append(error)
            raise

    if os.name == "nt":
        # Windows refuses an open while a rename onto the file is under way, so
        # a swap can make the engine's read fail for a moment with
        # PermissionError, which the engine passes on as the rules have it.
        # Here such a moment reads as no data and the wait goes on; the wait
        # itself stays the engine's.  While the writer is swapping, a read
        # first steps aside for a moment: under a slow file system (wine) the
        # wait's back-to-back reads can otherwise hold the file open so much
        # of the time that the swap keeps being refused.  A writer that gave
        # up ends the wait with its error instead of leaving it waiting.
        engine_read = Tessaly.read_data_from_file

        def read_between_swaps(path):
            if writer_failed:
                raise writer_failed[0]
            if swapping.is_set():
                time.sleep(0.001)
            try:
                return engine_read(path)
            except PermissionError:
                return None

        monkeypatch.setattr(Tessaly, "read_data_from_file", read_between_swaps)

    writer = threading.Thread(target=host_writes_or_records_failure)
    started = time.monotonic()
    writer.start()
    try:
        assert clicked_splits(monkeypatch) == [(0, 3)]
    finally:
        writer.join()
    ended = time.monotonic()
    # The writer got the GIL while the engine waited: on an idle machine the
    # whole takes about 0.3 s, on a loaded one it took 6.9 s; a wait that kept
    # the GIL to itself would starve the writer for good.  So the bound is
    # generous, and a failure says where the time went.
    assert ended - started < 60, (
        f"the wait took {ended - started:.1f} s: the writer's last write came "
        f"{written['at'] - started:.1f} s after the start, the wait ended "
        f"{ended - written['at']:.2f} s after that write")
    assert form_file.read_text() == content  # emptied before the wait, not after


def test_ctrl_c_ends_the_wait(tmp_path):
    folder = tmp_path / "Quorvane_Roulette"
    folder.mkdir()
    (folder / "form_data.txt").write_text("")
    first, rest, _ = interrupt_after_first_line("""
        import Tessaly
        print("waiting", flush=True)
        try:
            Tessaly.Tessaly_Strategy(1, 2, 3, 1, 100, 50, 100, 0, "a", "v", False)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
    """, timeout=10, env={"APPDATA": str(tmp_path)})
    assert first.strip() == "waiting"
    assert rest.strip() == "interrupted"


# --------------------------------------------------- the two module functions

def test_read_data_from_file_of_an_empty_file_opens_nothing(monkeypatch, tmp_path):
    path = tmp_path / "form_data.txt"
    path.write_text("")
    opened = []
    monkeypatch.setattr(Tessaly, "open", lambda *a, **k: opened.append(a), raising=False)
    assert Tessaly.read_data_from_file(str(path)) is None
    assert opened == []


def test_read_data_from_file_uses_the_default_encoding_and_closes(monkeypatch, tmp_path):
    path = tmp_path / "form_data.txt"
    path.write_text('{"Tessaly": "(1,2)"}')
    files = []

    def recording_open(*args, **kwargs):
        files.append((args, kwargs, open(*args, **kwargs)))
        return files[-1][2]

    monkeypatch.setattr(Tessaly, "open", recording_open, raising=False)
    assert Tessaly.read_data_from_file(str(path)) == {"Tessaly": "(1,2)"}
    path.write_text('{"Tessaly": ')
    with pytest.raises(json.JSONDecodeError):
        Tessaly.read_data_from_file(str(path))
    assert [(args, kwargs) for args, kwargs, _ in files] == [((str(path),), {})] * 2
    assert all(file.closed for _, _, file in files)


def test_read_data_from_file_missing(tmp_path):
    with pytest.raises(FileNotFoundError):
        Tessaly.read_data_from_file(str(tmp_path / "nothing.txt"))


@pytest.mark.parametrize("data, expected", [
    ({"Tessaly": "(1,2)"}, "(1,2)"), ({"tessaly": "(1,2)"}, None), ({}, None),
    ({"Tessaly": None}, None),
], ids=["member", "other-case", "empty", "null"])
def test_process_data(data, expected):
    assert Tessaly.process_data(data) == expected


def test_process_data_of_a_non_object():
    with pytest.raises(AttributeError):
        Tessaly.process_data([1, 2])


@pytest.mark.parametrize("field", [
    "(1,2),(5,8),(23,24)", " ( 1 , 2 ) , (5 ,8),(23, 24) , ", "[17,18],(0,3)", "(2,1),(2,1)",
    "(+1, 2)", "", " ",
], ids=["pairs", "spaces", "brackets", "repeated", "signed", "empty", "one-space"])
def test_the_split_text_check_gives_what_the_run_clicks(monkeypatch, form_file, field):
    from tessaly_odds import check_split_text

    write_form(form_file, {"Tessaly": field})
    assert clicked_splits(monkeypatch) == check_split_text(field)


@pytest.mark.parametrize("field", ["  ", "1,2", "(1,2)(3,4)", "(1,2),(3,4"],
                         ids=["two-spaces", "bare-numbers", "missing-comma", "unclosed"])
def test_the_split_text_check_refuses_what_the_run_fails_on(field):
    from tessaly_odds import check_split_text

    with pytest.raises(ValueError):
        check_split_text(field)
